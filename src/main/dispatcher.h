#pragma once
// The shell's one command handler: matches a page call to one of the
// program's commands and starts its entry point.

#include <span>

#include "main/entry_point.h"
#include "runtime/app_handle.h"
#include "shell/invoke_request.h"

namespace quelby {

// Every command the page may call, in a fixed order.
std::span<const CommandSpec> command_table();

// Takes the request and starts its task when the name is one of the
// commands (exactly, with case); otherwise leaves it to the shell. Runs on
// the event-loop thread and never waits.
bool dispatch_command(shell::InvokeRequest& request, const AppHandle& app);

}  // namespace quelby
