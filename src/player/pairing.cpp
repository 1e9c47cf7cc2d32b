/*
 * Converts the paired player's record to and from JSON and loads it from its two places. Both
 * loaders read raw bytes and hand them to the same parser, but they treat trouble differently. The
 * saved copy reports a damaged file as an error, while the volume marker turns each failure into
 * no marker.
 */
#include "player/pairing.h"

#include <array>

#include "support/files.h"
#include "support/json_reader.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

const std::array<json::Field<Pairing>, 2> pairing_fields = {
    json::field("id", &Pairing::id),
    json::field("folder", &Pairing::folder),
};

}  // namespace

Result<Pairing> parse_pairing_json(std::string_view bytes) {
    return json::read_record_text<Pairing>(bytes, "struct Pairing", pairing_fields);
}

json::Json pairing_json(const Pairing& pairing) {
    json::Json out = json::Json::object();
    out["id"] = pairing.id;
    out["folder"] = pairing.folder;
    return out;
}

Result<std::optional<Pairing>> load_saved_pairing(const fs::path& app_data) {
    auto content = read_file_bytes(app_data / saved_pairing_name);
    if (!content) {
        // Only absence means that nothing was saved. Another read error has to surface, or the
        // caller would take an unreadable record for a missing one.
        if (content.error().missing()) return std::optional<Pairing>();
        return fail(content.error().text);
    }
    auto pairing = parse_pairing_json(*content);
    if (!pairing) return fail("Cannot read saved player: " + pairing.error());
    return std::optional<Pairing>(std::move(*pairing));
}

std::optional<Pairing> read_volume_marker(const fs::path& mount_point) {
    // The entry itself is judged: a link, a folder, a FIFO or a file beyond
    // the marker's size counts as no marker.
    auto content =
        read_file_bytes(mount_point / volume_marker_name, max_marker_bytes, Links::refuse);
    if (!content) return std::nullopt;
    auto pairing = parse_pairing_json(*content);
    if (!pairing) return std::nullopt;
    return std::move(*pairing);
}

}  // namespace quelby
