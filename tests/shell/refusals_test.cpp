// What the shell refuses the page in the real program: leaving the page's
// origin by the user's own click, new windows, and frames from elsewhere.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"
#include "shell/web_driver.h"

namespace quelby {
namespace {

using Json = nlohmann::json;

using testing::DrivenDesktop;
using testing::TempDir;
using testing::WebDriver;

class ShellRefusals : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = DrivenDesktop::missing_programs()) GTEST_SKIP() << *missing;
        session_ = std::make_unique<DrivenDesktop>(home_.path());
        ASSERT_TRUE(session_->ready());
        ASSERT_TRUE(session_->start(QUELBY_AUTOMATION_PROGRAM));
        // An address that answers at once: the driver's own status page.
        elsewhere_ = "http://127.0.0.1:" + std::to_string(session_->port()) + "/status";
        web().run("window.__stayed = true;");
    }

    WebDriver& web() { return session_->web(); }

    // Puts a control on top of the page, where a click reaches it.
    void place(const std::string& tag, const std::string& id, const std::string& setup) {
        web().run("const e = document.createElement(" + Json(tag).dump() +
                  "); e.id = " + Json(id).dump() + "; e.textContent = e.id;" +
                  "e.style.cssText = 'position:fixed;top:0;left:0;z-index:9;padding:20px;"
                  "background:#fff';" +
                  setup + "document.body.appendChild(e);");
    }

    // Whether, for a moment after a refused step, the page stays the same
    // document at its own address in the one window.
    bool stays_home() {
        const Json home = {"quelby://localhost/index.html", true, "My music."};
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const Json here = web().run(
                "return [location.href, window.__stayed === true, "
                "document.querySelector('h1').textContent];");
            if (here != home) {
                ADD_FAILURE() << "the page became " << here.dump();
                return false;
            }
        }
        return web().window_count() == 1;
    }

    TempDir home_;
    std::unique_ptr<DrivenDesktop> session_;
    std::string elsewhere_;
};

TEST_F(ShellRefusals, ClickedLinksAndNewWindowsGoNowhere) {
    const std::string to = Json(elsewhere_).dump();
    place("a", "away", "e.href = " + to + ";");
    ASSERT_TRUE(web().click("#away"));
    EXPECT_TRUE(stays_home()) << "a link to " << elsewhere_;
    web().run("document.querySelector('#away').remove();");

    place("a", "new", "e.href = " + to + "; e.target = '_blank';");
    ASSERT_TRUE(web().click("#new"));
    EXPECT_TRUE(stays_home()) << "a link to a new window";
    web().run("document.querySelector('#new').remove();");

    // Opened from a click, window.open is not held back as a pop-up: the
    // shell itself refuses the window.
    place("button", "open",
          "e.addEventListener('click', () => { window.__opened = String(window.open(" + to +
              ")); });");
    ASSERT_TRUE(web().click("#open"));
    EXPECT_TRUE(stays_home()) << "window.open";
    EXPECT_EQ(web().run("return window.__opened;"), "null");
}

TEST_F(ShellRefusals, FramesFromElsewhereAreRefused) {
    for (const std::string& source : {elsewhere_, std::string("data:text/html,<p>framed</p>")}) {
        EXPECT_EQ(web().run_async("document.addEventListener('securitypolicyviolation',"
                                  "  (e) => done('refused by ' + e.effectiveDirective),"
                                  "  { once: true });"
                                  "const f = document.createElement('iframe');"
                                  "f.src = " +
                                  Json(source).dump() + "; document.body.appendChild(f);"),
                  "refused by frame-src")
            << source;
    }
}

}  // namespace
}  // namespace quelby
