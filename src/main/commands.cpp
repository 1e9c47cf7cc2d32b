// The table of commands the page can call, with the keys of their arguments
// in the order they are decoded.

#include <vector>

#include "downloads/download.h"
#include "downloads/links.h"
#include "main/dispatcher.h"
#include "main/snapshot.h"
#include "metadata/artwork.h"
#include "metadata/music_details.h"
#include "metadata/search.h"
#include "player/device_library.h"
#include "player/eject.h"
#include "player/pair_device.h"
#include "player/transfer.h"
#include "settings/save_preferences.h"
#include "storage/preferences.h"

namespace quelby {

// Each row ties a name to a task, the keys of its arguments and the function that turns its result
// into the reply. Keys follow the task's parameters, so inspect_url_task's `url` comes from "url",
// and a reply function takes what its task yields, as inspect_url_reply takes the candidates.
// dispatch_command stops at the first matching name, so a second row with the same name would not
// be reached.
std::span<const CommandSpec> command_table() {
    // Built once, on the first call, and not changed afterwards. The returned span and the row
    // pointer that dispatch_command carries into its spawned task both point into this vector, so
    // it must neither be rebuilt per call nor grow.
    static const std::vector<CommandSpec> table = {
        blocking_command("snapshot", &snapshot_task, {}, &snapshot_reply),
        blocking_command("get_preferences", &get_preferences, {}, &preferences_view_json),
        blocking_command("save_preferences", &save_preferences, {"preferences", "moveMusic"},
                         &save_preferences_result_json),
        task_command("pair_device", &pair_device_task, {"folder"}, &pair_device_reply),
        blocking_command("device_library", &device_library_task, {"deviceId"},
                         &device_library_reply),
        blocking_command("transfer_tracks", &transfer_tracks_task, {"ids"}, &transfer_tracks_reply),
        blocking_command("eject_device", &eject_device_task, {"deviceId"}, &eject_device_reply),
        blocking_command("inspect_url", &inspect_url_task, {"url"}, &inspect_url_reply),
        blocking_command("download_track", &download_track_task, {"candidate"},
                         &download_track_reply),
        blocking_command("search_metadata", &search_metadata_task, {"title", "artist"},
                         &metadata_matches_reply),
        blocking_command("cover_art", &cover_art_task, {"releaseId"}, &cover_art_reply),
        blocking_command("save_metadata", &save_metadata_task, {"key", "details"},
                         &music_details_reply),
    };
    return table;
}

}  // namespace quelby
