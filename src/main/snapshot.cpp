/*
 * Gathers one view of the library, the paired player, the missing tools and the saved song
 * details, then writes it as JSON text. snapshot_task takes both locks before its first disk read
 * and holds them until it returns; the first step that fails ends the call with its error, so no
 * partial snapshot is answered. snapshot_reply works from the finished record alone and touches
 * neither locks nor disk.
 */
#include "main/snapshot.h"

#include "downloads/media_tools.h"
#include "player/pairing.h"
#include "runtime/locks.h"
#include "storage/app_data.h"

namespace quelby {

bool tool_missing(const AppHandle& app, std::string_view name) {
    auto folder = media_tools_dir(app);
    return !folder || !media_tool_path(*folder, name);
}

Result<Snapshot> snapshot_task(const AppHandle& app) {
    auto library_lock = app.get<LibraryAccess>().read();
    if (!library_lock) return fail(library_lock.error());
    auto device_lock = app.get<DeviceAccess>().read();
    if (!device_lock) return fail(device_lock.error());

    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    auto pairing = load_saved_pairing(*app_data);
    if (!pairing) return fail(pairing.error());
    auto metadata = load_music_details(*app_data);
    if (!metadata) return fail(metadata.error());
    auto library = resolve_library_folder(*app_data);
    if (!library) return fail(library.error());
    auto tracks = read_library_entries(*library);
    if (!tracks) return fail(tracks.error());

    Snapshot snapshot;
    if (*pairing) {
        // Volumes are only looked at when a player is paired.
        auto player = find_paired_player(**pairing);
        if (!player) return fail(player.error());
        // A paired player that isn't found is no error: device stays empty while paired is still
        // true, which tells "paired but absent" from "not paired".
        if (*player) snapshot.device = (*player)->device;
    }
    snapshot.tracks = std::move(*tracks);
    snapshot.paired = pairing->has_value();
    // The list names the tools that are missing, so an empty list means each was found.
    for (std::string_view name : media_tool_names) {
        if (tool_missing(app, name)) snapshot.tools.emplace_back(name);
    }
    snapshot.metadata = std::move(*metadata);
    return snapshot;
}

Result<std::string> snapshot_reply(const Snapshot& snapshot) {
    // A track's compact form is a hundred bytes or so beside its title.
    // Room that stays unused is never touched, so it costs no memory, while
    // growing would copy the whole reply once more.
    std::string out;
    // 256 bytes for the fixed parts and 256 for each track: 1,000 tracks reserve 256,256 bytes.
    // Longer content still fits, at the price of growing.
    out.reserve(256 + snapshot.tracks.size() * 256);
    out += R"({"tracks":[)";
    for (std::size_t i = 0; i < snapshot.tracks.size(); ++i) {
        // The comma goes before each element but the first, so an empty list comes out as [].
        if (i > 0) out += ',';
        if (auto written = append_track_reply(out, snapshot.tracks[i]); !written) {
            return fail(written.error());
        }
    }
    out += R"(],"device":)";
    if (auto written = json::append_compact(
            out, snapshot.device ? device_json(*snapshot.device) : json::Json(nullptr));
        !written) {
        return fail(written.error());
    }
    out += R"(,"paired":)";
    out += snapshot.paired ? "true" : "false";
    out += R"(,"tools":[)";
    for (std::size_t i = 0; i < snapshot.tools.size(); ++i) {
        if (i > 0) out += ',';
        if (auto written = json::append_string(out, snapshot.tools[i]); !written) {
            return fail(written.error());
        }
    }
    out += R"(],"metadata":)";
    if (auto written = json::append_compact(out, music_details_json(snapshot.metadata)); !written) {
        return fail(written.error());
    }
    out += '}';
    return out;
}

}  // namespace quelby
