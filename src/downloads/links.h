#pragma once
// Inspecting a pasted link: only secure links to the video site's own hosts
// are accepted, and yt-dlp describes what they point to without downloading.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app_handle.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"
#include "support/url.h"

namespace quelby {

struct Candidate {
    std::string id;
    std::string title;
    std::optional<double> duration;
};

inline constexpr std::string_view main_video_host = "youtube.com";
inline constexpr std::string_view watch_video_host = "www.youtube.com";
inline constexpr std::string_view short_link_host = "youtu.be";
inline constexpr std::string_view untitled_track_title = "Untitled track";

// "Use an https://youtube.com or https://youtu.be link."
std::string rejected_link_text();

// https on one of the site's five hosts, with no user name, password or port.
bool is_accepted_link(const Url& url);

// The candidate of one entry of yt-dlp's output, or none when it can't be downloaded.
std::optional<Candidate> map_link_entry(const json::Value& entry);

// The downloadable entries behind `link`, in the tool's order; never empty.
Result<std::vector<Candidate>> inspect_link(const std::filesystem::path& tools_dir,
                                            std::string_view link);

// The body of `inspect_url`.
Result<std::vector<Candidate>> inspect_url_task(const AppHandle& app, const std::string& url);

json::Json candidate_json(const Candidate& candidate);
json::Json serialize_candidates(const std::vector<Candidate>& candidates);
Result<json::Json> inspect_url_reply(const std::vector<Candidate>& candidates);

// The `candidate` argument: an object with `id`, `title` and an optional
// `duration`, or an array of the three values.
Result<Candidate> candidate_from_value(const json::Decoder& decoder, const json::Value& value);
// Lets the entry points decode a `Candidate` argument like any other.
Status decode(const json::Decoder& decoder, const json::Value& value, Candidate& out);

}  // namespace quelby
