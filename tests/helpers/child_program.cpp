/*
 * Runs a helper program as a child process that leads its own process group, either to its end
 * with the time measured, or up to a chosen moment at which the whole group is killed.
 */
#include "helpers/child_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace quelby::testing {

pid_t start_child(const std::string& program, const std::vector<std::string>& arguments) {
    // argv borrows pointers into words, so words must be complete before argv is filled; growing
    // it afterwards could leave them dangling.
    std::vector<std::string> words = {program};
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
    // Parent and child both set the group: whichever runs first, the group exists before
    // start_child returns, so a kill on -pid finds it.
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

int wait_for_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::chrono::microseconds time_child(const std::string& program,
                                     const std::vector<std::string>& arguments, int& status) {
    const auto started = std::chrono::steady_clock::now();
    status = wait_for_child(start_child(program, arguments));
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 started);
}

void kill_child_after(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::microseconds delay) {
    const pid_t pid = start_child(program, arguments);
    std::this_thread::sleep_for(delay);
    kill(-pid, SIGKILL);
    wait_for_child(pid);
    // Tools the child started are gone with it; reap nothing else.
}

}  // namespace quelby::testing
