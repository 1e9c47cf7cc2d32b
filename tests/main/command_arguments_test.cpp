// Every command with arguments, called through the dispatcher with a key
// missing, a value of the wrong type or a bytes payload: the call fails with
// the text naming the key and the command, and the body never runs.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "helpers/commands.h"
#include "helpers/temp_dir.h"
#include "main/dispatcher.h"

namespace quelby {
namespace {

// Checks that bad arguments are refused with an exact message and leave nothing on disk. Each case
// pairs a command and its payload with the key and reason expected in the reply; the fixture sets
// up an application of its own for it, and one test body sends the call and compares the text. The
// two small functions build the reasons that recur from command to command, while the reasons
// about wrong types are written out in the table.
struct ArgumentCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    std::string label;
    std::string command;
    // When set, this is JSON text. "{}" is an object without keys and leads to the missing-key
    // reason, while nothing leads to the bytes-payload reason.
    std::optional<std::string> args;  // nothing: a bytes payload
    // The one key the message blames, even where the payload has several faults.
    std::string key;
    // The text after the command's name and colon, compared in full, backticks and quotes
    // included.
    std::string reason;
};

// gtest builds a new fixture for every case, so a folder made in one can't upset the check for an
// empty home in another.
class CommandArguments : public ::testing::TestWithParam<ArgumentCase>, protected testing::TestApp {
  protected:
    // Only the path is set. The folder itself isn't made, because the test expects home to have no
    // entries at all.
    CommandArguments() { app.resource_dir = home.path() / "resources"; }
};

// For `pair_device` with folder 1, the whole text is: invalid args `folder` for command
// `pair_device`: invalid type: integer `1`, expected a string.
TEST_P(CommandArguments, FailBeforeTheBodyRuns) {
    const ArgumentCase& c = GetParam();
    auto reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text,
              "invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reason);
    // A body would have made the application-data folder.
    EXPECT_TRUE(testing::list_names(home.path()).empty());
}

// The command appears here without backticks, and so twice in the full message: once in the prefix
// that the test adds and once in this reason.
std::string missing(const std::string& command, const std::string& key) {
    return "command " + command + " missing required key " + key;
}

// A bytes payload has no keys to look up, so the cases expect the command's first key to be
// blamed, such as `title` for `search_metadata`.
std::string bytes(const std::string& command, const std::string& key) {
    return "command " + command + " expected a value for key " + key +
           " but the IPC call used a bytes payload";
}

// A fragment without braces, so that a case can close the object right after it or add
// `moveMusic`. It has to be a valid value: the cases using it expect the blame to fall on
// `moveMusic`, which they wouldn't get if `preferences` were refused first.
const std::string preferences = R"("preferences": [192, "/m", true])";

// A new command with arguments needs its cases added here by hand. With several keys absent the
// first is blamed: "{}" gives `preferences`, not `moveMusic`. Key names must match exactly, so
// "Folder" and "device_id" count as missing. A wrong element is reported under the list's key with
// the element's own type: 5 among the ids gives "expected a string", while a text in place of the
// list gives "expected a sequence".
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CommandArguments,
    ::testing::Values(
        ArgumentCase{"savePreferencesBothMissing", "save_preferences", "{}", "preferences",
                     missing("save_preferences", "preferences")},
        ArgumentCase{"savePreferencesFlagMissing", "save_preferences", "{" + preferences + "}",
                     "moveMusic", missing("save_preferences", "moveMusic")},
        ArgumentCase{"savePreferencesFlagAsText", "save_preferences",
                     "{" + preferences + R"(, "moveMusic": "true"})", "moveMusic",
                     "invalid type: string \"true\", expected a boolean"},
        ArgumentCase{"savePreferencesBytes", "save_preferences", std::nullopt, "preferences",
                     bytes("save_preferences", "preferences")},

        ArgumentCase{"pairDeviceMissing", "pair_device", R"({"Folder": "/x"})", "folder",
                     missing("pair_device", "folder")},
        ArgumentCase{"pairDeviceNumber", "pair_device", R"({"folder": 1})", "folder",
                     "invalid type: integer `1`, expected a string"},
        ArgumentCase{"pairDeviceBytes", "pair_device", std::nullopt, "folder",
                     bytes("pair_device", "folder")},

        ArgumentCase{"deviceLibraryMissing", "device_library", R"({"device_id": "x"})", "deviceId",
                     missing("device_library", "deviceId")},
        ArgumentCase{"deviceLibraryNull", "device_library", R"({"deviceId": null})", "deviceId",
                     "invalid type: null, expected a string"},
        ArgumentCase{"deviceLibraryBytes", "device_library", std::nullopt, "deviceId",
                     bytes("device_library", "deviceId")},

        ArgumentCase{"transferTracksMissing", "transfer_tracks", "{}", "ids",
                     missing("transfer_tracks", "ids")},
        ArgumentCase{"transferTracksNumberAmongTexts", "transfer_tracks",
                     R"({"ids": ["dQw4w9WgXcQ", 5]})", "ids",
                     "invalid type: integer `5`, expected a string"},
        ArgumentCase{"transferTracksText", "transfer_tracks", R"({"ids": "dQw4w9WgXcQ"})", "ids",
                     "invalid type: string \"dQw4w9WgXcQ\", expected a sequence"},
        ArgumentCase{"transferTracksBytes", "transfer_tracks", std::nullopt, "ids",
                     bytes("transfer_tracks", "ids")},

        ArgumentCase{"ejectDeviceMissing", "eject_device", "{}", "deviceId",
                     missing("eject_device", "deviceId")},
        ArgumentCase{"ejectDeviceBoolean", "eject_device", R"({"deviceId": true})", "deviceId",
                     "invalid type: boolean `true`, expected a string"},
        ArgumentCase{"ejectDeviceBytes", "eject_device", std::nullopt, "deviceId",
                     bytes("eject_device", "deviceId")},

        ArgumentCase{"inspectUrlMissing", "inspect_url", "{}", "url",
                     missing("inspect_url", "url")},
        ArgumentCase{"inspectUrlNull", "inspect_url", R"({"url": null})", "url",
                     "invalid type: null, expected a string"},
        ArgumentCase{"inspectUrlBytes", "inspect_url", std::nullopt, "url",
                     bytes("inspect_url", "url")},

        ArgumentCase{"downloadTrackMissing", "download_track", "{}", "candidate",
                     missing("download_track", "candidate")},
        ArgumentCase{"downloadTrackText", "download_track", R"({"candidate": "dQw4w9WgXcQ"})",
                     "candidate",
                     "invalid type: string \"dQw4w9WgXcQ\", expected struct Candidate"},
        ArgumentCase{"downloadTrackBytes", "download_track", std::nullopt, "candidate",
                     bytes("download_track", "candidate")},

        ArgumentCase{"searchMetadataBothMissing", "search_metadata", "{}", "title",
                     missing("search_metadata", "title")},
        ArgumentCase{"searchMetadataArtistMissing", "search_metadata", R"({"title": "Song"})",
                     "artist", missing("search_metadata", "artist")},
        ArgumentCase{"searchMetadataFloat", "search_metadata",
                     R"({"title": 1.5, "artist": "Band"})", "title",
                     "invalid type: floating point `1.5`, expected a string"},
        ArgumentCase{"searchMetadataBytes", "search_metadata", std::nullopt, "title",
                     bytes("search_metadata", "title")},

        ArgumentCase{"coverArtMissing", "cover_art", R"({"release_id": "x"})", "releaseId",
                     missing("cover_art", "releaseId")},
        ArgumentCase{"coverArtList", "cover_art", R"({"releaseId": []})", "releaseId",
                     "invalid type: sequence, expected a string"},
        ArgumentCase{"coverArtBytes", "cover_art", std::nullopt, "releaseId",
                     bytes("cover_art", "releaseId")},

        ArgumentCase{"saveMetadataMissing", "save_metadata", R"({"details": null})", "key",
                     missing("save_metadata", "key")},
        ArgumentCase{"saveMetadataKeyAsObject", "save_metadata", R"({"key": {}})", "key",
                     "invalid type: map, expected a string"},
        ArgumentCase{"saveMetadataDetailsAsText", "save_metadata",
                     R"({"key": "library:dQw4w9WgXcQ", "details": "x"})", "details",
                     "invalid type: string \"x\", expected struct Details"},
        ArgumentCase{"saveMetadataBytes", "save_metadata", std::nullopt, "key",
                     bytes("save_metadata", "key")}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace quelby
