#pragma once
// A small program that runs one operation on its own, started by a test so
// that it can be killed, together with every process it started (media tool
// stand-ins included), at a chosen moment.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quelby::testing {

// Starts `program` with `arguments` in a process group of its own, so that a
// kill reaches the tools it runs as well.
pid_t start_child(const std::string& program, const std::vector<std::string>& arguments);

// The child's wait status.
int wait_for_child(pid_t pid);

// How long an undisturbed run takes; its wait status in `status`.
std::chrono::microseconds time_child(const std::string& program,
                                     const std::vector<std::string>& arguments, int& status);

// Starts the child, kills its whole group after `delay` and waits for it.
void kill_child_after(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::microseconds delay);

}  // namespace quelby::testing
