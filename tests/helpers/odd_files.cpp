/*
 * Makes files that are awkward to read, and runs a call in a forked child so that a hang can be
 * cut short. `answer_within` carries the child's text back through a pipe; the pipe's end, not the
 * text, marks the answer as complete. Past the deadline the child is killed, then reaped.
 */
#include "helpers/odd_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/files.h"

namespace quelby::testing {

namespace fs = std::filesystem;

void make_odd_file(const fs::path& path, OddFile kind) {
    switch (kind) {
        case OddFile::fifo:
            if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
            return;
        case OddFile::link_to_zero:
            fs::create_symlink("/dev/zero", path);
            return;
        case OddFile::huge: {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) throw std::runtime_error("cannot create " + path.string());
            // Were the limit 100 bytes, the size would be 101, the smallest one over it; ftruncate
            // extends the file without writing data.
            const bool grown = ftruncate(fd, static_cast<off_t>(max_stored_json_bytes) + 1) == 0;
            close(fd);
            if (!grown) throw std::runtime_error("cannot grow " + path.string());
            return;
        }
    }
}

std::string odd_file_name(OddFile kind) {
    switch (kind) {
        case OddFile::fifo:
            return "FIFO";
        case OddFile::link_to_zero:
            return "link to /dev/zero";
        case OddFile::huge:
            return "huge file";
    }
    return "?";
}

std::optional<std::string> answer_within(std::chrono::seconds limit,
                                         const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return "fork failed";
    }
    if (child == 0) {
        close(pipe_fds[0]);
        const std::string answer = body();
        std::string_view rest = answer;
        while (!rest.empty()) {
            // A pipe may take only part of a long answer, so the rest is offered again.
            const ssize_t written = write(pipe_fds[1], rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) _exit(1);
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        // _exit skips the exit handlers and stream flushing that the child inherited from the test
        // process.
        _exit(0);
    }
    // While the parent held a write end of its own, read would never report the end of the pipe.
    close(pipe_fds[1]);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string answer;
    bool finished = false;
    while (!finished) {
        // Recomputed on each pass, so an answer arriving in pieces or a signal doesn't extend the
        // limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{pipe_fds[0], POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buffer[4096];
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            finished = true;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);
    // Must come before waitpid, which would otherwise wait as long as the hung child does.
    if (!finished) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ended without an answer";
    return answer;
}

}  // namespace quelby::testing
