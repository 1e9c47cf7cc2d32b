// The release program's one window as the window manager sees it, under Xvfb
// with openbox: its record, its size limits, no inspector listener, and the
// end of the process when the window is closed.

#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "helpers/temp_dir.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quelby {
namespace {

namespace fs = std::filesystem;

std::string find_program(const char* name) {
    gchar* path = g_find_program_in_path(name);
    std::string text = path == nullptr ? "" : path;
    g_free(path);
    return text;
}

int free_port() {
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

bool listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 300; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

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

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// Reads a property of 32-bit items.
std::vector<unsigned long> property(Display* x, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1 << 20, False, type, &actual,
                           &format, &count, &left, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

void send_to_root(Display* x, Window window, const char* message, std::vector<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, message, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(x);
}

struct Size {
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const Size&) const = default;
};

Size size_of(Display* x, Window window) {
    Window root = None;
    int px = 0, py = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XSync(x, False);
    if (!XGetGeometry(x, window, &root, &px, &py, &width, &height, &border, &depth)) return {};
    return {width, height};
}

TEST(ReleaseWindow, OpensMaximisedKeepsItsLimitsAndEndsWithZeroWhenClosed) {
    const std::string xvfb_program = find_program("Xvfb");
    const std::string openbox_program = find_program("openbox");
    if (xvfb_program.empty() || openbox_program.empty()) {
        GTEST_SKIP() << "needs Xvfb and openbox (xvfb, openbox)";
    }
    int display_number = 500 + static_cast<int>(getpid() % 400);
    while (fs::exists("/tmp/.X" + std::to_string(display_number) + "-lock") ||
           fs::exists("/tmp/.X11-unix/X" + std::to_string(display_number))) {
        ++display_number;
    }
    const std::string display = ":" + std::to_string(display_number);
    // Nothing stored at all: a fresh home.
    testing::TempDir home;
    const int inspector_port = free_port();
    const int inspector_http_port = free_port();

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(launcher, "DISPLAY", display.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "HOME", home.path().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (home / "data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "GSETTINGS_BACKEND", "memory", TRUE);
    g_subprocess_launcher_setenv(launcher, "NO_AT_BRIDGE", "1", TRUE);
    g_subprocess_launcher_unsetenv(launcher, "WAYLAND_DISPLAY");

    Child xvfb(launcher,
               {xvfb_program, display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    ASSERT_TRUE(eventually(
        [&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(display_number)); }));
    Child window_manager(launcher, {openbox_program});
    Display* x = nullptr;
    ASSERT_TRUE(eventually([&] { return (x = XOpenDisplay(display.c_str())) != nullptr; }));
    XSetErrorHandler(ignore_x_errors);
    const Window root = DefaultRootWindow(x);
    ASSERT_TRUE(eventually(
        [&] { return !property(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }));

    // A release program asked by the environment for an inspector listener opens none.
    g_subprocess_launcher_setenv(launcher, "WEBKIT_INSPECTOR_SERVER",
                                 ("127.0.0.1:" + std::to_string(inspector_port)).c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "WEBKIT_INSPECTOR_HTTP_SERVER",
                                 ("127.0.0.1:" + std::to_string(inspector_http_port)).c_str(),
                                 TRUE);
    Child program(launcher, {QUELBY_PROGRAM});
    g_object_unref(launcher);

    Window window = None;
    ASSERT_TRUE(eventually([&] {
        for (unsigned long client : property(x, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
            const auto pid = property(x, client, "_NET_WM_PID", XA_CARDINAL);
            if (!pid.empty() && static_cast<long>(pid[0]) == program.pid()) {
                window = client;
                return true;
            }
        }
        return false;
    }));

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(x, window, &name));
    EXPECT_STREQ(name, "Quelby");
    XFree(name);

    const Atom vertical = XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    const Atom fullscreen = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
    auto state_has = [&](Atom wanted) {
        for (unsigned long atom : property(x, window, "_NET_WM_STATE", XA_ATOM)) {
            if (atom == wanted) return true;
        }
        return false;
    };
    EXPECT_TRUE(eventually([&] { return state_has(vertical) && state_has(horizontal); }));
    EXPECT_FALSE(state_has(fullscreen));

    // Decorated by the window manager: it draws a frame around the page.
    const auto frame = property(x, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_GT(frame[0] + frame[1] + frame[2] + frame[3], 0u);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x, window, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 760);
    EXPECT_EQ(hints.min_height, 600);
    EXPECT_FALSE(hints.flags & PMaxSize);

    // The one icon: 32 x 32.
    const auto icon = property(x, window, "_NET_WM_ICON", XA_CARDINAL);
    ASSERT_EQ(icon.size(), 2u + 32 * 32);
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);

    EXPECT_FALSE(listening(inspector_port));
    EXPECT_FALSE(listening(inspector_http_port));

    // Restored, the window has its own size; it can't be made smaller than
    // its minimum and has no upper limit.
    send_to_root(x, window, "_NET_WM_STATE",
                 {0, static_cast<long>(vertical), static_cast<long>(horizontal), 1});
    EXPECT_TRUE(eventually([&] {
        return size_of(x, window) == Size{1100, 780};
    })) << size_of(x, window).width
        << " x " << size_of(x, window).height;
    XResizeWindow(x, window, 300, 200);
    EXPECT_TRUE(eventually([&] {
        return size_of(x, window) == Size{760, 600};
    })) << size_of(x, window).width
        << " x " << size_of(x, window).height;
    XResizeWindow(x, window, 1500, 900);
    EXPECT_TRUE(eventually([&] {
        return size_of(x, window) == Size{1500, 900};
    })) << size_of(x, window).width
        << " x " << size_of(x, window).height;

    // Closing the window ends the process with status 0.
    send_to_root(x, window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
    ASSERT_TRUE(eventually([&] { return program.exit_status().has_value(); }));
    EXPECT_EQ(program.exit_status(), 0);
    XCloseDisplay(x);
}

}  // namespace
}  // namespace quelby
