#pragma once
// What the tests that run the real program need around it: a private X
// display with a window manager, child processes ended with the test, and
// waiting for things the programs reach by themselves.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quelby::testing {

inline std::string find_program(const char* name) {
    gchar* path = g_find_program_in_path(name);
    std::string text = path == nullptr ? "" : path;
    g_free(path);
    return text;
}

// A loopback port that nothing listens on right now.
inline int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline bool listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// From here on the mounts this thread and the children it starts make, and
// the ones they see, are their own: a volume or a paused file system of the
// test never meets the other tests running beside it, nor they it. Why that
// can't be had here, or nothing.
inline std::optional<std::string> keep_mounts_private() {
    if (unshare(CLONE_NEWNS) != 0) {
        return std::string("a mount namespace of its own was refused: ") + std::strerror(errno);
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("private mounts were refused: ") + std::strerror(errno);
    }
    return std::nullopt;
}

// From here on the network this thread and the children it starts use is
// their own, with a loopback of its own: a port one of them picks as free
// stays free until it takes it, and a listener found on a port is one of
// theirs. Why that can't be had here, or nothing.
inline std::optional<std::string> keep_network_private() {
    if (unshare(CLONE_NEWNET) != 0) {
        return std::string("a network of its own was refused: ") + std::strerror(errno);
    }
    // A new network's loopback starts down.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
    if (up) {
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        up = ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
    }
    const int error = errno;
    if (fd >= 0) close(fd);
    if (!up) return std::string("its loopback stayed down: ") + std::strerror(error);
    return std::nullopt;
}

// How long a program may take to reach a state by itself before the test
// gives up on it: a machine running the whole suite side by side can be
// slow, and a test that passes never waits this long.
inline constexpr std::chrono::seconds patience{90};

// Waits for a condition that the programs reach by themselves, within
// `patience`.
template <class F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A child process that is ended when the test is done with it.
class Child {
  public:
    Child(GSubprocessLauncher* launcher, std::vector<std::string> argv) {
        std::vector<const gchar*> args;
        for (const auto& a : argv) args.push_back(a.c_str());
        args.push_back(nullptr);
        GError* error = nullptr;
        process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
        if (error != nullptr) {
            ADD_FAILURE() << argv[0] << ": " << error->message;
            g_error_free(error);
        }
    }
    ~Child() {
        if (process_ == nullptr) return;
        g_subprocess_send_signal(process_, SIGTERM);
        g_subprocess_wait(process_, nullptr, nullptr);
        g_object_unref(process_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    GSubprocess* process() const { return process_; }
    long pid() const {
        const gchar* id = process_ == nullptr ? nullptr : g_subprocess_get_identifier(process_);
        return id == nullptr ? 0 : std::stol(id);
    }
    // The exit status once the process has ended by itself, or nothing.
    std::optional<int> exit_status() const {
        if (g_subprocess_get_identifier(process_) != nullptr) return std::nullopt;
        if (!g_subprocess_get_if_exited(process_)) return -1;
        return g_subprocess_get_exit_status(process_);
    }

  private:
    GSubprocess* process_ = nullptr;
};

// An X display of its own (Xvfb) with openbox on it, and a launcher whose
// children see that display and a home of the test's choosing. Where the
// machine allows, the thread that makes the session, and the children it
// starts from then on, also get a network of their own
// (`keep_network_private`); the X server stays on the machine's, where
// display numbers are handed out, and its clients reach it by its socket
// file.
class DesktopSession {
  public:
    // Why the session can't run here, or nothing when it can.
    static std::optional<std::string> missing_programs() {
        if (find_program("Xvfb").empty() || find_program("openbox").empty()) {
            return "needs Xvfb and openbox (xvfb, openbox)";
        }
        return std::nullopt;
    }

    explicit DesktopSession(const std::filesystem::path& home) {
        const auto silent = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                          G_SUBPROCESS_FLAGS_STDERR_SILENCE);
        launcher_ = g_subprocess_launcher_new(silent);
        setenv("HOME", home.string());
        setenv("XDG_DATA_HOME", (home / "data").string());
        setenv("XDG_CACHE_HOME", (home / "cache").string());
        setenv("XDG_CONFIG_HOME", (home / "config").string());
        setenv("GSETTINGS_BACKEND", "memory");
        setenv("NO_AT_BRIDGE", "1");
        g_subprocess_launcher_unsetenv(launcher_, "WAYLAND_DISPLAY");

        // The server takes the first display number that no other server
        // holds, in one step, and writes it once it accepts connections:
        // sessions started side by side never share a display.
        int number_pipe[2];
        if (pipe2(number_pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        GSubprocessLauncher* server = g_subprocess_launcher_new(silent);
        g_subprocess_launcher_take_fd(server, number_pipe[1], 3);
        xvfb_ = std::make_unique<Child>(
            server, std::vector<std::string>{find_program("Xvfb"), "-displayfd", "3", "-screen",
                                             "0", "1600x1000x24", "-nolisten", "tcp"});
        // Only the server holds the writing end now, so its end is the pipe's.
        g_subprocess_launcher_close(server);
        g_object_unref(server);
        const std::string number = read_line(number_pipe[0]);
        close(number_pipe[0]);
        if (number.empty()) {
            ADD_FAILURE() << "Xvfb named no display";
            return;
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_);

        // Shared ports work the same, only less surely, so a refusal is no
        // reason to skip.
        (void)keep_network_private();
        window_manager_ =
            std::make_unique<Child>(launcher_, std::vector<std::string>{find_program("openbox")});
        ready_ = true;
    }
    ~DesktopSession() {
        window_manager_.reset();
        xvfb_.reset();
        g_object_unref(launcher_);
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The X server is up.
    bool ready() const { return ready_; }
    const std::string& display() const { return display_; }
    GSubprocessLauncher* launcher() const { return launcher_; }
    void setenv(const char* name, const std::string& value) {
        g_subprocess_launcher_setenv(launcher_, name, value.c_str(), TRUE);
    }

  private:
    // The first line written to `fd`; empty when the writer ended, or took
    // longer than `patience`, without one.
    static std::string read_line(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd ready{fd, POLLIN, 0};
            const int polled = poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return "";
            char buffer[64];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return "";
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text.substr(0, text.find('\n'));
    }

    std::string display_;
    GSubprocessLauncher* launcher_ = nullptr;
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> window_manager_;
    bool ready_ = false;
};

}  // namespace quelby::testing
