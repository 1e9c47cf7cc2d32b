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
        if (*player) snapshot.device = (*player)->device;
    }
    snapshot.tracks = std::move(*tracks);
    snapshot.paired = pairing->has_value();
    for (std::string_view name : media_tool_names) {
        if (tool_missing(app, name)) snapshot.tools.emplace_back(name);
    }
    snapshot.metadata = std::move(*metadata);
    return snapshot;
}

Result<json::Json> snapshot_reply(const Snapshot& snapshot) {
    json::Json tracks = json::Json::array();
    for (const Track& track : snapshot.tracks) tracks.push_back(track_json(track));
    json::Json out = json::Json::object();
    out["tracks"] = std::move(tracks);
    out["device"] = snapshot.device ? device_json(*snapshot.device) : json::Json(nullptr);
    out["paired"] = snapshot.paired;
    out["tools"] = snapshot.tools;
    out["metadata"] = music_details_json(snapshot.metadata);
    return out;
}

}  // namespace quelby
