// One walk through the page as a user takes it, in the real program under
// Xvfb: stand-in media tools, a real loop-mounted player, the real web view
// driven by clicks and key presses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "downloads/tool_box.h"
#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"
#include "shell/web_driver.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using testing::DrivenDesktop;
using testing::LoopVolume;
using testing::TempDir;
using testing::ToolBox;
using testing::WebDriver;
using testing::write_file;

const fs::path real_ffmpeg = "/usr/bin/ffmpeg";
const fs::path real_ffprobe = "/usr/bin/ffprobe";

// The yt-dlp stand-in's download: a short real MP3 at the output template,
// tagged with the given title.
std::string make_mp3(const std::string& title) {
    return "\"$location/ffmpeg\" -nostdin -loglevel error -f lavfi -i "
           "sine=frequency=440:duration=0.5 -c:a libmp3lame -b:a \"${quality%K}k\" "
           "-metadata title='" +
           title + "' -metadata artist='Stand-in Band' \"${out%'.%(ext)s'}.mp3\" || exit 5";
}

class PageFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = DrivenDesktop::missing_programs()) GTEST_SKIP() << *missing;
        if (!fs::exists(real_ffmpeg) || !fs::exists(real_ffprobe)) {
            GTEST_SKIP() << "ffmpeg and ffprobe from Debian's ffmpeg package are needed";
        }
        // The program looks at every mounted volume while a player is paired;
        // it sees only its own, and other tests' volumes never see it.
        if (auto refused = testing::keep_mounts_private()) GTEST_SKIP() << *refused;
        auto volume = LoopVolume::create(64ull << 20);
        if (!volume) GTEST_SKIP() << volume.error();
        volume_ = std::move(*volume);
    }

    TempDir home_;
    ToolBox tools_;
    std::unique_ptr<LoopVolume> volume_;
};

TEST_F(PageFlow, FromALinkToThePlayerPage) {
    // The program runs from the tools' resource folder, so it finds the
    // stand-ins in its `bin`.
    const fs::path program = tools_.resources() / "quelby_automation";
    fs::copy_file(QUELBY_AUTOMATION_PROGRAM, program);
    write_file(tools_.state() / "playlist.json",
               R"({"entries":[{"id":"aaaaaaaaaaa","title":"Morning Walk","duration":61},)"
               R"({"id":"bbbbbbbbbbb","title":"Evening Run","duration":62.5},)"
               R"({"id":"ccccccccccc","title":"Left Behind","duration":63}]})");
    tools_.install_ytdlp(
        {"cat \"$state/playlist.json\"", make_mp3("Morning Walk"), make_mp3("Evening Run")});
    tools_.link_real("ffmpeg", real_ffmpeg);
    tools_.link_real("ffprobe", real_ffprobe);
    tools_.install_placeholder("deno");
    const fs::path music = volume_->mount_point() / "Music";
    fs::create_directories(music);

    DrivenDesktop session(home_.path());
    ASSERT_TRUE(session.ready());
    WebDriver& web = session.web();
    ASSERT_TRUE(session.start(program.string()));
    // Pairing goes through the native folder chooser, so the player is
    // paired through the bridge; the page finds it with its next poll. A
    // poll that is reading the volumes at that moment turns pairing away,
    // and the call is made again, as the user would.
    std::string paired;
    testing::eventually([&] {
        paired = web.call("pair_device", {{"folder", music.string()}});
        return paired != "error:Wait for the player to finish reading its music.";
    });
    ASSERT_TRUE(paired.starts_with("ok:")) << paired;

    // Marks the first element of `css` whose text contains `text`, for a click.
    auto pick = [&](const std::string& css, const std::string& text) {
        const Json picked =
            web.run("const e = [...document.querySelectorAll(" + Json(css).dump() +
                    ")].find((e) => e.textContent.includes(" + Json(text).dump() +
                    "));"
                    "if (!e) return false; document.querySelectorAll('[data-picked]')"
                    ".forEach((o) => o.removeAttribute('data-picked'));"
                    "e.setAttribute('data-picked', ''); return true;");
        EXPECT_EQ(picked, true) << css << " " << text;
        return "[data-picked]";
    };
    auto texts = [&](const std::string& css) {
        return "return [...document.querySelectorAll(" + Json(css).dump() +
               ")].map((e) => e.textContent);";
    };
    const std::string success =
        "const n = document.querySelector('.toast.success .notice-text');"
        "return n ? n.textContent : null;";
    const std::string error =
        "const n = document.querySelector('.toast.error .notice-text');"
        "return n ? n.textContent : null;";

    // Paste a link and look inside it.
    ASSERT_TRUE(web.type("input[type=url]", "https://www.youtube.com/playlist?list=PLquelby"));
    ASSERT_TRUE(web.click(".add-card button[type=submit]"));
    ASSERT_EQ(
        session.wait_for(texts(".candidate-title"), {"Morning Walk", "Evening Run", "Left Behind"}),
        Json({"Morning Walk", "Evening Run", "Left Behind"}))
        << web.run(error);
    EXPECT_EQ(web.run("return [...document.querySelectorAll('.candidate input')]"
                      ".map((box) => box.checked);"),
              Json({true, true, true}));

    // Leave one out and add the other two.
    ASSERT_TRUE(web.click(pick("label.candidate", "Left Behind")));
    ASSERT_TRUE(web.click(pick(".preview-footer button", "Add 2 tracks")));
    EXPECT_EQ(session.wait_for(success, "2 tracks added to your library."),
              "2 tracks added to your library.")
        << web.run(error);
    EXPECT_EQ(web.run(texts(".job-status")), Json({"Ready", "Ready"}));
    EXPECT_EQ(web.run(texts(".track-row .track-title strong")),
              Json({"Morning Walk", "Evening Run"}));
    EXPECT_EQ(tools_.ytdlp_calls().size(), 3u);
    const fs::path library = home_ / "data" / "com.quelby.desktop" / "library";
    for (const char* id : {"aaaaaaaaaaa", "bbbbbbbbbbb"}) {
        EXPECT_TRUE(fs::is_regular_file(library / (std::string(id) + ".mp3"))) << id;
        EXPECT_TRUE(fs::is_regular_file(library / (std::string(id) + ".json"))) << id;
    }
    EXPECT_FALSE(fs::exists(library / "ccccccccccc.mp3"));

    // Send the collection to the player once the page sees it.
    ASSERT_EQ(session.wait_for("return document.querySelector('.player-card .secondary')"
                               ".textContent;",
                               "Browse player"),
              "Browse player");
    ASSERT_TRUE(web.click(pick(".library-heading button.primary", "Send to player")));
    EXPECT_EQ(session.wait_for(success,
                               "2 tracks copied to your player. Use Eject player before "
                               "unplugging."),
              "2 tracks copied to your player. Use Eject player before unplugging.")
        << web.run(error);
    EXPECT_EQ(testing::list_names(music),
              (std::vector<std::string>{"001 Morning Walk [aaaaaaaaaaa].mp3",
                                        "002 Evening Run [bbbbbbbbbbb].mp3"}));

    // The player page lists them with the tags the player's files carry.
    ASSERT_TRUE(web.click(".nav-item[aria-label='My player']"));
    EXPECT_EQ(session.wait_for(texts(".device-song .track-title strong"),
                               {"Evening Run", "Morning Walk"}),
              Json({"Evening Run", "Morning Walk"}))
        << web.run(error);
    EXPECT_EQ(web.run(texts(".device-song .track-title small")),
              Json({"Stand-in Band · MP3", "Stand-in Band · MP3"}));
    EXPECT_EQ(web.run("return document.querySelector('.player-library-heading h2').textContent;"),
              "On your player 2");

    // Preferences open from the keyboard and Escape leaves them unsaved.
    const std::string dialog =
        "const d = document.querySelector('dialog.preferences-dialog');"
        "return d === null ? 'gone' : d.open ? 'open' : 'closed';";
    web.run("document.querySelector('.preferences-button').focus();");
    web.press("\uE007");
    ASSERT_EQ(session.wait_for(dialog, "open"), "open");
    EXPECT_EQ(session.wait_for("return document.querySelector('#audio-quality').value;", "192"),
              "192");
    web.press("\uE00C");
    EXPECT_EQ(session.wait_for(dialog, "gone"), "gone");
    EXPECT_FALSE(fs::exists(home_ / "data" / "com.quelby.desktop" / "preferences.json"));
    EXPECT_EQ(web.run("return document.querySelector('h1').textContent;"), "My player.");
}

}  // namespace
}  // namespace quelby
