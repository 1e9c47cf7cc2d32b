/*
 * Checks how a player's pairing is parsed from JSON, loaded from device.json, written out again
 * and read from the marker on a volume. Parsing and loading answer an error text for bad content,
 * while the marker reader answers nothing for anything it can't use, so the same broken input is a
 * failure in one place and an empty answer in the other. Each test that needs files works in its
 * own temporary folder and puts the input there before calling the reader.
 */
#include "player/pairing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/odd_files.h"
#include "helpers/temp_dir.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const Pairing sample{"0f8fad5b-d9cb-469f-a165-70867728950e", "Music/Albums"};

TEST(ParsePairingJson, AcceptsBothFormsAndRefusesTheRest) {
    // The two adjacent literals join into one id. The keys come in the opposite order to the
    // fields, and the unknown key is passed over together with its nested value.
    EXPECT_EQ(parse_pairing_json(R"({"folder":"Music/Albums","id":"0f8fad5b-d9cb-469f-a165-)"
                                 R"(70867728950e","extra":[1,{"a":2}]})"),
              sample);
    EXPECT_EQ(parse_pairing_json(R"(["0f8fad5b-d9cb-469f-a165-70867728950e","Music/Albums"])"),
              sample);
    EXPECT_EQ(parse_pairing_json(" \t\r\n{\"id\":\"x\",\"folder\":\"\"}\n "), (Pairing{"x", ""}));
    // Escapes are decoded; any id text is taken as it is.
    EXPECT_EQ(parse_pairing_json(R"({"id":"not a uuid","folder":"A\u00e9\/B"})"),
              (Pairing{"not a uuid", "A\xc3\xa9/B"}));

    struct Refused {
        std::string text;
        std::string message_start;
    };
    // Key names are matched with their case, so "ID" counts as an unknown key and the text fails
    // for want of `id`.
    const std::vector<Refused> refused = {
        {"[]", "invalid length 0, expected struct Pairing with 2 elements"},
        {"[\"a\"]", "invalid length 1, expected struct Pairing with 2 elements"},
        {"[\"a\",\"b\",\"c\"]", "invalid length 3, expected struct Pairing with 2 elements"},
        {"{}", "missing field `id`"},
        {"{\"id\":\"a\"}", "missing field `folder`"},
        {"{\"id\":\"a\",\"folder\":\"b\"} word", "trailing characters"},
        {"{\"id\":\"a\",\"id\":\"b\",\"folder\":\"c\"}", "duplicate field `id`"},
        {"{\"ID\":\"a\",\"folder\":\"b\"}", "missing field `id`"},
        {"{\"id\":1,\"folder\":\"b\"}", "invalid type: integer `1`"},
        {"\"text\"", "invalid type: string \"text\", expected struct Pairing"},
        {"", "EOF"},
    };
    for (const auto& r : refused) {
        auto parsed = parse_pairing_json(r.text);
        ASSERT_FALSE(parsed) << r.text;
        EXPECT_NE(parsed.error().find(" at line "), std::string::npos) << parsed.error();
        EXPECT_NE(parsed.error().find(" column "), std::string::npos) << parsed.error();
        // The expected piece may stand anywhere in the error, so text put in front of it does no
        // harm.
        EXPECT_NE(parsed.error().find(r.message_start), std::string::npos)
            << r.text << " gave " << parsed.error();
    }
}

TEST(LoadSavedPairing, MissingFileMeansNoPairing) {
    TempDir dir;
    auto loaded = load_saved_pairing(dir.path());
    // A missing file is a success that holds an empty optional: the outer result tells of read
    // errors, the inner one whether a pairing was saved.
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->has_value());
}

TEST(LoadSavedPairing, ReadsTheFileAndLeavesABadOneAlone) {
    TempDir dir;
    const fs::path file = dir / "device.json";
    write_file(file, R"({"id":"abc","folder":""})");
    auto loaded = load_saved_pairing(dir.path());
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ(**loaded, (Pairing{"abc", ""}));

    for (const char* bad : {"[]", "{}", "{\"id\":\"a\"}", "{\"id\":\"a\",\"folder\":\"b\"} x"}) {
        write_file(file, bad);
        auto loaded = load_saved_pairing(dir.path());
        ASSERT_FALSE(loaded) << bad;
        EXPECT_TRUE(loaded.error().starts_with("Cannot read saved player: ")) << loaded.error();
        // Reading the file back shows that a refused one is neither rewritten nor deleted.
        EXPECT_EQ(read_file(file), bad);
    }
}

TEST(LoadSavedPairing, AFolderInThePlaceGivesTheSystemText) {
    TempDir dir;
    fs::create_directory(dir / "device.json");
    EXPECT_EQ(load_saved_pairing(dir.path()).error(), "Is a directory (os error 21)");
}

TEST(LoadSavedPairing, AFileThatIsNoOrdinaryFileFailsAtOnce) {
    for (const testing::OddFile kind : testing::all_odd_files) {
        SCOPED_TRACE(testing::odd_file_name(kind));
        TempDir dir;
        testing::make_odd_file(dir / "device.json", kind);
        // Reading something that is no ordinary file can block without end, so the load runs under
        // a time limit.
        const auto answer = testing::answer_within(testing::hang_limit, [&] {
            auto loaded = load_saved_pairing(dir.path());
            return loaded ? std::string("loaded") : loaded.error();
        });
        // Only the huge kind is refused for its size; the others are refused for what they are.
        EXPECT_EQ(answer, kind == testing::OddFile::huge ? "file too large" : "not a regular file");
    }
}

TEST(PairingJson, WritesIdThenFolder) {
    EXPECT_EQ(json::write_pretty(pairing_json(Pairing{"i", ""})).value(),
              "{\n  \"id\": \"i\",\n  \"folder\": \"\"\n}");
}

TEST(ReadVolumeMarker, IsLenient) {
    TempDir dir;
    const fs::path marker = dir / ".quelby-device.json";
    EXPECT_EQ(read_volume_marker(dir.path()), std::nullopt);

    const std::string valid = R"({"id":"abc","folder":"Music"})";
    // Blanks after the object keep the JSON valid, so only the size changes: 4096 bytes in all are
    // still accepted, and one more below is not.
    write_file(marker, valid + std::string(4096 - valid.size(), ' '));
    EXPECT_EQ(read_volume_marker(dir.path()), (Pairing{"abc", "Music"}));

    write_file(marker, valid + std::string(4097 - valid.size(), ' '));
    EXPECT_EQ(read_volume_marker(dir.path()), std::nullopt);

    write_file(marker, "{not json");
    EXPECT_EQ(read_volume_marker(dir.path()), std::nullopt);

    fs::remove(marker);
    write_file(dir / "real.json", valid);
    // The link leads to a valid marker, so the empty answer can only come from refusing the link
    // itself.
    fs::create_symlink(dir / "real.json", marker);
    EXPECT_EQ(read_volume_marker(dir.path()), std::nullopt);

    fs::remove(marker);
    fs::create_directory(marker);
    EXPECT_EQ(read_volume_marker(dir.path()), std::nullopt);

    for (const testing::OddFile kind : testing::all_odd_files) {
        SCOPED_TRACE(testing::odd_file_name(kind));
        // The first pass removes the empty folder made above, later ones the odd file of the pass
        // before.
        fs::remove(marker);
        testing::make_odd_file(marker, kind);
        EXPECT_EQ(testing::answer_within(
                      testing::hang_limit,
                      [&] { return read_volume_marker(dir.path()) ? "marker" : "nothing"; }),
                  "nothing");
    }
}

}  // namespace
}  // namespace quelby
