/*
 * Checks how a call travels from its name and JSON arguments to one single reply. The Dispatch
 * fixture sends requests through `dispatch_command`, which either takes a request and answers
 * through its callback or refuses it and leaves the callback in place. The ArgumentErrors and
 * DispatchArguments tests go one level lower and call the decoder directly, pinning the exact
 * error texts. The last test starts command entries by hand to see what the caller gets when a
 * body throws. Since answers may come from another thread, the tests wait on a promise and then a
 * little longer to catch a second answer.
 */
#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "helpers/commands.h"
#include "helpers/temp_dir.h"
#include "metadata/music_details.h"
#include "runtime/locks.h"
#include "storage/preferences.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;

// Sends one call through the dispatcher and waits for its answer, checking
// that the answer arrives exactly once.
class Dispatch : public ::testing::Test, protected testing::TestApp {
  protected:
    Dispatch() { app.resource_dir = home.path() / "resources"; }

    // Hides the `call` of TestApp, which the other command tests use. This one returns nothing
    // when the dispatcher refuses the name, and it counts the answers.
    std::optional<shell::InvokeReply> call(const std::string& name,
                                           std::optional<std::string> args) {
        // Counter and promise are shared with the callback, so an answer that arrives after this
        // function has returned still finds them alive.
        auto answers = std::make_shared<std::atomic<int>>(0);
        auto promise = std::make_shared<std::promise<shell::InvokeReply>>();
        shell::InvokeRequest request{name, std::move(args),
                                     [answers, promise](shell::InvokeReply reply) {
                                         // Only the first answer sets the promise, because a
                                         // second `set_value` would throw inside the dispatcher's
                                         // thread. Further answers just raise the count checked
                                         // below.
                                         if (++*answers == 1) promise->set_value(std::move(reply));
                                     }};
        // On a refusal the callback must still be in `request`, so that the caller can answer the
        // request some other way.
        if (!dispatch_command(request, app)) {
            EXPECT_TRUE(request.respond) << "a refused request must be given back whole";
            return std::nullopt;
        }
        // Blocks without a time limit: a command that takes the request but does not answer hangs
        // the test instead of failing it.
        auto reply = promise->get_future().get();
        // Leaves time for a wrong second answer. One that came later than this would go unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(answers->load(), 1);
        return reply;
    }
};

TEST_F(Dispatch, NamesMatchExactlyWithCase) {
    // Wrong case, a trailing space, the empty name and an unknown name are all refused: names are
    // neither trimmed nor folded.
    for (const char* name :
         {"Snapshot", "snapshot ", "get_Preferences", "get_preferences ", "", "unknown"}) {
        EXPECT_FALSE(call(name, "{}").has_value()) << name;
    }
}

TEST_F(Dispatch, GetPreferencesAnswersTheViewAsCompactJson) {
    // The unknown key is ignored, and with no preferences file the defaults are answered.
    auto reply = call("get_preferences", R"({"unused": 1})");
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->ok) << reply->text;
    const std::string library = (home / "com.quelby.desktop/library").string();
    EXPECT_EQ(reply->text, R"({"audio_quality":192,"library_folder":")" + library +
                               R"(","auto_dismiss":true,"default_library_folder":")" + library +
                               "\"}");
}

TEST_F(Dispatch, BodyFailuresReachThePageUnchanged) {
    fs::create_directories(home / "com.quelby.desktop");
    // The file holds the record as a list in field order: quality, folder, auto-dismiss. This
    // first call succeeds with 128, which shows the list form is readable, so the failure below is
    // due to the value 100 alone.
    testing::write_file(home / "com.quelby.desktop/preferences.json", "[128, \"/m\", true]");
    auto reply = call("get_preferences", "{}");
    ASSERT_TRUE(reply && reply->ok);
    testing::write_file(home / "com.quelby.desktop/preferences.json", "[100, \"/m\", true]");
    reply =
        call("get_preferences", std::nullopt);  // a command without keys ignores a bytes payload
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->text, "Choose 128, 192, or 320 kbps for download quality.");
}

// A row for the decoder: the arguments as JSON text and the full error message expected for them.
struct ArgumentCase {
    std::string name;
    std::optional<std::string> args;  // nothing: a bytes payload
    std::string message;
};

class ArgumentErrors : public ::testing::TestWithParam<ArgumentCase> {};

// The decoder is the same for every command; a command with a record, a
// flag, a text and a list of texts exercises every kind of key.
TEST_P(ArgumentErrors, NameTheKeyTheCommandAndTheReason) {
    std::optional<json::Value> args;
    if (GetParam().args) args = json::parse(*GetParam().args).value();
    // The call only points at the parsed value, so `args` must outlive the decoding. A null
    // pointer stands for a bytes payload.
    const CommandCall call{"save_preferences", args ? &*args : nullptr};
    // Types and keys are paired by position: `Preferences` with `preferences`, `bool` with
    // `moveMusic`, and so on. The command name serves only for the messages; `url` and `ids` are
    // added here to cover texts and lists. Decoding reports the first bad key in this order, so
    // `{}` lacks all four and yet names `preferences`.
    auto decoded = decode_arguments<Preferences, bool, std::string, std::vector<std::string>>(
        call, {"preferences", "moveMusic", "url", "ids"}, std::make_index_sequence<4>{});
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), GetParam().message);
}

// A good first argument, without the outer braces, for the rows that test a later key.
const std::string prefs = R"("preferences": [192, "/m", true])";

// Each row is valid up to the key it tests, since an earlier error would hide the later one.
// Within a record, a wrong type is reported ahead of missing fields: `recordTyped` lacks two
// fields but complains about "high". In `range`, 70000 is a proper integer but exceeds 65535, the
// largest u16, so it is an invalid value rather than an invalid type.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ArgumentErrors,
    ::testing::Values(
        ArgumentCase{"bothMissing", "{}",
                     "invalid args `preferences` for command `save_preferences`: command "
                     "save_preferences missing required key preferences"},
        ArgumentCase{"flagMissing", "{" + prefs + "}",
                     "invalid args `moveMusic` for command `save_preferences`: command "
                     "save_preferences missing required key moveMusic"},
        ArgumentCase{"caseMatters", "{" + prefs + R"(, "movemusic": true})",
                     "invalid args `moveMusic` for command `save_preferences`: command "
                     "save_preferences missing required key moveMusic"},
        ArgumentCase{
            "flagAsText", "{" + prefs + R"(, "moveMusic": "yes"})",
            "invalid args `moveMusic` for command `save_preferences`: invalid type: string "
            "\"yes\", expected a boolean"},
        ArgumentCase{"nullText", "{" + prefs + R"(, "moveMusic": true, "url": null})",
                     "invalid args `url` for command `save_preferences`: invalid type: null, "
                     "expected a string"},
        ArgumentCase{
            "numberInList", "{" + prefs + R"(, "moveMusic": true, "url": "u", "ids": ["a", 5]})",
            "invalid args `ids` for command `save_preferences`: invalid type: integer `5`, "
            "expected a string"},
        ArgumentCase{
            "listAsText", "{" + prefs + R"(, "moveMusic": true, "url": "u", "ids": "a"})",
            "invalid args `ids` for command `save_preferences`: invalid type: string \"a\", "
            "expected a sequence"},
        ArgumentCase{"recordField",
                     R"({"preferences": {"audio_quality": 192, "library_folder": "/m"}})",
                     "invalid args `preferences` for command `save_preferences`: missing field "
                     "`auto_dismiss`"},
        ArgumentCase{"recordTyped", R"({"preferences": {"audio_quality": "high"}})",
                     "invalid args `preferences` for command `save_preferences`: invalid type: "
                     "string \"high\", expected u16"},
        ArgumentCase{"recordLength", R"({"preferences": [192, "/m"]})",
                     "invalid args `preferences` for command `save_preferences`: invalid length 2, "
                     "expected struct Preferences with 3 elements"},
        ArgumentCase{"recordKind", R"({"preferences": true})",
                     "invalid args `preferences` for command `save_preferences`: invalid type: "
                     "boolean `true`, expected struct Preferences"},
        ArgumentCase{"range", R"({"preferences": [70000, "/m", true]})",
                     "invalid args `preferences` for command `save_preferences`: invalid value: "
                     "integer `70000`, expected u16"},
        ArgumentCase{
            "bytes", std::nullopt,
            "invalid args `preferences` for command `save_preferences`: command "
            "save_preferences expected a value for key preferences but the IPC call used a "
            "bytes payload"}),
    [](const auto& info) { return info.param.name; });

TEST(DispatchArguments, OptionalRecordsMayBeAbsentOrNull) {
    // An absent key and an explicit null both decode to an empty optional, where a plain text
    // reports an error for either.
    for (const char* text : {"{}", R"({"details": null})"}) {
        auto args = json::parse(text).value();
        const CommandCall call{"save_metadata", &args};
        auto decoded = decode_argument<std::optional<Details>>(call, "details");
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_FALSE(decoded->has_value());
    }
    // The inner nulls empty single fields and do not make the whole record absent.
    auto given = json::parse(R"({"details": ["T", "A", null, null, null, "r", null]})").value();
    auto present =
        decode_argument<std::optional<Details>>(CommandCall{"save_metadata", &given}, "details");
    ASSERT_TRUE(present.has_value()) << present.error();
    ASSERT_TRUE(present->has_value());
    EXPECT_EQ(**present,
              (Details{"T", "A", std::nullopt, std::nullopt, std::nullopt, "r", std::nullopt}));

    // Optional covers only absent and null; a value of the wrong kind is still an error.
    auto args = json::parse(R"({"details": "x"})").value();
    auto decoded =
        decode_argument<std::optional<Details>>(CommandCall{"save_metadata", &args}, "details");
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(),
              "invalid args `details` for command `save_metadata`: invalid type: string \"x\", "
              "expected struct Details");
}

// A body that fails by exception instead of returning an error Result.
Result<int> always_throws(const AppHandle&) {
    throw std::out_of_range("index 3 out of range");
}
// Needed to build the entries, but not reached, since the body yields no value to write.
Result<json::Json> int_json(const int& value) {
    return json::Json(value);
}

TEST_F(Dispatch, ABodyThatEndsAbnormallyAnswersThePanicTextOnce) {
    // Both ways of making a command must turn an exception into the same kind of reply. They are
    // started directly, without passing through `dispatch_command`.
    for (const auto& entry : {blocking_command("crash", &always_throws, {}, &int_json),
                              task_command("crash", &always_throws, {}, &int_json)}) {
        auto args = json::parse("{}").value();
        std::promise<shell::InvokeReply> answer;
        std::atomic<int> answers{0};
        // Captures the loop's locals by reference, so the reply must arrive before this round
        // ends; the `get` below waits for it.
        entry.start(CommandCall{"crash", &args}, app, [&](shell::InvokeReply reply) {
            if (++answers == 1) answer.set_value(std::move(reply));
        });
        auto reply = answer.get_future().get();
        EXPECT_FALSE(reply.ok);
        // Only the beginning and the end are compared; the part that identifies the task is left
        // open.
        EXPECT_TRUE(reply.text.starts_with("task ")) << reply.text;
        EXPECT_TRUE(reply.text.ends_with(" panicked with message \"index 3 out of range\""))
            << reply.text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(answers.load(), 1);
    }
}

}  // namespace
}  // namespace quelby
