// The message bridge of the real program: replies reach the page whole, and
// only the page's own frame, at the page's own origin, is answered.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"
#include "shell/web_driver.h"

namespace quelby {
namespace {

using Json = nlohmann::json;

using testing::DrivenDesktop;
using testing::TempDir;
using testing::WebDriver;

class Bridge : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = DrivenDesktop::missing_programs()) GTEST_SKIP() << *missing;
        session_ = std::make_unique<DrivenDesktop>(home_.path());
        ASSERT_TRUE(session_->ready());
        ASSERT_TRUE(session_->start(QUELBY_AUTOMATION_PROGRAM));
    }

    WebDriver& web() { return session_->web(); }

    // A frame of the page's markup given inline; `setup` may refine `f`.
    void add_frame(const std::string& id, const std::string& setup) {
        web().run("const f = document.createElement('iframe'); f.id = " + Json(id).dump() + ";" +
                  setup + "f.srcdoc = '<p>' + f.id + '</p>'; document.body.appendChild(f);");
        ASSERT_TRUE(web().enter_frame("#" + id));
        EXPECT_TRUE(testing::eventually(
            [&] { return web().run("return document.readyState;") == "complete"; }));
        ASSERT_TRUE(web().enter_frame(""));
    }

    // Every way a frame's script might reach the native side, each with
    // what came back: "answered: ..." when one of them reached a command.
    std::string reach_from_here() {
        return web()
            .run_async(
                "const message = JSON.stringify({ command: 'get_preferences', args: {} });"
                "const tries = [];"
                "const handlers = window.webkit && window.webkit.messageHandlers;"
                "if (handlers && handlers.quelby) {"
                "  tries.push(handlers.quelby.postMessage(message));"
                "  tries.push(handlers.quelby.postMessage(['quelby://localhost', message]));"
                "}"
                "if (typeof window.__QUELBY_POST__ === 'function') {"
                "  tries.push(window.__QUELBY_POST__(message));"
                "}"
                "try {"
                "  window.parent.document.dispatchEvent(new CustomEvent('quelby-call',"
                "    { detail: { id: -1, text: message } }));"
                "} catch (e) {}"
                "if (tries.length === 0) { done('no way'); }"
                "Promise.allSettled(tries).then((results) => done(results.map((r) =>"
                "  r.status === 'fulfilled' && !(r.value && r.value.error !== undefined)"
                "    ? 'answered: ' + JSON.stringify(r.value)"
                "    : 'refused: ' + (r.reason ? r.reason.message : r.value.error)).join('; ')));")
            .get<std::string>();
    }

    TempDir home_;
    std::unique_ptr<DrivenDesktop> session_;
};

TEST_F(Bridge, RepliesReachThePageWhole) {
    // A command's name comes back in its refusal, every character of it.
    const std::string name = std::string("no\0such", 7);
    EXPECT_EQ(web().call(name), "error:Command " + name + " not found");
    EXPECT_EQ(web().call("plugin:app|name"), "ok:\"Quelby\"");
    const std::string other = std::string("\xe2\x99\xab\0\0end", 8);
    EXPECT_EQ(web().call(other), "error:Command " + other + " not found");
}

TEST_F(Bridge, OnlyThePagesOwnFrameIsAnswered) {
    // The page itself is.
    EXPECT_EQ(web().run("return self.origin;"), "quelby://localhost");
    EXPECT_TRUE(web().call("get_preferences").starts_with("ok:{"));

    // A sandboxed frame, whose origin is opaque, given script by the driver
    // whatever the policy says.
    add_frame("boxed", "f.setAttribute('sandbox', 'allow-scripts');");
    ASSERT_TRUE(web().enter_frame("#boxed"));
    EXPECT_EQ(web().run("return self.origin;"), "null");
    const std::string boxed = reach_from_here();
    EXPECT_EQ(boxed.find("answered"), std::string::npos) << boxed;
    ASSERT_TRUE(web().enter_frame(""));

    // A frame of the page's own origin is the page's own.
    add_frame("own", "");
    ASSERT_TRUE(web().enter_frame("#own"));
    EXPECT_EQ(web().run("return self.origin;"), "quelby://localhost");
    ASSERT_TRUE(web().enter_frame(""));

    // The page goes on being answered.
    EXPECT_TRUE(web().call("get_preferences").starts_with("ok:{"));
}

}  // namespace
}  // namespace quelby
