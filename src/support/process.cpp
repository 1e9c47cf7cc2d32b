#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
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

// Keeps the end of standard error: what was read beyond twice the bound is
// dropped from the front now and then, so memory stays bounded.
void keep_error_tail(ProcessOutput& output) {
    if (output.standard_error.size() <= kept_error_bytes) return;
    output.standard_error.erase(0, output.standard_error.size() - kept_error_bytes);
    output.standard_error_shortened = true;
}

// Reads both pipes until each reports its end, whichever fills first.
int drain(int out_fd, int err_fd, bool keep_output, ProcessOutput& output) {
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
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
                const auto size = static_cast<std::size_t>(got);
                if (i == 1) {
                    output.standard_error.append(buffer, size);
                    if (output.standard_error.size() > 2 * kept_error_bytes)
                        keep_error_tail(output);
                } else if (keep_output) {
                    output.standard_output.append(buffer, size);
                }
            } else if (got == 0 || errno != EINTR) {
                // End of the stream (or an unreadable one): stop polling it.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    keep_error_tail(output);
    return 0;
}

// The paths to try for `program`, in order, as execvp would: the program
// itself when it names a path, else each folder of PATH.
std::vector<std::string> program_candidates(const std::string& program) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    const std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        std::string_view folder =
            folders.substr(start, end == std::string_view::npos ? end : end - start);
        if (folder.empty()) folder = ".";
        std::string candidate(folder);
        candidate += '/';
        candidate += program;
        candidates.push_back(std::move(candidate));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return candidates;
}

struct Launch {
    std::string program;
    std::vector<std::string> candidates;
    std::vector<const char*> candidate_pointers;
    std::vector<char*> argv;
    char** envp = nullptr;
    const char* working_folder = nullptr;
    pid_t parent = -1;
};

// What the watcher tells us at the end.
struct Report {
    enum Kind : int { NotStarted = 1, Ended = 2 };
    int kind = 0;
    int value = 0;  // the errno, or the child's raw wait status
};

bool read_report(int fd, Report& report) {
    auto* bytes = reinterpret_cast<char*>(&report);
    std::size_t have = 0;
    while (have < sizeof report) {
        const ssize_t got = read(fd, bytes + have, sizeof report - have);
        if (got > 0) {
            have += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return have == sizeof report;
}

// From here on the code runs in the forked watcher and child, where only
// system calls are safe: no allocation, no locks, no exceptions.

void write_all_raw(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

[[noreturn]] void report_and_exit(int fd, int kind, int value) {
    const Report report{kind, value};
    write_all_raw(fd, &report, sizeof report);
    _exit(0);
}

void close_from(int first) {
    if (close_range(static_cast<unsigned>(first), ~0u, 0) == 0) return;
    struct rlimit limit {};
    const rlim_t end = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? limit.rlim_cur
                           : 65536;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < end; ++fd) close(static_cast<int>(fd));
}

// The child: its own process group, default signal handling, the working
// folder, then the program. Only returns by exiting.
[[noreturn]] void start_child(const Launch& launch, pid_t watcher, int exec_report) {
    setpgid(0, 0);
    // Should the watcher itself be killed, the child goes with it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != watcher) _exit(127);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP) {
            sigaction(signal_number, &default_action, nullptr);
        }
    }
    int error = 0;
    if (launch.working_folder != nullptr && chdir(launch.working_folder) != 0) {
        error = errno;
    } else {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        bool denied = false;
        for (const char* candidate : launch.candidate_pointers) {
            execve(candidate, launch.argv.data(), launch.envp);
            error = errno;
            if (error == EACCES) {
                denied = true;
            } else if (error != ENOENT && error != ESTALE && error != ENOTDIR && error != ENODEV &&
                       error != ETIMEDOUT) {
                break;
            }
        }
        if (denied && (error == ENOENT || error == ESTALE || error == ENOTDIR || error == ENODEV ||
                       error == ETIMEDOUT)) {
            error = EACCES;
        }
    }
    write_all_raw(exec_report, &error, sizeof error);
    _exit(127);
}

// The watcher: starts the child, then waits for whichever comes first, the
// child's end or ours (told by the parent-death signal). Either way the
// child's whole process group is ended before the watcher goes.
[[noreturn]] void watch_child(const Launch& launch, int out_fd, int err_fd, int report_fd) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    // Asked for before looking, so that our end can't slip in between.
    if (prctl(PR_SET_PDEATHSIG, SIGUSR1) != 0)
        report_and_exit(report_fd, Report::NotStarted, errno);
    if (getppid() != launch.parent) _exit(0);

    // The streams at 0, 1 and 2 and the report at 3, whatever numbers they
    // had; everything else inherited from the parent is closed.
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) report_and_exit(report_fd, Report::NotStarted, errno);
    const int sources[4] = {null_fd, out_fd, err_fd, report_fd};
    int moved[4];
    for (int i = 0; i < 4; ++i) {
        moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, 10);
        if (moved[i] < 0) report_and_exit(report_fd, Report::NotStarted, errno);
    }
    for (int i = 0; i < 4; ++i) {
        if (dup2(moved[i], i) < 0) report_and_exit(moved[3], Report::NotStarted, errno);
    }
    close_from(4);
    report_fd = 3;
    fcntl(report_fd, F_SETFD, FD_CLOEXEC);

    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0) report_and_exit(report_fd, Report::NotStarted, errno);
    const pid_t self = getpid();
    const pid_t child = fork();
    if (child < 0) report_and_exit(report_fd, Report::NotStarted, errno);
    if (child == 0) {
        close(exec_pipe[0]);
        start_child(launch, self, exec_pipe[1]);
    }
    // Made here too, so the group exists before anything below signals it.
    setpgid(child, child);
    close(exec_pipe[1]);
    close(0);
    close(1);
    close(2);

    int exec_error = 0;
    ssize_t got;
    while ((got = read(exec_pipe[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close(exec_pipe[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        report_and_exit(report_fd, Report::NotStarted, exec_error);
    }

    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, SIGUSR1);
    for (;;) {
        siginfo_t info{};
        const int signal_number = sigwaitinfo(&waited, &info);
        if (signal_number == SIGUSR1 && getppid() != launch.parent) {
            kill(-child, SIGKILL);
            _exit(0);
        }
        if (signal_number != SIGCHLD) continue;
        siginfo_t state{};
        if (waitid(P_PID, static_cast<id_t>(child), &state, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            state.si_pid != child) {
            continue;  // stopped or continued, not ended
        }
        // Not yet reaped, the child still holds its group's number, so the
        // signal can reach nobody else.
        kill(-child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        report_and_exit(report_fd, Report::Ended, status);
    }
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
    // Everything the watcher and the child need is made here, before the
    // fork: after it they may only make system calls.
    Launch launch;
    launch.program = command.program.native();
    launch.candidates = program_candidates(launch.program);
    if (launch.candidates.empty()) return std::unexpected(ENOENT);
    if (!command.working_folder.empty()) {
        // Taken from our working folder, not the child's.
        for (std::string& candidate : launch.candidates) {
            std::error_code ignored;
            const std::filesystem::path absolute = std::filesystem::absolute(candidate, ignored);
            if (!absolute.empty()) candidate = absolute.native();
        }
    }
    for (const std::string& candidate : launch.candidates) {
        launch.candidate_pointers.push_back(candidate.c_str());
    }
    launch.argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& argument : command.arguments) {
        launch.argv.push_back(const_cast<char*>(argument.c_str()));
    }
    launch.argv.push_back(nullptr);
    std::vector<std::string> environment;
    std::vector<char*> envp;
    launch.envp = environ;
    if (!command.environment.empty()) {
        environment = child_environment(command);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        launch.envp = envp.data();
    }
    const std::string working_folder = command.working_folder.native();
    launch.working_folder = working_folder.empty() ? nullptr : working_folder.c_str();
    launch.parent = getpid();

    Pipe out_pipe;
    Pipe err_pipe;
    Pipe report_pipe;
    if (int error = make_pipe(out_pipe); error != 0) return std::unexpected(error);
    if (int error = make_pipe(err_pipe); error != 0) return std::unexpected(error);
    if (int error = make_pipe(report_pipe); error != 0) return std::unexpected(error);

    const pid_t watcher = fork();
    if (watcher < 0) return std::unexpected(errno);
    if (watcher == 0) {
        watch_child(launch, out_pipe.write_end.get(), err_pipe.write_end.get(),
                    report_pipe.write_end.get());
    }

    // Only the child may hold the write ends, or the reads never see their end.
    out_pipe.write_end.reset();
    err_pipe.write_end.reset();
    report_pipe.write_end.reset();

    ProcessOutput output;
    const int drain_error =
        drain(out_pipe.read_end.get(), err_pipe.read_end.get(), command.keep_output, output);
    Report report{};
    const bool reported = read_report(report_pipe.read_end.get(), report);

    int watcher_status = 0;
    while (waitpid(watcher, &watcher_status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno);
    }
    if (drain_error != 0) return std::unexpected(drain_error);
    if (reported && report.kind == Report::NotStarted) return std::unexpected(report.value);
    // A watcher that ended without a word was killed; its end is the child's.
    output.status = ExitStatus::from_wait_status(reported ? report.value : watcher_status);
    return output;
}

}  // namespace quelby
