#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace quelby {

namespace {

constexpr std::array<std::string_view, 32> signal_names = {
    "",          "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
    "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
    "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
    "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",   "SIGPWR",  "SIGSYS",
};

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

int make_pipe(Pipe& pipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.read_end.reset(fds[0]);
    pipe.write_end.reset(fds[1]);
    return 0;
}

// The inherited environment with the command's changes applied.
std::vector<std::string> child_environment(const ProcessCommand& command) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : command.environment) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
        if (value) entries.push_back(prefix + *value);
    }
    return entries;
}

// Reads both pipes until each reports its end, whichever fills first.
int drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    char buffer[65536];
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of the stream (or an unreadable one): stop polling it.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    return 0;
}

}  // namespace

ExitStatus ExitStatus::from_wait_status(int wait_status) {
    ExitStatus status;
    if (WIFEXITED(wait_status)) {
        status.exited = true;
        status.code = WEXITSTATUS(wait_status);
    } else {
        status.exited = false;
        status.signal = WTERMSIG(wait_status);
        status.core_dumped = WCOREDUMP(wait_status);
    }
    return status;
}

std::string describe_exit_status(const ExitStatus& status) {
    if (status.exited) return "exit status: " + std::to_string(status.code);
    std::string text = "signal: " + std::to_string(status.signal);
    if (status.signal >= 1 && status.signal < static_cast<int>(signal_names.size())) {
        text += " (" + std::string(signal_names[static_cast<std::size_t>(status.signal)]) + ")";
    }
    if (status.core_dumped) text += " (core dumped)";
    return text;
}

std::expected<ProcessOutput, int> run_process(const ProcessCommand& command) {
    Pipe out_pipe;
    Pipe err_pipe;
    if (int error = make_pipe(out_pipe); error != 0) return std::unexpected(error);
    if (int error = make_pipe(err_pipe); error != 0) return std::unexpected(error);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end.get(), STDERR_FILENO);

    // The child starts with no blocked signals and default dispositions, so a
    // parent that ignores SIGPIPE or blocks signals for its threads doesn't
    // pass that on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string program = command.program.native();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : command.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    std::vector<char*> envp;
    char** child_env = environ;
    if (!command.environment.empty()) {
        environment = child_environment(command);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        child_env = envp.data();
    }

    pid_t pid = -1;
    const int spawn_error =
        posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), child_env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawn_error != 0) return std::unexpected(spawn_error);

    // Only the child may hold the write ends, or the reads never see their end.
    out_pipe.write_end.reset();
    err_pipe.write_end.reset();

    ProcessOutput output;
    const int drain_error = drain(out_pipe.read_end.get(), err_pipe.read_end.get(),
                                  output.standard_output, output.standard_error);

    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno);
    }
    if (drain_error != 0) return std::unexpected(drain_error);
    output.status = ExitStatus::from_wait_status(wait_status);
    return output;
}

}  // namespace quelby
