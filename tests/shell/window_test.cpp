// The release program's one window as the window manager sees it, under Xvfb
// with openbox: its record, its size limits, no inspector listener, and the
// end of the process when the window is closed.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xutil.h>

#include "shell/x_windows.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;

using testing::Child;
using testing::client_window_of;
using testing::DesktopSession;
using testing::eventually;
using testing::free_port;
using testing::ignore_x_errors;
using testing::listening;
using testing::property;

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
    if (auto missing = DesktopSession::missing_programs()) GTEST_SKIP() << *missing;
    // Nothing stored at all: a fresh home.
    testing::TempDir home;
    DesktopSession desktop(home.path());
    ASSERT_TRUE(desktop.ready());
    // Picked on the session's own network, where no other test listens.
    const int inspector_port = free_port();
    const int inspector_http_port = free_port();
    GSubprocessLauncher* launcher = desktop.launcher();
    const std::string& display = desktop.display();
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

    Window window = None;
    ASSERT_TRUE(eventually([&] { return (window = client_window_of(x, program.pid())) != None; }));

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
