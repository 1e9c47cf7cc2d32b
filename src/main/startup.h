#pragma once
// Start-up: assembles the shell, registers the shared locks, installs the
// dispatcher, builds the application context on its own thread and runs.

#include <functional>

#include "shell/context.h"
#include "support/result.h"

namespace quelby {

inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// Runs `build` on a thread with an 8 MiB stack and waits for it. A thread
// that can't be created, or a build that fails, ends the process with status
// 101 after its report.
shell::AppContext build_context_on_thread(std::function<Result<shell::AppContext>()> build);

// The whole program: returns only after the event loop has ended.
void run_program(bool allow_automation);

}  // namespace quelby
