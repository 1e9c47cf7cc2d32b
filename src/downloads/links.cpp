/*
 * Turns a pasted address into the tracks a user can pick from, and reads such a pick back in.
 * inspect_link parses and checks the address, has yt-dlp describe it as JSON, and passes what
 * comes back through map_link_entry, which drops unusable entries. The survivors leave as JSON
 * through inspect_url_reply. When the page sends one back to download_track, decode rebuilds the
 * Candidate, and download_track_worker checks its id again before using it.
 */
#include "downloads/links.h"

#include <array>

#include "downloads/media_tools.h"
#include "support/unicode.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> accepted_hosts = {
    "youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com", "youtu.be"};

constexpr std::array<std::string_view, 4> unavailable_kinds = {"private", "needs_auth",
                                                               "premium_only", "subscriber_only"};

// The last member named `key`, as a generic JSON map would keep it.
const json::Value* member(const json::Value& object, std::string_view key) {
    // The scan runs to the end instead of stopping at a match, so {"id":"a","id":"b"} gives "b".
    // The pointer leads into `object` and is good only while that value lives; null means the key
    // is absent.
    const json::Value* found = nullptr;
    for (const json::Member& m : object.members) {
        if (m.key == key) found = &m.value;
    }
    return found;
}

bool is_number(const json::Value& value) {
    using Kind = json::Value::Kind;
    return value.kind == Kind::Unsigned || value.kind == Kind::Signed || value.kind == Kind::Float;
}

// Call this only after is_number: the default branch reads float_value for whatever other kind it
// is given. Integers beyond 2^53 may be rounded by the conversion to double.
double number_of(const json::Value& value) {
    switch (value.kind) {
        case json::Value::Kind::Unsigned:
            return static_cast<double>(value.unsigned_value);
        case json::Value::Kind::Signed:
            return static_cast<double>(value.signed_value);
        default:
            return value.float_value;
    }
}

// The keys are the ones candidate_json writes, so a candidate handed out by inspect_url can be
// passed to download_track unchanged. Rename a key in both places or that round trip breaks.
const std::array<json::Field<Candidate>, 3>& candidate_fields() {
    static const std::array<json::Field<Candidate>, 3> fields{
        json::field("id", &Candidate::id),
        json::field("title", &Candidate::title),
        json::field("duration", &Candidate::duration),
    };
    return fields;
}

}  // namespace

std::string rejected_link_text() {
    return "Use an https://" + std::string(main_video_host) + " or https://" +
           std::string(short_link_host) + " link.";
}

bool is_accepted_link(const Url& url) {
    if (url.scheme != "https") return false;
    if (!url.host) return false;
    bool known_host = false;
    // Hosts are compared whole, not by suffix, so a subdomain that isn't listed is refused even
    // though it ends in youtube.com.
    for (std::string_view host : accepted_hosts) known_host = known_host || *url.host == host;
    if (!known_host) return false;
    if (!url.username.empty() || !url.password.empty()) return false;
    return !url.port.has_value();
}

std::optional<Candidate> map_link_entry(const json::Value& entry) {
    if (entry.kind != json::Value::Kind::Object) return std::nullopt;
    const json::Value* id = member(entry, "id");
    // The id later becomes a file name and part of the watch address, so an entry whose id is
    // missing, not a string or malformed is dropped here rather than offered.
    if (id == nullptr || id->kind != json::Value::Kind::String || !is_video_id(id->string)) {
        return std::nullopt;
    }
    // Only an exact match with a listed kind drops the entry. A missing or null availability, or
    // any other text, counts as available.
    if (const json::Value* availability = member(entry, "availability");
        availability != nullptr && availability->kind == json::Value::Kind::String) {
        for (std::string_view kind : unavailable_kinds) {
            if (availability->string == kind) return std::nullopt;
        }
    }
    Candidate candidate;
    candidate.id = id->string;
    // A missing or non-string title gets the placeholder, while an empty string is kept as it is.
    const json::Value* title = member(entry, "title");
    candidate.title = title != nullptr && title->kind == json::Value::Kind::String
                          ? title->string
                          : std::string(untitled_track_title);
    // Duration stays unset when it is null or not a number; that alone doesn't reject the entry.
    if (const json::Value* duration = member(entry, "duration");
        duration != nullptr && is_number(*duration)) {
        candidate.duration = number_of(*duration);
    }
    return candidate;
}

Result<std::vector<Candidate>> inspect_link(const fs::path& tools_dir, std::string_view link) {
    auto url = parse_url(trim_white_space(link));
    if (!url) return fail("Paste a complete YouTube URL.");
    if (!is_accepted_link(*url)) return fail(rejected_link_text());

    auto command = ytdlp_base_command(tools_dir);
    if (!command) return fail(command.error());
    // The flat listing keeps yt-dlp from resolving each video of a playlist, and the listing stops
    // after 200 entries. "--" has to stay last, since the address is appended right after it.
    for (const char* argument : {"--flat-playlist", "--dump-single-json", "--skip-download",
                                 "--playlist-end", "200", "--"}) {
        command->arguments.emplace_back(argument);
    }
    // Only the parser's normalised form reaches the tool, and only after "--".
    command->arguments.push_back(url->href());

    auto output = run_media_tool(*command);
    if (!output) return fail(output.error());
    auto document = json::parse(output->standard_output);
    if (!document) return fail(document.error());

    // Points into `document`, which must outlive the loop below. It stays null when the output
    // describes a single video instead of a list.
    const json::Value* entries = nullptr;
    if (document->kind == json::Value::Kind::Object) {
        const json::Value* listed = member(*document, "entries");
        if (listed != nullptr && listed->kind == json::Value::Kind::Array) entries = listed;
    }
    std::vector<Candidate> candidates;
    // An empty list doesn't fall back to treating the document as a track: a playlist with no
    // entries, or with unusable ones only, ends in the error below.
    if (entries != nullptr) {
        for (const json::Value& entry : entries->items) {
            if (auto candidate = map_link_entry(entry)) candidates.push_back(std::move(*candidate));
        }
    } else if (auto candidate = map_link_entry(*document)) {
        candidates.push_back(std::move(*candidate));
    }
    if (candidates.empty()) return fail("No available tracks found in this link.");
    return candidates;
}

// Unlike download_track_task, this takes neither the operation lock nor library access, so it
// doesn't itself wait for or refuse because of a running download.
Result<std::vector<Candidate>> inspect_url_task(const AppHandle& app, const std::string& url) {
    auto tools_dir = media_tools_dir(app);
    if (!tools_dir) return fail(tools_dir.error());
    return inspect_link(*tools_dir, url);
}

json::Json candidate_json(const Candidate& candidate) {
    json::Json value = json::Json::object();
    value["id"] = candidate.id;
    value["title"] = candidate.title;
    value["duration"] = json::optional_number(candidate.duration);
    return value;
}

json::Json serialize_candidates(const std::vector<Candidate>& candidates) {
    json::Json list = json::Json::array();
    for (const Candidate& candidate : candidates) list.push_back(candidate_json(candidate));
    return list;
}

Result<json::Json> inspect_url_reply(const std::vector<Candidate>& candidates) {
    return serialize_candidates(candidates);
}

Result<Candidate> candidate_from_value(const json::Decoder& decoder, const json::Value& value) {
    const auto& fields = candidate_fields();
    return json::read_record<Candidate>(decoder, value, "struct Candidate",
                                        std::span<const json::Field<Candidate>>(fields));
}

// `out` is assigned only on success, so after a failure it still holds what the caller put there.
Status decode(const json::Decoder& decoder, const json::Value& value, Candidate& out) {
    auto candidate = candidate_from_value(decoder, value);
    if (!candidate) return fail(candidate.error());
    out = std::move(*candidate);
    return {};
}

}  // namespace quelby
