/*
 * Runs the application's single GTK window with a WebKit view in it, serves the page's files and
 * answers the calls the page makes. A call arrives as a script message, is checked for its origin,
 * and goes to the core queries, a plugin or the application's handler; the answer may come from
 * another thread and is carried back to the event loop. One Shell object holds the state for all
 * of this, and its address is the user data of the callbacks that need it. The builder collects
 * plugins and handler first, and its run method then takes over the process until the window
 * closes.
 */
#include "shell/app.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "shell/bridge_script.h"
#include "shell/page_files.h"
#include "shell/policy.h"
#include "shell/web_view_rules.h"

namespace quelby::shell {
namespace {

constexpr const char* page_scheme = "quelby";
// Without a closing slash: the checks add one themselves, so that a longer host name beginning
// with the same letters doesn't match.
constexpr const char* page_origin = "quelby://localhost";
// The signal name connected in build_window ends in this same word. If the two differ, messages
// from the page reach no callback.
constexpr const char* message_handler = "quelby";

// Signal handlers and the scheme callback keep a raw pointer to this object, so it must neither
// move nor be freed while the event loop runs. The window and the view stay null until
// build_window has made them.
struct Shell {
    AppContext context;
    std::vector<Plugin> plugins;
    CommandHandler handler;
    bool automation = false;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string start_uri;
    std::string allowed_origin;
};

// ---- the page files under the custom scheme ----

void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason,
                 std::string body, std::string_view type, const std::string& policy) {
    // g_bytes_new copies the body, so the string may go as soon as this function returns, even if
    // WebKit reads the stream later.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, reason);
    // The type has to travel in these headers: setting them drops a type set on its own.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Whatever WebKit still needs it holds by references of its own; these calls give up only the
    // ones taken here.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    const AppContext& context = shell->context;
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request);
    // The bare origin stands for the start page: with a configured url of "index.html" the path
    // becomes "/index.html".
    if (path.empty() || path == "/") path = "/" + context.config.window.url;

    const EmbeddedFile* file = nullptr;
    if (uri.starts_with(std::string(page_origin) + "/")) {
        file = find_page_file(context.page_files, path);
    }
    if (file == nullptr) {
        finish_with(request, 404, "Not Found", "", "text/plain", context.policy);
        return;
    }
    // The file is known but its stored bytes can't be decoded, which is reported as a 500 to keep
    // it apart from an unknown name.
    auto bytes = decode_page_file(*file);
    if (!bytes) {
        finish_with(request, 500, "Internal Server Error", "", "text/plain", context.policy);
        return;
    }
    const std::string_view type = content_type_for(path);
    if (type == "text/html") {
        // Fresh nonces are made for each HTML answer, and the same two go into the markup and into
        // the policy header. A browser accepts a tag's nonce only when the policy names it, so the
        // two must come from one pair.
        const std::string script_nonce = make_nonce();
        const std::string style_nonce = make_nonce();
        std::string markup = insert_nonces(*bytes, script_nonce, style_nonce);
        finish_with(
            request, 200, "OK", std::move(markup), "text/html; charset=utf-8",
            markup_policy(context.config.policy, context.script_hash, script_nonce, style_nonce));
        return;
    }
    finish_with(request, 200, "OK", std::move(*bytes), type, context.policy);
}

// ---- the message bridge ----

struct PendingReply {
    // This reference and the one to the context belong to the struct and are given back in
    // free_pending, whether or not an answer was sent.
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    InvokeReply answer;
    // When false, the struct only carries its references to the event-loop thread for release.
    bool deliver = true;
};

// A script string of every byte of `text`, a NUL included.
JSCValue* script_string(JSCContext* js, const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    return value;
}

// Every byte of a script string, a NUL included.
std::string script_string_bytes(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty GBytes may hand out a null pointer, which std::string must not be given, so an
    // empty literal takes its place.
    std::string text(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

// Both answers travel as values, since WebKit takes an error's message as a
// C string and would cut it at a NUL: the reply's JSON text, or an object
// whose `error` is the message (the bridge's script rejects with it).
gboolean deliver_reply(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    // Nothing to send, but free_pending still runs afterwards as the destroy callback and releases
    // the references.
    if (!pending->deliver) return G_SOURCE_REMOVE;
    JSCValue* text = script_string(pending->js, pending->answer.text);
    JSCValue* value = text;
    if (!pending->answer.ok) {
        value = jsc_value_new_object(pending->js, nullptr, nullptr);
        jsc_value_object_set_property(value, "error", text);
        // The object now holds its own reference to the text. From here `value` is the object, and
        // the unref at the end releases that instead.
        g_object_unref(text);
    }
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
    return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->js);
    delete pending;
}

// Hands the reply and its references to the event-loop thread, where WebKit's
// objects are answered and released.
void to_event_loop(PendingReply* pending) {
    // On the thread that is running the event loop this calls deliver_reply at once; from any
    // other thread it queues the call for the loop. Either way free_pending follows it.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_reply, pending, free_pending);
}

// Answers one page call exactly once, on the event-loop thread; a call that is
// dropped unanswered is rejected rather than left hanging.
std::function<void(InvokeReply)> responder(WebKitScriptMessageReply* reply, JSCContext* js) {
    // Shared by all copies of the returned function, because std::function may be copied: the
    // copies have one flag, and the destructor runs when the last of them is gone.
    struct Slot {
        WebKitScriptMessageReply* reply;
        JSCContext* js;
        std::atomic<bool> answered{false};
        // Passes the slot's own references on, since the last copy may be dropped on a pool
        // thread. If an answer was given, the new PendingReply only releases them; if not, it
        // delivers the rejection.
        ~Slot() {
            to_event_loop(
                new PendingReply{reply, js, {false, "The call was dropped."}, !answered.load()});
        }
    };
    auto slot = std::make_shared<Slot>(webkit_script_message_reply_ref(reply),
                                       JSC_CONTEXT(g_object_ref(js)));
    return [slot](InvokeReply answer) {
        // exchange returns the earlier value, so of two threads answering together exactly one
        // sees false and goes on. Later answers are ignored.
        if (slot->answered.exchange(true)) return;
        // Takes new references for the delivery, as the slot keeps its own until it is destroyed.
        // An answered call thus makes two trips to the event loop: one to deliver, one to release.
        to_event_loop(new PendingReply{webkit_script_message_reply_ref(slot->reply),
                                       JSC_CONTEXT(g_object_ref(slot->js)), std::move(answer)});
    };
}

bool from_own_page(const Shell& shell) {
    const char* uri = webkit_web_view_get_uri(shell.view);
    return uri != nullptr && std::string_view(uri).starts_with(shell.allowed_origin + "/");
}

InvokeReply json_reply(const nlohmann::ordered_json& value) {
    // The text is JSON, so a plain string goes out in quotes and a null value as the word null.
    return {true, value.dump()};
}

// The shell's own core queries.
bool core_command(Shell& shell, const ShellCommand& command, PluginCall& call) {
    const auto& config = shell.context.config;
    GtkWindow* window = GTK_WINDOW(shell.window);
    // Plugin and command joined into one key, such as "app|version". An unknown key returns false
    // with the call unanswered, so the caller can still offer it to the plugins.
    const std::string key = command.plugin + "|" + command.command;
    if (key == "app|name") {
        call.respond(json_reply(config.product_name));
    } else if (key == "app|version") {
        call.respond(json_reply(std::to_string(config.version.major) + "." +
                                std::to_string(config.version.minor) + "." +
                                std::to_string(config.version.patch)));
    } else if (key == "app|identifier") {
        call.respond(json_reply(config.identifier));
    } else if (key == "window|title") {
        call.respond(json_reply(std::string(gtk_window_get_title(window))));
    } else if (key == "window|is_maximized") {
        // GTK's gboolean is an int; without the cast the page would get 1 or 0 in place of true or
        // false.
        call.respond(json_reply(static_cast<bool>(gtk_window_is_maximized(window))));
    } else if (key == "window|is_visible") {
        call.respond(json_reply(static_cast<bool>(gtk_widget_is_visible(shell.window))));
    } else if (key == "window|inner_size") {
        const int scale = gtk_widget_get_scale_factor(shell.window);
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        // GTK reports the size in logical pixels, and the page is given physical ones: a window of
        // 800 by 600 at scale 2 is answered as 1600 by 1200.
        call.respond(json_reply({{"width", width * scale}, {"height", height * scale}}));
    } else if (key == "window|scale_factor") {
        call.respond(json_reply(gtk_widget_get_scale_factor(shell.window)));
    } else if (key == "window|internal_toggle_maximize") {
        if (gtk_window_is_maximized(window)) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
        call.respond(json_reply(nullptr));
    } else {
        return false;
    }
    return true;
}

void route_call(Shell& shell, std::string command, std::string args,
                std::function<void(InvokeReply)> respond) {
    // Names that parse as shell commands need a permission for this window's label and are then
    // offered to the core queries and the plugins. Other names go to the application's handler.
    if (auto shell_command = parse_shell_command(command)) {
        if (auto allowed =
                check_permission(shell.context.permissions, shell.context.config.window.label,
                                 from_own_page(shell), *shell_command);
            !allowed) {
            respond({false, allowed.error()});
            return;
        }
        // `args` and `respond` are moved into the call here, so from this point on the answer has
        // to go through call.respond.
        PluginCall call{shell_command->command, std::move(args), GTK_WINDOW(shell.window),
                        std::move(respond)};
        if (core_command(shell, *shell_command, call)) return;
        for (auto& plugin : shell.plugins) {
            // Plugins are asked in the order they were added. One that returns false passes the
            // call on to the next of the same name, so it must leave the call unanswered.
            if (plugin.name == shell_command->plugin && plugin.handle(call)) return;
        }
        call.respond({false, "Command " + command + " not found"});
        return;
    }
    // The command is copied and not moved, because the message below still needs it. The handler
    // shows by returning false that it didn't take the call; an empty handler counts as the same.
    InvokeRequest request{command, std::move(args), std::move(respond)};
    if (!shell.handler || !shell.handler(request)) {
        request.respond({false, "Command " + command + " not found"});
    }
}

// The bridge's script sends [the sending frame's origin, the JSON text];
// nothing else comes from it.
std::optional<std::pair<std::string, std::string>> origin_and_text(JSCValue* value) {
    if (!jsc_value_is_array(value)) return std::nullopt;
    // Both getters return new references, released below on either outcome. A missing element
    // comes back as undefined, which fails the string test and gives an empty result.
    JSCValue* origin = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* text = jsc_value_object_get_property_at_index(value, 1);
    std::optional<std::pair<std::string, std::string>> out;
    if (jsc_value_is_string(origin) && jsc_value_is_string(text)) {
        out.emplace(script_string_bytes(origin), script_string_bytes(text));
    }
    g_object_unref(origin);
    g_object_unref(text);
    return out;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // Made before any check, so that each early return below has something to answer with, and a
    // call lost further on is still rejected when its last copy goes.
    auto respond = responder(reply, jsc_value_get_context(value));
    const auto sent = origin_and_text(value);
    // The frame that sent the call must be of the page's own origin, and
    // the window must still show the page.
    if (!from_own_page(shell) || (sent && sent->first != shell.allowed_origin)) {
        // A message of the wrong shape has no origin to compare. If the window shows the page, it
        // gets past this test and is turned down by the next one.
        respond({false, "This page may not call the application."});
        // TRUE tells WebKit that the message was taken and that the reply may arrive later, which
        // is why it is returned after errors too.
        return TRUE;
    }
    if (!sent) {
        respond({false, "invalid message: expected JSON text"});
        return TRUE;
    }
    nlohmann::ordered_json message;
    try {
        message = nlohmann::ordered_json::parse(sent->second);
    } catch (const std::exception& error) {
        respond({false, std::string("invalid message: ") + error.what()});
        return TRUE;
    }
    // The order matters: the index operator on a non-const object would insert a missing key, so
    // `contains` has to come first.
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
        respond({false, "invalid message: expected a command name"});
        return TRUE;
    }
    std::string args = "{}";
    // Missing or null arguments become an empty object. Others are written out again as text with
    // their keys in the order sent: {"b":1,"a":2} stays {"b":1,"a":2}.
    if (message.contains("args") && !message["args"].is_null()) args = message["args"].dump();
    route_call(shell, message["command"].get<std::string>(), std::move(args), std::move(respond));
    return TRUE;
}

// ---- navigation: the page's own origin only ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // FALSE leaves the decision to WebKit's default; the TRUE returned further down means that it
    // was made here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // This cast fits only navigation decisions, so the response type must have been dealt with
    // above.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (may_navigate(webkit_uri_request_get_uri(request), shell.allowed_origin)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Requests such as camera, microphone or location are denied at once, without asking the user.
    webkit_permission_request_deny(request);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // Returning no view means that no new window opens, even where a script asks for one.
    return nullptr;
}

// ---- automation (test builds) ----

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    // A test session gets the view that already exists, so it drives the same page and state as a
    // user would.
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context.config.product_name.c_str());
    const auto& v = shell->context.config.version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

void on_destroy(GtkWidget*, gpointer) {
    // Closing the window ends gtk_main, after which Builder::run ends the process.
    gtk_main_quit();
}

std::string user_dir(const gchar* base, const std::string& identifier) {
    // For a base of /data and an identifier of app.id this gives /data/app.id/webview. The final
    // nullptr marks the end of the argument list, and the result must be released with g_free.
    gchar* path = g_build_filename(base, identifier.c_str(), "webview", nullptr);
    std::string text(path);
    g_free(path);
    return text;
}

GdkPixbuf* icon_pixbuf(const WindowIcon& icon) {
    if (icon.rgba.empty()) return nullptr;
    // The pixels are not copied, so `icon` must outlive the pixbuf. It is part of the Shell, which
    // lasts as long as the process.
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    // Eight bits for each of red, green, blue and alpha make four bytes a pixel, so an icon 32
    // pixels wide has rows of 128 bytes, with no padding between them.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// Works from the inside out: the web context with the page's scheme, the content manager with the
// bridge, the view, and finally the window. Loading comes last, when everything the page relies on
// is in place.
Status build_window(Shell& shell) {
    const auto& config = shell.context.config;
    const WindowConfig& w = config.window;

    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", user_dir(g_get_user_data_dir(), config.identifier).c_str(),
        "base-cache-directory", user_dir(g_get_user_cache_dir(), config.identifier).c_str(),
        nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    if (web_context == nullptr) return fail("the web context can't be created");

    // The Shell goes along as user data, with no destroy callback, since WebKit doesn't own it.
    webkit_web_context_register_uri_scheme(web_context, page_scheme, serve_page_file, &shell,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web_context), page_scheme);
    if (shell.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started),
                         &shell);
    }

    // The handler only exists in the bridge's own world, whose one script
    // runs in the top frame alone: no other frame's script can post to it.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string world(bridge_world);
    WebKitUserScript* world_script = webkit_user_script_new_for_world(
        bridge_world_script(message_handler).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content, world_script);
    webkit_user_script_unref(world_script);
    // With no world named, this script runs in the page's own world. Injection at document start
    // puts it ahead of the page's own scripts.
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so that no message can arrive while nobody
    // listens.
    g_signal_connect(content, "script-message-with-reply-received::quelby",
                     G_CALLBACK(on_script_message), &shell);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, message_handler, world.c_str())) {
        return fail("the message bridge can't be registered");
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef QUELBY_DEV_SERVER
    constexpr bool developer = true;
#else
    constexpr bool developer = false;
#endif
    webkit_settings_set_enable_developer_extras(settings, developer);

    // Needs both the automation setting and the inspector variable, so an automation build started
    // by hand opens an ordinary view.
    const bool controlled = shell.automation && g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    // The context, the content manager and the automation flag can be set only while the view is
    // being constructed, hence g_object_new with properties. The view takes its own references,
    // and those to the settings and the content manager are given up right after.
    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", controlled, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (shell.view == nullptr) return fail("the web view can't be created");
    // Connected before the first load, so the start page itself passes through on_decide_policy.
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(shell.view, "permission-request", G_CALLBACK(on_permission_request), &shell);
    g_signal_connect(shell.view, "create", G_CALLBACK(on_create), &shell);
    apply_web_view_rules(shell.view, w, developer);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(shell.window);
    gtk_window_set_title(window, w.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(w.width), static_cast<int>(w.height));
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(w.min_width);
    limits.min_height = static_cast<int>(w.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, w.resizable);
    gtk_window_set_decorated(window, w.decorations);
    if (GdkPixbuf* icon = icon_pixbuf(shell.context.icon)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
    // The container takes over the view's floating reference, so the view has no separate release
    // here.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    g_signal_connect(shell.window, "destroy", G_CALLBACK(on_destroy), &shell);
    if (w.maximized) gtk_window_maximize(window);
    if (w.fullscreen) gtk_window_fullscreen(window);

    // The page loads even when the window is configured to start hidden.
    webkit_web_view_load_uri(shell.view, shell.start_uri.c_str());
    if (w.visible) {
        gtk_widget_show_all(shell.window);
        if (w.focus) gtk_window_present(window);
    }
    return {};
}

}  // namespace

Builder Builder::create_default() {
    return Builder();
}

Builder& Builder::plugin(Plugin plugin) {
    // The order of these calls is the order in which route_call asks plugins that share a name.
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    // A second call replaces the first handler; there is one at a time.
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::allow_automation(bool allowed) {
    automation_ = allowed;
    return *this;
}

// Returns only when the window can't be built. Otherwise it stays in the event loop and then ends
// the process, so code placed after a successful run isn't reached.
Status Builder::run(AppContext context) {
    if (!automation_) {
        // Any WebKit process that sees these opens a remote inspector listener.
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
        g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        std::string message = "Failed to initialize gtk backend!";
        if (error != nullptr) {
            message += std::string(": ") + error->message;
            g_error_free(error);
        }
        // `message` carries GTK's own reason when there is one, and the error has been freed by
        // now because its text was copied.
        fatal_exit(message);
    }

    // Lives until the process ends, like the window it serves.
    auto* shell = new Shell;
    shell->context = std::move(context);
    shell->plugins = std::move(plugins_);
    shell->handler = std::move(handler_);
    shell->automation = automation_;
    if (shell->context.use_dev_server) {
        shell->allowed_origin = shell->context.config.dev_url;
        shell->start_uri = shell->context.config.dev_url + "/";
    } else {
        shell->allowed_origin = page_origin;
        shell->start_uri = std::string(page_origin) + "/" + shell->context.config.window.url;
    }
    if (auto built = build_window(*shell); !built) return built;

    gtk_main();
    // _Exit runs no destructors or exit handlers and doesn't promise to flush stdio, so buffered
    // output is written out first. Threads still at work are stopped where they are.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace quelby::shell
