#pragma once
// What the tests that run the real program need around it: a private X
// display with a window manager, child processes ended with the test, and
// waiting for things the programs reach by themselves.

#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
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

// Waits for a condition that the programs reach by themselves, within a bound.
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 300; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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
// children see that display and a home of the test's choosing.
class DesktopSession {
  public:
    // Why the session can't run here, or nothing when it can.
    static std::optional<std::string> missing_programs() {
        if (find_program("Xvfb").empty() || find_program("openbox").empty()) {
            return "needs Xvfb and openbox (xvfb, openbox)";
        }
        return std::nullopt;
    }

    DesktopSession(const std::filesystem::path& home, int first_display) {
        number_ = first_display + static_cast<int>(getpid() % 400);
        while (std::filesystem::exists(lock_file()) || std::filesystem::exists(socket_file())) {
            ++number_;
        }
        display_ = ":" + std::to_string(number_);
        launcher_ = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
            G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        setenv("DISPLAY", display_);
        setenv("HOME", home.string());
        setenv("XDG_DATA_HOME", (home / "data").string());
        setenv("XDG_CACHE_HOME", (home / "cache").string());
        setenv("XDG_CONFIG_HOME", (home / "config").string());
        setenv("GSETTINGS_BACKEND", "memory");
        setenv("NO_AT_BRIDGE", "1");
        g_subprocess_launcher_unsetenv(launcher_, "WAYLAND_DISPLAY");
        xvfb_ = std::make_unique<Child>(
            launcher_, std::vector<std::string>{find_program("Xvfb"), display_, "-screen", "0",
                                                "1600x1000x24", "-nolisten", "tcp"});
        ready_ = eventually([&] { return std::filesystem::exists(socket_file()); });
        if (ready_) {
            window_manager_ = std::make_unique<Child>(
                launcher_, std::vector<std::string>{find_program("openbox")});
        }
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
    std::string lock_file() const { return "/tmp/.X" + std::to_string(number_) + "-lock"; }
    std::string socket_file() const { return "/tmp/.X11-unix/X" + std::to_string(number_); }

    int number_ = 0;
    std::string display_;
    GSubprocessLauncher* launcher_ = nullptr;
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> window_manager_;
    bool ready_ = false;
};

}  // namespace quelby::testing
