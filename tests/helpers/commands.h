#pragma once
// Driving commands in tests the way the program does: a temporary home with
// the shared locks and a handle over them, and calls through the dispatcher.

#include <optional>
#include <string>
#include <utility>

#include "helpers/temp_dir.h"
#include "runtime/app_handle.h"
#include "runtime/state_store.h"
#include "shell/invoke_request.h"

namespace quelby::testing {

// Registers the three shared locks, unlocked, as start-up does.
void register_shared_locks(StateStore& store);

// Sends one call through the dispatcher as the page would and waits for its
// answer; a name the dispatcher refuses fails the test. Nothing as `args`
// stands for a raw bytes payload.
shell::InvokeReply call_command(const AppHandle& app, const std::string& name,
                                std::optional<std::string> args);

// A temporary home, the shared locks and a handle over them, as start-up gives
// them to every command; the handle names no resource folder until a test
// sets one. A fixture takes it as a second base, a test as a local.
struct TestApp {
    TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    // Sends one call through the dispatcher, as `call_command`.
    shell::InvokeReply call(const std::string& name, std::optional<std::string> args) const {
        return call_command(app, name, std::move(args));
    }

    TempDir home;  // the handle's data home
    StateStore store;
    AppHandle app;
};

}  // namespace quelby::testing
