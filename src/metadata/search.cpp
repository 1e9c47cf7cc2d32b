/*
 * Searches MusicBrainz for recordings by title and artist and turns the answer into a short list
 * of matches. search_recordings checks the input and builds the query, then holds the pacing lock
 * through the wait, the request and the parsing, so searches that share a SearchPacing run one at
 * a time. The answer is read leniently: missing or mistyped members come out empty, and
 * validate_music_details then drops the candidates left incomplete. An answer that isn't JSON or
 * has no recordings array fails as a whole.
 */
#include "metadata/search.h"

#include <cmath>
#include <thread>
#include <utility>

#include "support/http.h"
#include "support/unicode.h"

namespace quelby {

namespace {

// Counted in characters, unlike the byte limits on saved details.
constexpr std::size_t max_search_text_characters = 200;

constexpr std::string_view unreachable_text =
    "Couldn't reach MusicBrainz. Check your connection and try again.";
constexpr std::string_view busy_text = "MusicBrainz is busy. Wait a moment and try again.";
constexpr std::string_view unreadable_text =
    "MusicBrainz returned unreadable results. Try again later.";
constexpr std::string_view unexpected_text =
    "MusicBrainz returned an unexpected response. Try again later.";

// The member `name` of `object`; nullptr when it is missing or `object` is
// no object. Of a member given twice, the later one counts.
const json::Value* member(const json::Value* object, std::string_view name) {
    // Accepting nullptr lets lookups be nested without checks in between: when an entry has no
    // "artist", asking that result for "name" gives nullptr again. The pointer returned leads into
    // the parsed answer and is valid only as long as that is.
    if (object == nullptr || object->kind != json::Value::Kind::Object) return nullptr;
    const json::Value* found = nullptr;
    for (const json::Member& m : object->members) {
        if (m.key == name) found = &m.value;
    }
    return found;
}

const std::string* string_member(const json::Value* object, std::string_view name) {
    const json::Value* value = member(object, name);
    if (value == nullptr || value->kind != json::Value::Kind::String) return nullptr;
    return &value->string;
}

std::optional<std::string> optional_string(const std::string* text) {
    if (text == nullptr) return std::nullopt;
    return *text;
}

// A missing credit and one of the wrong type both give "". For a recording's artist that later
// fails validation; for an album artist it means none.
std::string credit_text(const json::Value* credit) {
    if (credit == nullptr || credit->kind != json::Value::Kind::Array) return {};
    return join_artist_credit(*credit);
}

std::optional<double> length_seconds(const json::Value* length) {
    if (length == nullptr) return std::nullopt;
    double milliseconds = 0;
    switch (length->kind) {
        case json::Value::Kind::Unsigned:
            milliseconds = static_cast<double>(length->unsigned_value);
            break;
        case json::Value::Kind::Signed:
            milliseconds = static_cast<double>(length->signed_value);
            break;
        case json::Value::Kind::Float:
            milliseconds = length->float_value;
            break;
        default:
            return std::nullopt;
    }
    // Written as a negation so that NaN, for which each comparison is false, is refused along with
    // zero and negative lengths. A length of 215,000 milliseconds passes and gives 215 seconds.
    if (!(milliseconds > 0) || !std::isfinite(milliseconds)) return std::nullopt;
    return milliseconds / 1000;
}

// Empty text passes, which the artist needs; the caller refuses an empty title itself.
bool acceptable_search_text(std::string_view text) {
    return !has_control_character(text) && character_count(text) <= max_search_text_characters;
}

std::string status_text(int status) {
    const auto phrase = http::reason_phrase(status);
    return std::to_string(status) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

// Waits until the spacing since the last request has passed and takes the
// current time as this request's start.
void pace_request(SearchPacing& pacing) {
    using Clock = std::chrono::steady_clock;
    // The caller must hold pacing.lock, since last_request is read and written here. The first
    // request doesn't wait; a later one sleeps only for what is left of the spacing. The steady
    // clock keeps changes of the system time out of this sum.
    if (pacing.last_request) {
        const auto passed = Clock::now() - *pacing.last_request;
        if (passed < search_request_spacing)
            std::this_thread::sleep_for(search_request_spacing - passed);
    }
    // The clock is read again because the sleep has moved it on. The start is noted before the
    // request is sent, so a request that fails still holds back the next one.
    pacing.last_request = Clock::now();
}

}  // namespace

// One instance for the whole process, created on first use. Searches keep their distance only from
// others that use the same instance.
SearchPacing& search_pacing() {
    static SearchPacing pacing;
    return pacing;
}

// The result goes between double quotes in the query, so backslashes and quotes are the characters
// to escape. For a"b\c the first pass gives a"b\\c and the second a\"b\\c.
std::string escape_query_text(std::string_view text) {
    std::string doubled;
    for (const char c : text) {
        if (c == '\\') doubled += '\\';
        doubled += c;
    }
    std::string out;
    // Quotes have to come second: in the other order the backslash put before a quote would itself
    // be doubled, and the quote would end the phrase early.
    for (const char c : doubled) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out;
}

// The title Blue alone gives recording:"Blue"; with the artist Ann, AND artist:"Ann" follows. An
// empty artist adds no condition, so recordings by anyone match.
std::string recording_query(std::string_view title, std::string_view artist) {
    std::string query = "recording:\"" + escape_query_text(title) + "\"";
    if (!artist.empty()) query += " AND artist:\"" + escape_query_text(artist) + "\"";
    return query;
}

std::string recording_search_url(std::string_view base, std::string_view query) {
    // The limit counts recordings, while one recording can give several matches, so
    // parse_recording_search applies a limit of its own.
    const std::vector<std::pair<std::string, std::string>> parameters{
        {"fmt", "json"}, {"limit", "8"}, {"query", std::string(query)}};
    return std::string(base) + "/ws/2/recording/?" + http::form_urlencoded(parameters);
}

// The name on the credit itself wins over the artist's own name. Entries "A" with the join phrase
// " & " and "B" without one give "A & B"; an entry with none of these members adds nothing.
std::string join_artist_credit(const json::Value& credit) {
    std::string text;
    for (const json::Value& entry : credit.items) {
        if (const std::string* name = string_member(&entry, "name")) {
            text += *name;
        } else if (const std::string* artist_name =
                       string_member(member(&entry, "artist"), "name")) {
            text += *artist_name;
        }
        if (const std::string* join = string_member(&entry, "joinphrase")) text += *join;
    }
    return text;
}

// Makes one candidate for each pair of recording and release, in the order of the answer, and
// keeps those that are valid and new until the list is full.
Result<std::vector<MetadataMatch>> parse_recording_search(const json::Value& answer) {
    const json::Value* recordings = member(&answer, "recordings");
    if (recordings == nullptr || recordings->kind != json::Value::Kind::Array) {
        return fail(std::string(unexpected_text));
    }
    std::vector<MetadataMatch> matches;
    for (const json::Value& recording : recordings->items) {
        std::vector<const json::Value*> releases;
        const json::Value* listed = member(&recording, "releases");
        if (listed != nullptr && listed->kind == json::Value::Kind::Array &&
            !listed->items.empty()) {
            for (const json::Value& release : listed->items) releases.push_back(&release);
        } else {
            // The null entry stands for "no release": lookups on it give nullptr, so the album
            // fields and year stay empty and the recording can still be offered.
            releases.push_back(nullptr);
        }
        // The cut comes before the checks below, so a release dropped there is not replaced by a
        // later one.
        if (releases.size() > max_releases_per_recording)
            releases.resize(max_releases_per_recording);

        for (const json::Value* release : releases) {
            Details details;
            if (const std::string* title = string_member(&recording, "title"))
                details.title = *title;
            details.artist = credit_text(member(&recording, "artist-credit"));
            details.album = optional_string(string_member(release, "title"));
            if (std::string album_artist = credit_text(member(release, "artist-credit"));
                !album_artist.empty()) {
                details.album_artist = std::move(album_artist);
            }
            if (const std::string* date = string_member(release, "date")) {
                // Release dates start with the year, so "1997-05-21" and "1997" both give "1997".
                details.year = std::string(first_characters(*date, 4));
            }
            if (const std::string* id = string_member(&recording, "id")) details.recording_id = *id;
            details.release_id = optional_string(string_member(release, "id"));

            if (!validate_music_details(details)) continue;
            bool seen = false;
            for (const MetadataMatch& kept : matches) {
                // One recording on two releases counts as two matches. Two empty release ids
                // compare equal, so a recording listed twice without releases is kept once.
                if (kept.details.recording_id == details.recording_id &&
                    kept.details.release_id == details.release_id) {
                    seen = true;
                    break;
                }
            }
            if (seen) continue;

            MetadataMatch match;
            match.details = std::move(details);
            match.duration = length_seconds(member(&recording, "length"));
            if (const std::string* version = string_member(&recording, "disambiguation");
                version != nullptr && !version->empty()) {
                match.version = *version;
            }
            matches.push_back(std::move(match));
            // Tested right after each addition, so the list can't grow past the limit and the rest
            // of the answer is left unread.
            if (matches.size() == max_search_matches) return matches;
        }
    }
    return matches;
}

Result<std::vector<MetadataMatch>> search_recordings(std::string_view title,
                                                     std::string_view artist,
                                                     const WebServiceSettings& services,
                                                     SearchPacing& pacing) {
    const std::string_view trimmed_title = trim_white_space(title);
    const std::string_view trimmed_artist = trim_white_space(artist);
    if (trimmed_title.empty() || !acceptable_search_text(trimmed_title) ||
        !acceptable_search_text(trimmed_artist)) {
        return fail(std::string(search_input_text));
    }
    const std::string query = recording_query(trimmed_title, trimmed_artist);

    // Taken only after the input checks, so refused input neither waits nor delays the next
    // search.
    auto guard = pacing.lock.lock();
    if (!guard) return fail(guard.error());
    pace_request(pacing);

    const std::string url = recording_search_url(services.musicbrainz_base, query);
    auto client = web_service_client(services);
    if (!client) return fail(client.error());
    auto response = client->get(url);
    if (!response) return fail(std::string(unreachable_text));

    const int status = response->status();
    // These two statuses ask the client to slow down or come back later, so they get their own
    // text before the general failure below.
    if (status == 429 || status == 503) return fail(std::string(busy_text));
    if (status < 200 || status > 299) {
        return fail("MusicBrainz couldn't complete this search (" + status_text(status) +
                    "). Try again later.");
    }
    auto body = read_capped_body(*response, max_search_body_bytes);
    if (!body) return fail(body.error());
    auto answer = json::parse(*body);
    if (!answer) return fail(std::string(unreadable_text));
    return parse_recording_search(*answer);
}

json::Json metadata_match_json(const MetadataMatch& match) {
    // Duration and version are added beside the detail members in one flat object. read_details
    // ignores members it doesn't know, so the object can come back as details without being
    // trimmed.
    json::Json out = details_json(match.details);
    out["duration"] = json::optional_number(match.duration);
    out["version"] = match.version ? json::Json(*match.version) : json::Json(nullptr);
    return out;
}

Result<json::Json> metadata_matches_reply(const std::vector<MetadataMatch>& matches) {
    json::Json list = json::Json::array();
    for (const MetadataMatch& match : matches) list.push_back(metadata_match_json(match));
    return list;
}

// The handle is unnamed because the search needs nothing from it; a command body has to accept
// one.
Result<std::vector<MetadataMatch>> search_metadata_task(const AppHandle&, const std::string& title,
                                                        const std::string& artist) {
    return search_recordings(title, artist);
}

}  // namespace quelby
