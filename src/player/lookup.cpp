/*
 * Links a saved pairing to the volume that carries it now. A volume counts when its marker equals
 * the pairing, and the folder named in the pairing must then resolve to a directory inside that
 * volume. The searches have three outcomes that callers must keep apart: a failure, an empty
 * optional when no player is connected, and the player found.
 */
#include "player/lookup.h"

#include <sys/stat.h>

#include <system_error>

#include "support/paths.h"
#include "support/system_error.h"

namespace quelby {

namespace fs = std::filesystem;

Result<fs::path> resolve_music_folder(const fs::path& mount_point, std::string_view folder) {
    const fs::path relative{std::string(folder)};
    for (const std::string& part : path_components(relative)) {
        // A "/" part comes from an absolute path, and appending one with `/=` would throw away the
        // mount point in front of it.
        if (part == "/" || part == "." || part == ".." || contains_nul(part)) {
            return fail("Invalid music-folder path on player.");
        }
    }
    std::error_code error;
    const fs::path mount = fs::canonical(mount_point, error);
    if (error) return fail(system_error_text(error));

    fs::path joined = mount;
    for (const std::string& part : path_components(relative)) joined /= part;
    const fs::path music = fs::canonical(joined, error);
    if (error) return fail("The player's music folder is missing.");

    struct stat info {};
    const bool is_folder = stat(music.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    // Checking the parts can't reveal links. If `Music` on the card links to `/home/me`, the
    // canonical path is `/home/me`, which lies outside the mount and is refused here.
    if (!path_inside(music, mount) || !is_folder) {
        return fail("Music folder must stay on the selected drive.");
    }
    return music;
}

bool volume_matches_pairing(const fs::path& mount_point, const Pairing& pairing) {
    const auto marker = read_volume_marker(mount_point);
    // Without a marker to compare, the answer is false and not an error, so one such volume
    // doesn't stop the search through the others.
    return marker && *marker == pairing;
}

Result<std::optional<ConnectedDevice>> find_paired_player(const Pairing& pairing,
                                                          const std::vector<Volume>& volumes) {
    std::vector<ConnectedDevice> found;
    for (const Volume& volume : volumes) {
        if (!volume_matches_pairing(volume.mount_point, pairing)) continue;
        auto music = resolve_music_folder(volume.mount_point, pairing.folder);
        // A matching volume whose folder doesn't resolve ends the whole search with an error; it
        // is not passed over as if the player were absent.
        if (!music) return fail(music.error());
        found.push_back(ConnectedDevice{
            volume.mount_point,
            Device{pairing.id, lossy_utf8(volume.name), lossy_path_text(*music),
                   volume.available_bytes, volume.total_bytes},
        });
    }
    if (found.empty()) return std::optional<ConnectedDevice>();
    // Can be judged only after all volumes have been looked at, which is why the loop doesn't stop
    // at its first match.
    if (found.size() > 1) return fail(std::string(duplicate_identity_text));
    return std::optional<ConnectedDevice>(std::move(found.front()));
}

Result<std::optional<ConnectedDevice>> find_paired_player(const Pairing& pairing) {
    return find_paired_player(pairing, list_volumes());
}

Result<std::optional<fs::path>> paired_player_mount(const std::optional<Pairing>& pairing) {
    // Having no pairing is a normal state, answered without listing the volumes.
    if (!pairing) return std::optional<fs::path>();
    auto player = find_paired_player(*pairing);
    if (!player) return fail(player.error());
    if (!*player) return std::optional<fs::path>();
    return std::optional<fs::path>((*player)->mount);
}

std::optional<Volume> deepest_mount_for_folder(const fs::path& folder,
                                               const std::vector<Volume>& volumes) {
    const Volume* best = nullptr;
    std::size_t best_depth = 0;
    for (const Volume& volume : volumes) {
        if (!path_inside(folder, volume.mount_point)) continue;
        const std::size_t depth = path_components(volume.mount_point).size();
        // For `/media/card/Music` both `/` and `/media/card` qualify, and the second wins with
        // more components. Using `>=` lets a later volume of equal depth replace an earlier one.
        if (best == nullptr || depth >= best_depth) {
            best = &volume;
            best_depth = depth;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

json::Json device_json(const Device& device) {
    json::Json out = json::Json::object();
    out["id"] = device.id;
    out["name"] = device.name;
    out["folder"] = device.folder;
    out["free"] = device.free;
    out["total"] = device.total;
    return out;
}

std::string serialize_device(const Device& device) {
    // Only valid UTF-8 text and integers: writing can't fail.
    return json::write_compact(device_json(device)).value();
}

}  // namespace quelby
