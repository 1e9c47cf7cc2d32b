// The real program under Xvfb with a window manager, driven through
// WebKitWebDriver: the window, the page under its policy and the bridge.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"
#include "shell/web_driver.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using testing::Child;
using testing::DesktopSession;
using testing::eventually;
using testing::free_port;
using testing::WebDriver;

// Looks up the driver program once per test and gives each test a fresh home directory. As fixture
// members, both outlive everything the test body creates, so the home is still there while the
// programs in it are being ended.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        driver_ = testing::find_program("WebKitWebDriver");
        // missing_programs() holds a reason when something is lacking, so a filled optional means
        // skip. GTEST_SKIP returns from SetUp, and gtest then leaves the test body out.
        if (DesktopSession::missing_programs() || driver_.empty()) {
            GTEST_SKIP() << "needs Xvfb, openbox and WebKitWebDriver (xvfb, openbox, "
                            "webkit2gtk-driver)";
        }
    }

    testing::TempDir home_;
    std::string driver_;
};

// One long scenario rather than several tests, as each step builds on the same running page. The
// ASSERT lines guard what later steps need and leave the body at once; the EXPECT lines let the
// rest go on. Locals end in reverse order, so the driver is ended while its display still exists.
TEST_F(EndToEnd, CollectionPagePolicyAndBridge) {
    const fs::path data = home_ / "data";
    DesktopSession desktop(home_.path());
    ASSERT_TRUE(desktop.ready());
    GSubprocessLauncher* launcher = desktop.launcher();
    // Picked only after the session exists: its constructor may move this thread into a new
    // network, and a port found free before that would say nothing about the one the driver
    // listens in.
    const int port = free_port();
    Child driver(launcher, {driver_, "--port=" + std::to_string(port)});
    WebDriver web(port);
    // The driver has only just been spawned, so requests are repeated until one is answered with a
    // JSON object.
    ASSERT_TRUE(eventually([&] { return web.request("GET", "/status").is_object(); }));

    ASSERT_TRUE(web.start(QUELBY_AUTOMATION_PROGRAM));
    ASSERT_TRUE(eventually([&] {
        return web.run(
                   "const h = document.querySelector('h1'); return h ? h.textContent : null;") ==
               "My music.";
    }));

    // The first screen: the collection page, with the download quality from
    // get_preferences and the state from the snapshot poll, or its message.
    EXPECT_EQ(web.run("return document.title;"), "Quelby · A little music to go");
    EXPECT_TRUE(eventually([&] {
        return web.run("return document.querySelector('.library-footer > span').textContent;") ==
               "New downloads: MP3 · 192 kbps";
    }));
    // The reply is a text with a prefix: "ok:" (3 characters) before JSON, or "error:" (6) before
    // a plain message. So "ok:{...}" cut at 3 starts at the brace, and both outcomes have
    // something to check on the page.
    const std::string snapshot = web.call("snapshot");
    if (snapshot.starts_with("error:")) {
        const std::string message = snapshot.substr(6);
        EXPECT_TRUE(eventually([&] {
            return web.run(
                       "const e = document.querySelector('.notice.error[role=alert] "
                       ".notice-text'); return e ? e.textContent : null;") == message;
        })) << message;
    } else {
        const Json state = Json::parse(snapshot.substr(3));
        EXPECT_TRUE(eventually([&] {
            return web.run("return document.querySelector('.nav-item .count').textContent;") ==
                   std::to_string(state["tracks"].size());
        }));
        if (!state["tools"].empty()) {
            std::string names;
            for (const auto& tool : state["tools"]) {
                names += (names.empty() ? "" : ", ") + tool.get<std::string>();
            }
            // dump() turns the message into a quoted, escaped string that can stand as a literal
            // inside the script. Two tools "a" and "b" give "a, b" in the sentence looked for.
            EXPECT_TRUE(eventually([&] {
                return web.run(
                           "return [...document.querySelectorAll('.notice.error')]"
                           ".some((e) => e.textContent === " +
                           Json("Media tools need setting up: " + names +
                                ". See the README for development setup.")
                               .dump() +
                           ");") == true;
            }));
        }
    }
    // The launcher sets XDG_DATA_HOME to this same "data" directory, so the expected path lies in
    // the test's home. The reply is compared as text: key order and spacing count too.
    const std::string library = (data / "com.quelby.desktop" / "library").string();
    const std::string expected = R"({"audio_quality":192,"library_folder":")" + library +
                                 R"(","auto_dismiss":true,"default_library_folder":")" + library +
                                 R"("})";
    EXPECT_EQ(web.call("get_preferences"), "ok:" + expected);
    EXPECT_EQ(web.run("return window.__QUELBY_IN_SHELL__ === true;"), true);
    EXPECT_EQ(web.run("return location.href;"), "quelby://localhost/index.html");

    // The page's own script and style sheet carry the response's nonces.
    EXPECT_EQ(web.run("return document.querySelector('script[src]').nonce.length;"), 24);
    EXPECT_EQ(web.run("return document.querySelector('link[rel=stylesheet]').nonce.length;"), 24);

    // The bridge's answers for unknown, refused and granted calls.
    EXPECT_EQ(web.call("no_such_command"), "error:Command no_such_command not found");
    EXPECT_EQ(web.call("plugin:dialog|save"), "error:dialog.save not allowed on window main");
    EXPECT_EQ(web.call("plugin:opener|open_url", {{"url", "https://example.com"}}),
              "error:opener.open_url not allowed on window main");
    EXPECT_EQ(web.call("plugin:window|set_title", {{"value", "x"}}),
              "error:window.set_title not allowed on window main");
    // The result is JSON, hence the quotes around the version. This line has to change together
    // with the program's version.
    EXPECT_EQ(web.call("plugin:app|version"), "ok:\"0.1.0\"");
    // The window opened maximised under the window manager.
    EXPECT_TRUE(eventually([&] { return web.call("plugin:window|is_maximized") == "ok:true"; }));

    // The policy at work: eval and remote images are refused; data images and
    // inline style attributes are not.
    EXPECT_EQ(web.run_async("try { (0, eval)('1'); done('allowed'); }"
                            "catch (e) { done('blocked'); }"),
              "blocked");
    // Ends in an open assignment, so each use appends the address expression. The handlers are set
    // first, so no outcome can be missed.
    const std::string image =
        "const img = new Image(); img.onload = () => done('loaded');"
        "img.onerror = () => done('refused'); img.src = ";
    EXPECT_EQ(web.run_async(image + "'data:image/svg+xml,' + encodeURIComponent("
                                    "'<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" "
                                    "height=\"2\"/>');"),
              "loaded");
    EXPECT_EQ(
        web.run_async(image + "'http://127.0.0.1:' + " + std::to_string(port) + " + '/status';"),
        "refused");
    // Without the inline style the block would take its parent's width, so 37 shows that the style
    // was applied.
    EXPECT_EQ(web.run("const d = document.createElement('div');"
                      "d.setAttribute('style', 'width: 37px'); document.body.appendChild(d);"
                      "return d.offsetWidth;"),
              37);
    // A script or style sheet from another origin is refused by its directive.
    const std::string remote = "'http://127.0.0.1:" + std::to_string(port) + "/status'";
    // The event names the directive, which tells a refusal by the policy from a load that merely
    // failed. The listener goes in before the element does, and `once` removes it after its first
    // event, so it doesn't answer for the next injection.
    const std::string inject =
        "document.addEventListener('securitypolicyviolation',"
        "  (e) => done('refused by ' + e.effectiveDirective), { once: true });";
    EXPECT_EQ(web.run_async(inject +
                            "const s = document.createElement('script');"
                            "s.onload = () => done('loaded'); s.src = " +
                            remote + "; document.head.appendChild(s);"),
              "refused by script-src-elem");
    EXPECT_EQ(web.run_async(inject +
                            "const l = document.createElement('link'); l.rel = 'stylesheet';"
                            "l.onload = () => done('loaded'); l.href = " +
                            remote + "; document.head.appendChild(l);"),
              "refused by style-src-elem");
    // Of the dialogs only the chooser is open to the page.
    EXPECT_EQ(web.call("plugin:dialog|message", {{"message", "x"}}),
              "error:dialog.message not allowed on window main");

    // A value the page keeps in web storage survives a restart.
    web.run("localStorage.setItem('quelby.test', 'kept');");
    web.stop();
    ASSERT_TRUE(web.start(QUELBY_AUTOMATION_PROGRAM));
    // The script gives false until the page has loaded, then the stored value. The second start
    // uses the same home, where the value must have been written.
    EXPECT_TRUE(eventually([&] {
        return web.run(
                   "return document.readyState === 'complete' && "
                   "localStorage.getItem('quelby.test');") == "kept";
    }));
    web.stop();
}

}  // namespace
}  // namespace quelby
