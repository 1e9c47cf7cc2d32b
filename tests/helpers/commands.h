#pragma once
// Driving commands in tests the way the program does.

#include <optional>
#include <string>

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

}  // namespace quelby::testing
