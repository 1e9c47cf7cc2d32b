/*
 * Reads, checks and saves the map of song details and converts it to and from JSON. A save checks
 * its input, then takes the lock, loads the file, changes one entry and writes the whole map back.
 * Loading is all or nothing: one bad record fails it, and because a save starts with a load, a
 * file that can't be read is left as it was. The member names in details_fields and details_json
 * have to agree, or a written file could not be read again.
 */
#include "metadata/music_details.h"

#include <array>
#include <cerrno>
#include <span>

#include "storage/app_data.h"
#include "support/files.h"
#include "support/system_error.h"
#include "support/unicode.h"
#include "support/uuid.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_key_bytes = 4096;
// Counted in bytes, not characters: 1,000 ASCII letters fit, but only 500 letters that take two
// bytes each in UTF-8.
constexpr std::size_t max_text_bytes = 1000;

// Capturing a pointer to member lets one function serve each required string. The closing false
// marks the member as one that can't be left out; optional_text passes true.
json::Field<Details> required_text(std::string_view name, std::string Details::*member) {
    return json::Field<Details>{
        name,
        [member](const json::Decoder& d, const json::Value& v, Details& record) {
            return json::decode(d, v, record.*member);
        },
        false};
}

json::Field<Details> optional_text(std::string_view name,
                                   std::optional<std::string> Details::*member) {
    return json::Field<Details>{
        name,
        [member](const json::Decoder& d, const json::Value& v, Details& record) -> Status {
            // A null gives the same empty optional as a member that is left out.
            if (v.kind == json::Value::Kind::Null) {
                record.*member = std::nullopt;
                return {};
            }
            std::string text;
            if (auto status = json::decode(d, v, text); !status) return status;
            record.*member = std::move(text);
            return {};
        },
        true};
}

// The order is part of the format: a record may also be an array, read by position, so moving an
// entry would change what such arrays mean. The table is built once, on first use.
const std::array<json::Field<Details>, 7>& details_fields() {
    static const std::array<json::Field<Details>, 7> fields{
        required_text("title", &Details::title),
        required_text("artist", &Details::artist),
        optional_text("album", &Details::album),
        optional_text("album_artist", &Details::album_artist),
        optional_text("year", &Details::year),
        required_text("recording_id", &Details::recording_id),
        optional_text("release_id", &Details::release_id),
    };
    return fields;
}

json::Json optional_text_json(const std::optional<std::string>& text) {
    return text ? json::Json(*text) : json::Json(nullptr);
}

bool is_acceptable_text(std::string_view text) {
    return text.size() <= max_text_bytes && !has_control_character(text);
}

bool is_acceptable_required_text(std::string_view text) {
    return is_acceptable_text(text) && !is_blank(text);
}

// Blank text passes here but not as a required text: an album of "" is accepted, a title of "" is
// not.
bool is_acceptable_optional_text(const std::optional<std::string>& text) {
    return !text || is_acceptable_text(*text);
}

}  // namespace

Result<Details> read_details(const json::Decoder& decoder, const json::Value& value) {
    const auto& fields = details_fields();
    // In the file no member may stand twice, not even one that is skipped.
    return json::read_record<Details>(decoder, value, "struct Details",
                                      std::span<const json::Field<Details>>(fields),
                                      json::Repeats::all_refused);
}

// decode_argument finds this overload by argument-dependent lookup, because Details belongs to
// this namespace. On failure out keeps its old value.
Status decode(const json::Decoder& decoder, const json::Value& value, Details& out) {
    auto details = read_details(decoder, value);
    if (!details) return fail(details.error());
    out = std::move(*details);
    return {};
}

// Absent optional texts are written as null, not left out, so each written record has all seven
// members, and reading turns null back into absent.
json::Json details_json(const Details& details) {
    json::Json out = json::Json::object();
    out["title"] = details.title;
    out["artist"] = details.artist;
    out["album"] = optional_text_json(details.album);
    out["album_artist"] = optional_text_json(details.album_artist);
    out["year"] = optional_text_json(details.year);
    out["recording_id"] = details.recording_id;
    out["release_id"] = optional_text_json(details.release_id);
    return out;
}

json::Json music_details_json(const MusicDetailsMap& map) {
    json::Json out = json::Json::object();
    for (const auto& [key, details] : map) out[key] = details_json(details);
    return out;
}

// Can't fail itself; it returns a Result because that is the form of writer a command takes.
Result<json::Json> music_details_reply(const MusicDetailsMap& map) {
    return music_details_json(map);
}

// Checks only the form of the key, not whether such a track exists. The length limit is inclusive:
// 4,096 bytes pass, 4,097 don't.
bool is_valid_music_key(std::string_view key) {
    if (key.size() > max_key_bytes) return false;
    if (!key.starts_with("library:") && !key.starts_with("player:")) return false;
    return !has_control_character(key);
}

bool is_hyphenated_uuid(std::string_view text) {
    // 36 is 32 digits plus four hyphens, so the length test rules out other spellings of a UUID,
    // such as the 32 digits alone.
    return text.size() == 36 && parse_uuid(text).has_value();
}

// A release_id may be absent, but one that is given must be well formed; recording_id is required.
// Search results pass through this same check, so a stricter rule here also shortens the list of
// matches.
Status validate_music_details(const Details& details) {
    const bool valid =
        is_acceptable_required_text(details.title) && is_acceptable_required_text(details.artist) &&
        is_acceptable_optional_text(details.album) &&
        is_acceptable_optional_text(details.album_artist) &&
        is_acceptable_optional_text(details.year) && is_hyphenated_uuid(details.recording_id) &&
        (!details.release_id || is_hyphenated_uuid(*details.release_id));
    if (!valid) return fail(std::string(invalid_music_details_text));
    return {};
}

Result<MusicDetailsMap> load_music_details(const fs::path& app_data) {
    auto bytes = read_file_bytes(app_data / music_details_file_name);
    if (!bytes) {
        // Only a missing file counts as an empty map. If other read errors did too, the next save
        // would replace the user's file with a single entry.
        if (bytes.error().missing()) return MusicDetailsMap{};
        return fail(bytes.error().text);
    }
    auto value = json::parse(*bytes);
    if (!value || value->kind != json::Value::Kind::Object) {
        return fail(std::string(unreadable_music_details_text));
    }
    const json::Decoder decoder(json::Decoder::Source::File);
    MusicDetailsMap map;
    for (const json::Member& member : value->members) {
        auto details = read_details(decoder, member.value);
        if (!details) return fail(std::string(unreadable_music_details_text));
        // A key that stands twice in the file keeps its last record, whereas a member repeated
        // inside a record makes the load fail.
        map.insert_or_assign(member.key, std::move(*details));
    }
    return map;
}

WaitingLock& song_details_lock() {
    static WaitingLock lock;
    return lock;
}

Result<MusicDetailsMap> save_music_details(const fs::path& app_data, std::string_view key,
                                           const std::optional<Details>& details,
                                           WaitingLock& lock) {
    if (!is_valid_music_key(key)) return fail(std::string(invalid_music_key_text));
    if (details) {
        if (auto valid = validate_music_details(*details); !valid) return fail(valid.error());
    }
    // The checks above need no file, so bad input is answered without waiting for another save.
    // The guard stays until the function returns, past the write below.
    auto guard = lock.lock();
    if (!guard) return fail(guard.error());
    auto map = load_music_details(app_data);
    if (!map) return fail(map.error());
    if (details) {
        map->insert_or_assign(std::string(key), *details);
    } else {
        // Removing a key that has no entry is no error; the file is still rewritten and the
        // unchanged map answered.
        map->erase(std::string(key));
    }
    if (auto written =
            write_json_atomic(app_data / music_details_file_name, music_details_json(*map));
        !written) {
        return fail(written.error());
    }
    return map;
}

Result<MusicDetailsMap> save_metadata_task(const AppHandle& app, const std::string& key,
                                           const std::optional<Details>& details) {
    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    return save_music_details(*app_data, key, details);
}

}  // namespace quelby
