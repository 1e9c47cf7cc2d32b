#pragma once
// A small client of WebKitWebDriver's W3C protocol for the tests that drive
// the real program: sessions, scripts, the page's bridge, elements and input;
// and a desktop session that runs the driver for them.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop_session.h"

namespace quelby::testing {

class WebDriver {
  public:
    using Json = nlohmann::json;

    explicit WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {
        // Longer than the driver's own limits, which answer with their error.
        session_ = soup_session_new_with_options("timeout",
                                                 static_cast<guint>(2 * patience.count()), nullptr);
    }
    ~WebDriver() { g_object_unref(session_); }
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    // The reply's JSON, or null when the driver didn't answer.
    Json request(const char* method, const std::string& path, const Json& body = nullptr) {
        SoupMessage* message = soup_message_new(method, (base_ + path).c_str());
        if (!body.is_null()) {
            const std::string text = body.dump();
            GBytes* bytes = g_bytes_new(text.data(), text.size());
            soup_message_set_request_body_from_bytes(message, "application/json", bytes);
            g_bytes_unref(bytes);
        }
        GError* error = nullptr;
        GBytes* reply = soup_session_send_and_read(session_, message, nullptr, &error);
        g_object_unref(message);
        if (reply == nullptr) {
            g_error_free(error);
            return nullptr;
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
        Json parsed = Json::parse(std::string(data, size), nullptr, false);
        g_bytes_unref(reply);
        return parsed;
    }

    // What a reply that is not a script's own value says: the protocol's
    // error and its message, or that the driver didn't answer.
    static std::string describe(const Json& value) {
        if (value.is_null()) return "no answer from the driver";
        if (value.is_object() && value.contains("error")) {
            return value["error"].dump() + ": " + value.value("message", "");
        }
        return value.dump();
    }

    bool start(const std::string& binary) {
        // A script of the page, a bridge call above all, may wait as long as
        // a loaded machine keeps a command running.
        const Json capabilities = {
            {"capabilities",
             {{"alwaysMatch",
               {{"browserName", "Quelby"},
                {"timeouts", {{"script", patience_ms}}},
                {"webkitgtk:browserOptions", {{"binary", binary}, {"args", Json::array()}}}}}}}};
        const Json reply = request("POST", "/session", capabilities);
        if (!reply.is_object() || !reply["value"].contains("sessionId")) {
            ADD_FAILURE() << "no session: " << reply.dump();
            return false;
        }
        id_ = reply["value"]["sessionId"].get<std::string>();
        return true;
    }

    void stop() {
        if (!id_.empty()) request("DELETE", "/session/" + id_);
        id_.clear();
    }

    Json run(const std::string& script) {
        return request("POST", "/session/" + id_ + "/execute/sync",
                       {{"script", script}, {"args", Json::array()}})["value"];
    }

    // Runs `script` with `done` as its callback.
    Json run_async(const std::string& script) {
        return request("POST", "/session/" + id_ + "/execute/async",
                       {{"script", "const done = arguments[arguments.length - 1];\n" + script},
                        {"args", Json::array()}})["value"];
    }

    // A page call through the bridge: "ok:<reply text>" or "error:<message>";
    // "driver:" and what the driver said when the script itself failed.
    std::string call(const std::string& command, const Json& args = Json::object()) {
        const Json message = {{"command", command}, {"args", args}};
        const Json reply =
            run_async("window.__QUELBY_POST__(" + Json(message.dump()).dump() +
                      ").then((t) => done('ok:' + t), (e) => done('error:' + e.message));");
        return reply.is_string() ? reply.get<std::string>() : "driver:" + describe(reply);
    }

    // The first element matching a CSS selector, as the protocol's
    // reference, or null when there is none.
    Json element(const std::string& selector) {
        const Json reply = request("POST", "/session/" + id_ + "/element",
                                   {{"using", "css selector"}, {"value", selector}})["value"];
        if (!reply.is_object() || !reply.contains(element_key)) return nullptr;
        return reply;
    }

    // A real click: the driver moves the pointer onto the element and presses.
    bool click(const std::string& selector) {
        return element_command(selector, "click", Json::object());
    }

    // One input source's actions, performed as the user's own input.
    Json perform(const Json& source) {
        const Json reply =
            request("POST", "/session/" + id_ + "/actions", {{"actions", Json::array({source})}});
        request("DELETE", "/session/" + id_ + "/actions");
        return reply;
    }

    // Presses and releases one key (a character, or a WebDriver key code such
    // as "\uE00C" for Escape) at the focused element, with the modifier codes
    // in `held` pressed around it.
    Json press(const std::string& key, const std::vector<std::string>& held = {}) {
        Json actions = Json::array();
        for (const auto& modifier : held)
            actions.push_back({{"type", "keyDown"}, {"value", modifier}});
        actions.push_back({{"type", "keyDown"}, {"value", key}});
        actions.push_back({{"type", "keyUp"}, {"value", key}});
        for (const auto& modifier : held)
            actions.push_back({{"type", "keyUp"}, {"value", modifier}});
        return perform({{"type", "key"}, {"id", "keyboard"}, {"actions", actions}});
    }

    // Types `text` into the element as key presses.
    bool type(const std::string& selector, const std::string& text) {
        return element_command(selector, "value", {{"text", text}});
    }

    // Sends one of the driver's element commands to the element `selector`
    // finds; true when the driver answers with no value, as it does on success.
    bool element_command(const std::string& selector, const std::string& command,
                         const Json& body) {
        const Json found = element(selector);
        if (found.is_null()) {
            ADD_FAILURE() << "no element " << selector;
            return false;
        }
        const Json reply = request(
            "POST",
            "/session/" + id_ + "/element/" + found[element_key].get<std::string>() + "/" + command,
            body);
        return reply.is_object() && reply["value"].is_null();
    }

    // Asks for a window whose content is `width` by `height`; the answer is
    // the size it got, within the window's limits.
    Json resize(int width, int height) {
        return request("POST", "/session/" + id_ + "/window/rect",
                       {{"width", width}, {"height", height}})["value"];
    }

    // How many windows the program has open.
    std::size_t window_count() {
        const Json handles = request("GET", "/session/" + id_ + "/window/handles")["value"];
        return handles.is_array() ? handles.size() : 0;
    }

    // Runs the next scripts inside the frame element `selector` selects, or,
    // with an empty selector, in the page itself again.
    bool enter_frame(const std::string& selector) {
        Json id = nullptr;
        if (!selector.empty()) {
            id = element(selector);
            if (id.is_null()) {
                ADD_FAILURE() << "no element " << selector;
                return false;
            }
        }
        const Json reply = request("POST", "/session/" + id_ + "/frame", {{"id", id}});
        return reply.is_object() && reply["value"].is_null();
    }

    static constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";
    static constexpr long patience_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(patience).count();

  private:
    std::string base_;
    std::string id_;
    SoupSession* session_;
};

// A private display with WebKitWebDriver listening on it; `web()` drives the
// program once `start` has opened it on the collection page.
class DrivenDesktop {
  public:
    // Why the real program can't be driven here, or nothing.
    static std::optional<std::string> missing_programs() {
        if (DesktopSession::missing_programs() || find_program("WebKitWebDriver").empty()) {
            return "needs Xvfb, openbox and WebKitWebDriver (xvfb, openbox, webkit2gtk-driver)";
        }
        return std::nullopt;
    }

    explicit DrivenDesktop(const std::filesystem::path& home)
        : desktop_(home), port_(free_port()), web_(port_) {
        if (!desktop_.ready()) return;
        driver_ = std::make_unique<Child>(
            desktop_.launcher(), std::vector<std::string>{find_program("WebKitWebDriver"),
                                                          "--port=" + std::to_string(port_)});
        ready_ = eventually([&] { return web_.request("GET", "/status").is_object(); });
    }
    ~DrivenDesktop() {
        web_.stop();
        driver_.reset();
    }
    DrivenDesktop(const DrivenDesktop&) = delete;
    DrivenDesktop& operator=(const DrivenDesktop&) = delete;

    bool ready() const { return ready_; }
    // The driver's port: an address on this machine that answers.
    int port() const { return port_; }
    DesktopSession& desktop() { return desktop_; }
    WebDriver& web() { return web_; }

    // Starts the program and waits for its first page.
    bool start(const std::string& binary) {
        if (!web_.start(binary)) return false;
        return eventually([&] {
            return web_.run(
                       "const h = document.querySelector('h1');"
                       "return h ? h.textContent : null;") == "My music.";
        });
    }

    // Waits until `script` returns `expected`; the last value otherwise.
    WebDriver::Json wait_for(const std::string& script, const WebDriver::Json& expected) {
        WebDriver::Json last;
        eventually([&] {
            last = web_.run(script);
            return last == expected;
        });
        return last;
    }

  private:
    DesktopSession desktop_;
    int port_;
    WebDriver web_;
    std::unique_ptr<Child> driver_;
    bool ready_ = false;
};

}  // namespace quelby::testing
