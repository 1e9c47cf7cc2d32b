/*
 * Checks how media tools are found, how the common yt-dlp command is built, and how a run becomes
 * either its output or one error message. Lookup tests lay out files and links in a temporary
 * folder, while run tests install small shell scripts through ToolBox and start them as real
 * processes. Expected messages are compared word for word, including the system's error texts.
 */
#include "downloads/media_tools.h"

#include <gtest/gtest.h>

#include <string>

#include "downloads/tool_box.h"
#include "helpers/temp_dir.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ToolBox;
using testing::write_file;

TEST(MediaToolPath, FindsRegularFilesThroughLinks) {
    TempDir dir;
    write_file(dir / "real", "");
    // A link to a regular file counts as the tool. A link to a folder, a dangling link and a real
    // folder, set up below, don't.
    fs::create_symlink(dir / "real", dir / "ffmpeg");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "ffprobe");
    fs::create_symlink(dir / "nowhere", dir / "deno");
    fs::create_directory(dir / "yt-dlp");
    write_file(dir / "plain", "not executable");

    auto ffmpeg = media_tool_path(dir.path(), "ffmpeg");
    ASSERT_TRUE(ffmpeg);
    // The path returned is the link itself, not its target "real".
    EXPECT_EQ(*ffmpeg, dir / "ffmpeg");
    // Lookup doesn't test the execute permission; a file without it fails only when it is started.
    EXPECT_TRUE(media_tool_path(dir.path(), "plain"));
    for (const char* name : {"ffprobe", "deno", "yt-dlp", "absent"}) {
        auto missing = media_tool_path(dir.path(), name);
        ASSERT_FALSE(missing) << name;
        EXPECT_EQ(missing.error(),
                  "Missing " + std::string(name) + ". See README.md for tool setup.");
    }
    // A folder that doesn't exist gives the same message as a tool absent from an existing one.
    EXPECT_EQ(media_tool_path(dir / "absent", "ffmpeg").error(),
              "Missing ffmpeg. See README.md for tool setup.");
}

TEST(MediaToolsDir, IsTheBinFolderOfTheResourceFolder) {
    AppHandle app;
    // Nothing is created here: the expected path is simply this one with "bin" appended.
    app.resource_dir = "/opt/quelby/lib/quelby";
    auto dir = media_tools_dir(app);
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, fs::path("/opt/quelby/lib/quelby/bin"));
}

TEST(YtdlpBaseCommand, StartsWithTheFixedOptionsAndRequiresDeno) {
    ToolBox tools;
    // yt-dlp is looked for first, so with both tools absent only it is named.
    EXPECT_EQ(ytdlp_base_command(tools.bin()).error(),
              "Missing yt-dlp. See README.md for tool setup.");
    tools.install_placeholder("yt-dlp");
    EXPECT_EQ(ytdlp_base_command(tools.bin()).error(),
              "Missing deno. See README.md for tool setup.");
    tools.install_placeholder("deno");
    auto command = ytdlp_base_command(tools.bin());
    ASSERT_TRUE(command) << command.error();
    // The program is stored apart from its arguments, so it is put in front to match the layout of
    // ytdlp_base_arguments.
    std::vector<std::string> vector = {command->program.string()};
    vector.insert(vector.end(), command->arguments.begin(), command->arguments.end());
    EXPECT_EQ(vector, testing::ytdlp_base_arguments(tools.bin()));
    EXPECT_TRUE(command->environment.empty());
}

TEST(YtdlpBaseCommand, DenoPathIsPassedAsLossyText) {
    TempDir dir;
    // The byte FF can't occur in valid UTF-8, but Linux allows it in a file name.
    const fs::path bin = dir / "b\xFFin";
    fs::create_directory(bin);
    write_file(bin / "yt-dlp", "");
    write_file(bin / "deno", "");
    auto command = ytdlp_base_command(bin);
    ASSERT_TRUE(command);
    // The deno path sits inside an argument that is text, so the bad byte becomes U+FFFD, written
    // EF BF BD.
    EXPECT_EQ(command->arguments.back(), "deno:" + dir.path().string() + "/b\xEF\xBF\xBDin/deno");
    // The program stays a path with its original byte, so it still names the real file.
    EXPECT_EQ(command->program, bin / "yt-dlp");
}

TEST(RunMediaTool, TurnsAFailedRunIntoOneMessage) {
    struct Case {
        const char* name;
        const char* script;
        std::string message;
    };
    // The message is the last 8 lines of standard error, so 20 lines leave 13 to 20. Empty lines
    // count: nine lines with two empty ones lose only the "1". A carriage return is removed only
    // before a line feed, and each invalid byte becomes its own U+FFFD. Standard output is not
    // used. The exit status or signal appears only when standard error holds no text, so "dying"
    // hides the TERM signal, while a single empty line counts as nothing.
    const Case cases[] = {
        {"twenty lines",
         "i=1; while [ $i -le 20 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 1",
         "line 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20"},
        {"final line without a line feed", "printf 'a\\nb\\nlast' >&2; exit 1", "a\nb\nlast"},
        {"windows line ends", "printf 'one\\r\\ntwo\\r\\n' >&2; exit 1", "one\ntwo"},
        {"empty lines inside count", "printf '1\\n2\\n3\\n\\n5\\n6\\n\\n8\\n9\\n' >&2; exit 1",
         "2\n3\n\n5\n6\n\n8\n9"},
        {"lone carriage return stays", "printf 'a\\rb' >&2; exit 1", "a\rb"},
        {"invalid UTF-8", "printf 'bad \\377\\376 byte\\n' >&2; exit 1",
         "bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
        {"no standard error", "echo out; exit 2", "Media tool exited with exit status: 2"},
        {"a single empty line", "echo >&2; exit 4", "Media tool exited with exit status: 4"},
        {"killed", "kill -9 $$", "Media tool exited with signal: 9 (SIGKILL)"},
        {"terminated after writing", "echo dying >&2; kill -TERM $$", "dying"},
    };
    for (const Case& c : cases) {
        ToolBox tools;
        tools.install("tool", c.script);
        auto run = run_media_tool({tools.bin() / "tool", {}, {}});
        ASSERT_FALSE(run) << c.name;
        EXPECT_EQ(run.error(), c.message) << c.name;
    }
}

TEST(RunMediaTool, AHugeErrorOutputGivesItsEndAndSaysItWasShortened) {
    // Comes before the kept text and is not counted in kept_message_bytes.
    const std::string note = "The media tool's output was shortened to its end.\n";
    {
        // Megabytes on one line, the error at its end.
        ToolBox tools;
        tools.install("tool",
                      "head -c 5000000 /dev/zero | tr '\\000' x >&2; echo ' ERROR: it failed' >&2; "
                      "exit 1");
        auto run = run_media_tool({tools.bin() / "tool", {}, {}});
        ASSERT_FALSE(run);
        ASSERT_TRUE(run.error().starts_with(note)) << run.error().substr(0, 100);
        // Five million bytes on one line can't be cut at a line start, so the cut falls inside the
        // line and fills the bound exactly.
        EXPECT_EQ(run.error().size(), note.size() + kept_message_bytes);
        EXPECT_TRUE(run.error().ends_with("xxx ERROR: it failed"));
    }
    {
        // Long lines: the last 8 are kept only up to the bound, at a character.
        ToolBox tools;
        // Each line is 999 x, a two-byte é, a space and a digit: 1003 bytes. The last 8 with 7
        // line feeds make 8031 bytes, which is over the bound.
        tools.install("tool",
                      "i=1; while [ $i -le 9 ]; do head -c 999 /dev/zero | tr '\\000' x >&2; "
                      "printf '\\303\\251 %s\\n' $i >&2; i=$((i+1)); done; exit 1");
        auto run = run_media_tool({tools.bin() / "tool", {}, {}});
        ASSERT_FALSE(run);
        ASSERT_TRUE(run.error().starts_with(note));
        const std::string kept = run.error().substr(note.size());
        EXPECT_LE(kept.size(), kept_message_bytes);
        // The cut may land in the middle of an é. Its leftover byte is then dropped, leaving the
        // text one byte short of the bound.
        EXPECT_GE(kept.size(), kept_message_bytes - 1);
        EXPECT_TRUE(kept.ends_with("x\xc3\xa9 9"));
        // UTF-8 continuation bytes have the form 10xxxxxx, so a masked value of 80 would mean the
        // text starts inside a character.
        EXPECT_NE(static_cast<unsigned char>(kept.front()) & 0xC0, 0x80u);
    }
    {
        // Much output in short lines: the last 8 lines are whole, nothing to say.
        ToolBox tools;
        tools.install("tool",
                      "i=1; while [ $i -le 20000 ]; do echo \"line $i\"; i=$((i+1)); done >&2; "
                      "exit 1");
        auto run = run_media_tool({tools.bin() / "tool", {}, {}});
        ASSERT_FALSE(run);
        // The script writes about 200 kB, but its last 8 lines take only 87 bytes. The note
        // depends on whether those lines were cut, not on the total output.
        EXPECT_EQ(run.error(),
                  "line 19993\nline 19994\nline 19995\nline 19996\nline 19997\nline 19998\n"
                  "line 19999\nline 20000");
    }
}

TEST(RunMediaTool, ASuccessfulRunGivesItsOutputWhateverItsStandardError) {
    ToolBox tools;
    // printf repeats its format for each argument, so the bars show where each one ends. "a b"
    // must arrive whole, without being split at the space.
    tools.install("tool", "printf '%s|' \"$@\"; echo warning >&2; exit 0");
    auto run = run_media_tool({tools.bin() / "tool", {"a b", "--", "c"}, {}});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->standard_output, "a b|--|c|");
    // After a success standard error is kept as written, with its line feed, and doesn't turn the
    // run into a failure.
    EXPECT_EQ(run->standard_error, "warning\n");
}

TEST(RunMediaTool, AToolThatCannotStartIsReported) {
    ToolBox tools;
    write_file(tools.bin() / "tool", "#!/bin/sh\nexit 0\n");
    // Without an execute bit the system refuses to start the script, although its content is
    // valid.
    chmod((tools.bin() / "tool").c_str(), 0644);
    auto run = run_media_tool({tools.bin() / "tool", {}, {}});
    ASSERT_FALSE(run);
    // A failed start has its own prefix, which tells it apart from a tool that ran and then
    // failed.
    EXPECT_EQ(run.error(), "Could not start media tool: Permission denied (os error 13)");
    auto missing = run_media_tool({tools.bin() / "absent", {}, {}});
    EXPECT_EQ(missing.error(),
              "Could not start media tool: No such file or directory (os error 2)");
}

// An errno number and a std::error_code give the same form: the system's description, then the
// number in brackets, with no prefix about what was being done.
TEST(IoErrorText, IsTheSystemTextAlone) {
    EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(io_error_text(std::make_error_code(std::errc::permission_denied)),
              "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quelby
