#pragma once
// The four external media tools installed in the `bin` folder beside the
// program, the fixed start of every yt-dlp command, and running a tool with
// its failure turned into one message for the user.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "runtime/app_handle.h"
#include "storage/video_id.h"
#include "support/process.h"
#include "support/result.h"

namespace quelby {

inline constexpr std::array<std::string_view, 4> media_tool_names = {"yt-dlp", "ffmpeg", "ffprobe",
                                                                     "deno"};

// <resource folder>/bin; the resource folder's own error text when it can't
// be resolved.
Result<std::filesystem::path> media_tools_dir(const AppHandle& app);

// The tool's file when it is a regular file (links followed), else
// "Missing <name>. See README.md for tool setup."
Result<std::filesystem::path> media_tool_path(const std::filesystem::path& tools_dir,
                                              std::string_view name);

// yt-dlp with the options every run starts with, told to use our deno.
Result<ProcessCommand> ytdlp_base_command(const std::filesystem::path& tools_dir);

struct ToolOutput {
    std::string standard_output;
    std::string standard_error;
    ExitStatus status;
};

// Runs the tool to its end. A failed run gives the last 8 lines of its
// standard error, or the exit status when it wrote none.
Result<ToolOutput> run_media_tool(const ProcessCommand& command);

// A failure message holds at most this much of the tool's output: its end,
// after a line saying it was shortened.
inline constexpr std::size_t kept_message_bytes = 4096;
inline constexpr std::string_view shortened_output_text =
    "The media tool's output was shortened to its end.";

// The message for a run that ended with `status` after writing `standard_error`
// (only the end of what it wrote when `shortened`).
std::string media_tool_failure_text(std::string_view standard_error, const ExitStatus& status,
                                    bool shortened = false);

// The lines of a tool's message: split at line feeds, a carriage return before
// one dropped, no empty remainder after a final line feed.
std::vector<std::string_view> message_lines(std::string_view text);

// A file-system error's display text, nothing added.
std::string io_error_text(const std::error_code& error);
std::string io_error_text(int error_number);

}  // namespace quelby
