#pragma once
// Reading the windows of a test's X display: their 32-bit properties and the
// window manager's clients. Include it after every other header, since
// Xlib's macros (None, Status, ...) clash with names in them.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace quelby::testing {

// Windows can go away while a test looks at them; that is no fault of the test.
inline int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// Reads a property of 32-bit items; empty when the window has none.
inline std::vector<unsigned long> property(Display* x, Window window, const char* name, Atom type) {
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

// The window manager's client window of the process `pid`, or None.
inline Window client_window_of(Display* x, long pid) {
    for (unsigned long client : property(x, DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto owner = property(x, client, "_NET_WM_PID", XA_CARDINAL);
        if (!owner.empty() && static_cast<long>(owner[0]) == pid) return client;
    }
    return None;
}

}  // namespace quelby::testing
