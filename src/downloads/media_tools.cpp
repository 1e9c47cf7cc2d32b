/*
 * Finds the bundled tools, builds the common part of a yt-dlp command and runs commands to their
 * end. inspect_link and run_audio_download start from ytdlp_base_command, append their own options
 * and pass the result to run_media_tool. When a run fails, its standard error is cut down first by
 * lines, then by bytes, to make the message the caller receives.
 */
#include "downloads/media_tools.h"

#include <sys/stat.h>

#include "support/paths.h"
#include "support/system_error.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kept_error_lines = 8;

// The start of `text` dropped so that at most `limit` bytes are left, cut
// where a character starts.
std::string_view end_of(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t start = text.size() - limit;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves forward past them
    // and the result may be shorter than the limit. With the bytes C3 A9 31 and a limit of 2, the
    // start moves from A9 to 31 and one byte is left.
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        ++start;
    }
    return text.substr(start);
}

}  // namespace

Result<fs::path> media_tools_dir(const AppHandle& app) {
    auto resources = app.resource_folder();
    if (!resources) return fail(resources.error());
    return *resources / "bin";
}

Result<fs::path> media_tool_path(const fs::path& tools_dir, std::string_view name) {
    fs::path path = tools_dir / name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail("Missing " + std::string(name) + ". See README.md for tool setup.");
    }
    // The path is returned as built, with links unresolved, so the parent folder of ffmpeg that
    // run_audio_download gives to yt-dlp is still tools_dir.
    return path;
}

Result<ProcessCommand> ytdlp_base_command(const fs::path& tools_dir) {
    auto ytdlp = media_tool_path(tools_dir, "yt-dlp");
    if (!ytdlp) return fail(ytdlp.error());
    ProcessCommand command;
    command.program = *ytdlp;
    // Ignoring configuration files keeps a user's own yt-dlp settings from changing the output or
    // the options that callers rely on.
    command.arguments = {"--ignore-config",
                         "--no-update",
                         "--no-cache-dir",
                         "--socket-timeout",
                         "30",
                         "--retries",
                         "3",
                         "--extractor-retries",
                         "3"};
    auto deno = media_tool_path(tools_dir, "deno");
    if (!deno) return fail(deno.error());
    command.arguments.push_back("--js-runtimes");
    command.arguments.push_back("deno:" + lossy_path_text(*deno));
    return command;
}

// The views point into `text`, so its owner must outlive them. "a\r\n\nb\n" gives "a", "" and "b";
// a carriage return at the very end with no line feed after it is kept.
std::vector<std::string_view> message_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// is_refusal in download.cpp looks in this text for a line that starts with "ERROR:", so lines
// must stay separate and unprefixed, and the shortening notice gets a line of its own.
std::string media_tool_failure_text(std::string_view standard_error, const ExitStatus& status,
                                    bool shortened) {
    const std::string text = lossy_utf8(standard_error);
    const std::vector<std::string_view> lines = message_lines(text);
    const std::size_t first = lines.size() > kept_error_lines ? lines.size() - kept_error_lines : 0;
    std::string message;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) message += '\n';
        message += lines[i];
    }
    if (message.empty()) return "Media tool exited with " + describe_exit_status(status);
    // Only the end of the output was kept: the first line is cut unless
    // enough whole lines came after it.
    bool cut = shortened && first == 0;
    // Eight lines can still be very long, hence the byte limit. The notice comes on top of these
    // bytes, so the full message may exceed kept_message_bytes.
    if (message.size() > kept_message_bytes) {
        message = std::string(end_of(message, kept_message_bytes));
        cut = true;
    }
    if (cut) return std::string(shortened_output_text) + "\n" + message;
    return message;
}

Result<ToolOutput> run_media_tool(const ProcessCommand& command) {
    auto run = run_process(command);
    if (!run) return fail("Could not start media tool: " + system_error_text(run.error()));
    if (!run->status.success()) {
        return fail(media_tool_failure_text(run->standard_error, run->status,
                                            run->standard_error_shortened));
    }
    return ToolOutput{std::move(run->standard_output), std::move(run->standard_error), run->status};
}

std::string io_error_text(const std::error_code& error) {
    return system_error_text(error);
}

std::string io_error_text(int error_number) {
    return system_error_text(error_number);
}

}  // namespace quelby
