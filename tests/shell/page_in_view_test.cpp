// The page where only the real web view can tell: its styles at the window's
// sizes and under reduced motion, and the Escape key on a modal dialog.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"
#include "shell/web_driver.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using testing::Child;
using testing::DrivenDesktop;
using testing::eventually;
using testing::find_program;
using testing::TempDir;
using testing::WebDriver;
using testing::write_file;

// A folder behind a FUSE file system (bindfs) whose daemon the test can stop:
// while it is stopped, every access to the folder waits, so a command that
// reaches the folder stays running until the test lets it go on.
class PausableFolder {
  public:
    static std::optional<std::string> missing() {
        if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
            return "needs root and /dev/fuse to mount a FUSE file system";
        }
        if (find_program("bindfs").empty()) return "needs bindfs (bindfs)";
        return std::nullopt;
    }

    PausableFolder(const fs::path& source, const fs::path& mount_point)
        : mount_point_(mount_point) {
        fs::create_directories(source);
        fs::create_directories(mount_point);
        launcher_ = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
            G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        daemon_ = std::make_unique<Child>(
            launcher_, std::vector<std::string>{find_program("bindfs"), "-f", source.string(),
                                                mount_point.string()});
        mounted_ = eventually([&] {
            struct stat inner {};
            struct stat outer {};
            return stat(mount_point.c_str(), &inner) == 0 &&
                   stat(mount_point.parent_path().c_str(), &outer) == 0 &&
                   inner.st_dev != outer.st_dev;
        });
    }
    ~PausableFolder() {
        resume();
        umount2(mount_point_.c_str(), MNT_DETACH);
        daemon_.reset();
        g_object_unref(launcher_);
    }
    PausableFolder(const PausableFolder&) = delete;
    PausableFolder& operator=(const PausableFolder&) = delete;

    bool mounted() const { return mounted_; }
    void pause() { kill(static_cast<pid_t>(daemon_->pid()), SIGSTOP); }
    void resume() {
        if (daemon_ && daemon_->pid() != 0) kill(static_cast<pid_t>(daemon_->pid()), SIGCONT);
    }

  private:
    fs::path mount_point_;
    GSubprocessLauncher* launcher_ = nullptr;
    std::unique_ptr<Child> daemon_;
    bool mounted_ = false;
};

class PageInView : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = DrivenDesktop::missing_programs()) GTEST_SKIP() << *missing;
    }

    // Computed style values of the first element `css` selects.
    static std::string style(const std::string& css, const std::string& property) {
        return "getComputedStyle(document.querySelector(" + Json(css).dump() + "))[" +
               Json(property).dump() + "]";
    }

    TempDir home_;
};

TEST_F(PageInView, StylesFollowTheWindowSizeAndReducedMotion) {
    DrivenDesktop session(home_.path());
    ASSERT_TRUE(session.ready());
    WebDriver& web = session.web();
    ASSERT_TRUE(session.start(QUELBY_AUTOMATION_PROGRAM));

    // The sidebar narrows from 220 to 180 pixels at a width of 960.
    const std::string widths = "return [innerWidth, " + style(".sidebar", "width") + ", " +
                               style("main", "marginLeft") + "];";
    web.resize(961, 700);
    EXPECT_EQ(session.wait_for(widths, Json::array({961, "220px", "220px"})),
              Json::array({961, "220px", "220px"}));
    web.resize(960, 700);
    EXPECT_EQ(session.wait_for(widths, Json::array({960, "180px", "180px"})),
              Json::array({960, "180px", "180px"}));

    // Asked for less, the window stays at its minimum, where the page keeps
    // the narrow sidebar with its labels, the tighter bottom block, and no
    // sideways scrolling.
    const Json rect = web.resize(500, 400);
    EXPECT_EQ(rect["width"], 760);
    EXPECT_EQ(rect["height"], 600);
    const std::string minimum =
        "const main = document.querySelector('main').getBoundingClientRect();"
        "return {size: [innerWidth, innerHeight],"
        " sidebar: " +
        style(".sidebar", "width") + ", main: [main.left, main.right]," +
        " scrolls: document.documentElement.scrollWidth > innerWidth," + " labels: parseFloat(" +
        style(".nav-item .nav-text", "fontSize") + ") > 0," +
        " localLabel: " + style(".local-label", "display") + "," +
        " bottom: " + style(".sidebar-bottom", "paddingTop") + "," +
        " disc: " + style(".mini-disc", "display") + "," + " title: " + style("h1", "fontSize") +
        "};";
    const Json at_minimum = {{"size", {760, 600}}, {"sidebar", "180px"}, {"main", {180, 760}},
                             {"scrolls", false},   {"labels", true},     {"localLabel", "none"},
                             {"bottom", "20px"},   {"disc", "none"},     {"title", "44px"}};
    EXPECT_EQ(session.wait_for(minimum, at_minimum), at_minimum);

    // Motion as the desktop allows it: the spinner turns and buttons ease.
    const std::string motion =
        "const spinner = document.createElement('span'); spinner.className = 'spin';"
        "document.body.appendChild(spinner);"
        "const notice = document.createElement('div'); notice.className = 'notice toast';"
        "document.body.appendChild(notice);"
        "const found = {reduce: matchMedia('(prefers-reduced-motion: reduce)').matches,"
        " spinner: getComputedStyle(spinner).animationName,"
        " notice: getComputedStyle(notice).transitionDuration,"
        " button: " +
        style("button", "transitionDuration") +
        "};"
        "spinner.remove(); notice.remove(); return found;";
    const Json moving = web.run(motion);
    EXPECT_EQ(moving["reduce"], false);
    EXPECT_EQ(moving["spinner"], "spin");
    EXPECT_NE(moving["notice"], "0s");
    EXPECT_NE(moving["button"], "0s");
    web.stop();

    // A desktop that turns animations off asks the page for reduced motion.
    fs::create_directories(home_ / "config" / "gtk-3.0");
    write_file(home_ / "config" / "gtk-3.0" / "settings.ini",
               "[Settings]\ngtk-enable-animations=0\n");
    ASSERT_TRUE(session.start(QUELBY_AUTOMATION_PROGRAM));
    EXPECT_EQ(web.run(motion),
              Json({{"reduce", true}, {"spinner", "none"}, {"notice", "0s"}, {"button", "0s"}}));
}

TEST_F(PageInView, EscapeLeavesADialogOpenWhileItSaves) {
    if (auto missing = PausableFolder::missing()) GTEST_SKIP() << *missing;
    // While the folder is paused, anything that looks at it waits: no other
    // test may see it.
    if (auto refused = testing::keep_mounts_private()) GTEST_SKIP() << *refused;
    // Made first so that it goes last: the folder is let go before the
    // program ends, however the test ends.
    DrivenDesktop session(home_.path());
    ASSERT_TRUE(session.ready());
    // The library and the saved song details live behind the pausable
    // folder, so a save that reaches them waits for as long as the test wants.
    PausableFolder served(home_ / "served", home_ / "music");
    ASSERT_TRUE(served.mounted());
    const fs::path library = home_ / "served" / "library";
    fs::create_directories(library);
    write_file(library / ".quelby-library", "Quelby library v1\n");
    write_file(library / "aaaaaaaaaaa.mp3", "mp3");
    write_file(library / "aaaaaaaaaaa.json",
               R"({"id":"aaaaaaaaaaa","title":"Held","duration":1.0,"bytes":3,"position":1})");
    const fs::path app_data = home_ / "data" / "com.quelby.desktop";
    fs::create_directories(app_data);
    write_file(app_data / "preferences.json",
               Json({{"audio_quality", 320},
                     {"library_folder", (home_ / "music" / "library").string()},
                     {"auto_dismiss", false}})
                   .dump());
    write_file(home_ / "served" / "music-details.json",
               R"({"library:aaaaaaaaaaa":{"title":"Held Saved","artist":"Someone","album":"Kept",)"
               R"("album_artist":null,"year":null,)"
               R"("recording_id":"8f3471b5-7e6a-48da-86a9-c1c07a0f47ae","release_id":null}})");
    fs::create_symlink(home_ / "music" / "music-details.json", app_data / "music-details.json");

    WebDriver& web = session.web();
    ASSERT_TRUE(session.start(QUELBY_AUTOMATION_PROGRAM));
    ASSERT_EQ(
        session.wait_for("return document.querySelector('.nav-item .count').textContent;", "1"),
        "1");
    ASSERT_EQ(
        session.wait_for("return document.querySelector('.library-footer > span').textContent;",
                         "New downloads: MP3 · 320 kbps"),
        "New downloads: MP3 · 320 kbps");

    const std::string dialog =
        "const d = document.querySelector('dialog.preferences-dialog');"
        "const s = d && d.querySelector('.preferences-footer [role=status]');"
        "return d === null ? 'gone' : (d.open ? 'open' : 'closed') + (s ? ': ' + s.textContent : "
        "'');";
    // Escape closes the dialog while it is idle.
    ASSERT_TRUE(web.click(".preferences-button"));
    ASSERT_EQ(session.wait_for(dialog, "open"), "open");
    web.press("\uE00C");
    EXPECT_EQ(session.wait_for(dialog, "gone"), "gone");

    // While the save waits on the library, Escape changes nothing.
    ASSERT_TRUE(web.click(".preferences-button"));
    ASSERT_EQ(session.wait_for(dialog, "open"), "open");
    served.pause();
    ASSERT_TRUE(web.click(".preferences-dialog button[type=submit]"));
    ASSERT_EQ(session.wait_for(dialog, "open: Saving preferences…"), "open: Saving preferences…");
    web.press("\uE00C");
    web.press("\uE00C");
    EXPECT_EQ(web.run(dialog), "open: Saving preferences…");

    served.resume();
    EXPECT_EQ(session.wait_for(dialog, "gone"), "gone");
    EXPECT_EQ(session.wait_for("const n = document.querySelector('.toast.success .notice-text');"
                               "return n ? n.textContent : null;",
                               "Preferences saved."),
              "Preferences saved.");

    // The same for the song details dialog, whose save here removes the
    // saved details.
    const std::string details =
        "const d = document.querySelector('dialog.metadata-dialog');"
        "const b = d && [...d.querySelectorAll('button')].find("
        "  (b) => b.textContent.includes('Reset saved details'));"
        "return d === null ? 'gone' : (d.open ? 'open' : 'closed') + (b && b.disabled ? ', busy' : "
        "'');";
    const std::string opener = ".track-row .metadata-button";
    ASSERT_TRUE(web.click(opener));
    ASSERT_EQ(session.wait_for(details, "open"), "open");
    web.press("\uE00C");
    EXPECT_EQ(session.wait_for(details, "gone"), "gone");

    ASSERT_TRUE(web.click(opener));
    ASSERT_EQ(session.wait_for(details, "open"), "open");
    served.pause();
    web.run(
        "[...document.querySelectorAll('dialog.metadata-dialog button')]"
        ".find((b) => b.textContent.includes('Reset saved details')).id = 'reset';");
    ASSERT_TRUE(web.click("#reset"));
    ASSERT_EQ(session.wait_for(details, "open, busy"), "open, busy");
    web.press("\uE00C");
    web.press("\uE00C");
    EXPECT_EQ(web.run(details), "open, busy");

    served.resume();
    EXPECT_EQ(session.wait_for(details, "gone"), "gone");
    EXPECT_EQ(session.wait_for("const n = document.querySelector('.toast.success .notice-text');"
                               "return n ? n.textContent : null;",
                               "Song details updated in Quelby."),
              "Song details updated in Quelby.");
    EXPECT_EQ(
        session.wait_for("return document.querySelector('.track-row strong').textContent;", "Held"),
        "Held");
}

}  // namespace
}  // namespace quelby
