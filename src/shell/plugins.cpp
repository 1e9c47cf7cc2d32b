/*
 * Carries out the dialog and opener commands that a page calls with JSON arguments. Each handler
 * returns whether it knows the command; once it returns true, the answer has been given or will
 * be, through `respond`, as a success flag with JSON text or an error message. The opener answers
 * before it returns. The chooser only shows its dialog and returns, and the answer follows from
 * the toolkit's response signal, so the state it needs then is kept on the heap in a
 * `ChooserCall`.
 */
#include "shell/plugins.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "support/paths.h"

namespace quelby::shell {
namespace {

using Json = nlohmann::ordered_json;

// The parser reports bad text by throwing; the exception is turned into a failed result here, so
// callers have only one kind of error to handle.
Result<Json> parse_args(const std::string& text) {
    try {
        Json args = Json::parse(text);
        if (!args.is_object()) return fail("invalid args: expected an object");
        return args;
    } catch (const std::exception& error) {
        return fail(std::string("invalid args: ") + error.what());
    }
}

// Takes ownership of `name` and frees it; null becomes empty text. The conversion comes first
// because `dump()` throws on strings that aren't valid UTF-8.
std::string take_filename(gchar* name) {
    std::string text = lossy_utf8(name == nullptr ? "" : name);
    g_free(name);
    return text;
}

// What an open chooser needs until its response: created in `dialog_open`, deleted in
// `on_chooser_response`. It holds the reference to the chooser.
struct ChooserCall {
    GtkFileChooserNative* chooser;
    bool multiple;
    std::function<void(InvokeReply)> respond;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<ChooserCall*>(data);
    // Stays null for every response but an accept, so closing or cancelling the dialog is answered
    // as a success with "null".
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (call->multiple) {
            answer = Json::array();
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* item = names; item != nullptr; item = item->next) {
                answer.push_back(take_filename(static_cast<gchar*>(item->data)));
            }
            // Frees the list's nodes only; `take_filename` has already freed each string.
            g_slist_free(names);
        } else {
            answer = take_filename(gtk_file_chooser_get_filename(chooser));
        }
    }
    call->respond({true, answer.dump()});
    g_object_unref(call->chooser);
    delete call;
}

bool dialog_open(PluginCall& call) {
    auto args = parse_args(call.json_args);
    if (!args) {
        call.respond({false, args.error()});
        return true;
    }
    // A member of the wrong type is answered, never thrown through the toolkit's callbacks.
    const Json options = args->contains("options") ? (*args)["options"] : Json::object();
    if (!options.is_object()) {
        call.respond({false, "invalid args: options must be an object"});
        return true;
    }
    // Must come before the `value` calls below, which throw when a member exists with another
    // type.
    for (const char* flag : {"directory", "multiple"}) {
        if (options.contains(flag) && !options[flag].is_boolean()) {
            call.respond({false, std::string("invalid args: ") + flag + " must be a boolean"});
            return true;
        }
    }
    const bool directory = options.value("directory", false);
    const bool multiple = options.value("multiple", false);
    // Unlike the flags, a title of the wrong type counts as absent. `contains` is asked first
    // because `[]` on a const object requires the key to exist.
    const std::string title = options.contains("title") && options["title"].is_string()
                                  ? options["title"].get<std::string>()
                                  : std::string();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), call.window,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
        const std::string start = options["defaultPath"].get<std::string>();
        // A folder is opened itself; any other path is handed over as a file name, to be
        // preselected in its folder.
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
        } else {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), start.c_str());
        }
    }
    // Moves the responder out of `call`, so every early answer has to be given above this line.
    auto* pending = new ChooserCall{chooser, multiple, std::move(call.respond)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return true;
}

void launch(PluginCall& call, const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // The message is copied into the reply before the error that owns it is freed.
        call.respond({false, error != nullptr ? error->message : "cannot open " + uri});
        if (error != nullptr) g_error_free(error);
        return;
    }
    call.respond({true, "null"});
}

// The conversion needs an absolute path; for a relative one it returns null and the result here is
// empty.
std::string file_uri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri == nullptr ? "" : uri;
    g_free(uri);
    return text;
}

bool opener_call(PluginCall& call) {
    if (call.command != "open_url" && call.command != "open_path" &&
        call.command != "reveal_item_in_dir") {
        return false;
    }
    auto args = parse_args(call.json_args);
    if (!args) {
        call.respond({false, args.error()});
        return true;
    }
    const char* key = call.command == "open_url" ? "url" : "path";
    if (!args->contains(key) || !(*args)[key].is_string()) {
        call.respond({false, std::string("invalid args: missing ") + key});
        return true;
    }
    const std::string value = (*args)[key].get<std::string>();
    if (call.command == "open_url") {
        launch(call, value);
    } else if (call.command == "open_path") {
        launch(call, file_uri(value));
    } else {
        // Opens the folder that holds the item without selecting the item: "/a/b.txt" leads to the
        // URI of "/a".
        gchar* parent = g_path_get_dirname(value.c_str());
        launch(call, file_uri(parent));
        g_free(parent);
    }
    return true;
}

}  // namespace

Plugin dialog_plugin() {
    // Only "open" is handled; for other commands the lambda returns false without answering.
    return {"dialog", [](PluginCall& call) { return call.command == "open" && dialog_open(call); }};
}

Plugin opener_plugin() {
    return {"opener", opener_call};
}

}  // namespace quelby::shell
