#pragma once
// The state the page polls: rebuilt from disk and the mounted volumes on
// every call, nothing kept between calls.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/music_details.h"
#include "player/lookup.h"
#include "runtime/app_handle.h"
#include "storage/library.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

struct Snapshot {
    std::vector<Track> tracks;
    std::optional<Device> device;
    bool paired = false;
    std::vector<std::string> tools;
    MusicDetailsMap metadata;
};

// True when the media tools folder can't be resolved or holds no regular
// file of that name.
bool tool_missing(const AppHandle& app, std::string_view name);

// The body of `snapshot`.
Result<Snapshot> snapshot_task(const AppHandle& app);

// The compact JSON text of the answer, written straight from the records:
// with a large library it is the largest reply there is.
Result<std::string> snapshot_reply(const Snapshot& snapshot);

}  // namespace quelby
