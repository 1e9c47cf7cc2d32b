#pragma once
// Starting the crash child and killing it, together with every process it
// started (media tool stand-ins included), at a chosen moment.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quelby::testing {

// The child runs in a process group of its own, so that a kill reaches the
// tools it runs as well.
inline pid_t start_crash_child(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {QUELBY_CRASH_CHILD};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

// The child's wait status.
inline int wait_for_crash_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// How long an undisturbed run takes; its wait status in `status`.
inline std::chrono::microseconds time_crash_child(const std::vector<std::string>& arguments,
                                                  int& status) {
    const auto started = std::chrono::steady_clock::now();
    status = wait_for_crash_child(start_crash_child(arguments));
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 started);
}

// Starts the child, kills its whole group after `delay` and waits for it.
inline void kill_crash_child_after(const std::vector<std::string>& arguments,
                                   std::chrono::microseconds delay) {
    const pid_t pid = start_crash_child(arguments);
    std::this_thread::sleep_for(delay);
    kill(-pid, SIGKILL);
    wait_for_crash_child(pid);
    // Tools the child started are gone with it; reap nothing else.
}

}  // namespace quelby::testing
