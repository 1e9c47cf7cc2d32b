// The program behaves as a desktop application, not a browser: the real
// program under Xvfb with a window manager, driven through WebKitWebDriver,
// with real pointer, keyboard and drag-and-drop input from the X server
// (XTest and the XDND protocol) where the driver's own input would bypass
// the shell.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"
#include "shell/web_driver.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quelby {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using testing::Child;
using testing::DesktopSession;
using testing::eventually;
using testing::free_port;
using testing::WebDriver;
using testing::write_file;

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// The mapped windows that sit directly on the root without the window
// manager's frame: menus and other pop-ups.
int popup_count(Display* x) {
    XSync(x, False);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    int popups = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.override_redirect) {
            ++popups;
        }
    }
    if (children != nullptr) XFree(children);
    return popups;
}

// A window named "Quelby" among the window manager's clients.
Window program_window(Display* x) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    Window found = None;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST", False), 0,
                           1024, False, XA_WINDOW, &type, &format, &count, &left,
                           &data) == Success &&
        data != nullptr) {
        const auto* clients = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count && found == None; ++i) {
            char* name = nullptr;
            if (XFetchName(x, clients[i], &name) && name != nullptr) {
                if (std::string(name) == "Quelby") found = clients[i];
                XFree(name);
            }
        }
        XFree(data);
    }
    return found;
}

struct Point {
    int x = 0;
    int y = 0;
};

// Plays the part of a file manager dragging files onto a window with the
// XDND protocol, and reports what the window answered.
class FileDrag {
  public:
    FileDrag(Display* x, Window target) : x_(x), target_(target) {
        source_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(x_, atom("XdndSelection"), source_, CurrentTime);
    }
    ~FileDrag() { XDestroyWindow(x_, source_); }

    struct Outcome {
        bool accepted_over_window = false;
        bool finished = false;
        bool finished_with_success = false;
        Atom action = None;
    };

    Outcome drop(Point at, const std::string& uris) {
        Outcome outcome;
        send("XdndEnter", {static_cast<long>(source_), 5L << 24,
                           static_cast<long>(atom("text/uri-list")), 0, 0});
        send("XdndPosition", {static_cast<long>(source_), 0, (long{at.x} << 16) | at.y, CurrentTime,
                              static_cast<long>(atom("XdndActionCopy"))});
        if (auto status = wait_for("XdndStatus", uris)) {
            outcome.accepted_over_window = (status->xclient.data.l[1] & 1) != 0;
        }
        send("XdndDrop", {static_cast<long>(source_), 0, CurrentTime, 0, 0});
        if (auto finished = wait_for("XdndFinished", uris)) {
            outcome.finished = true;
            outcome.finished_with_success = (finished->xclient.data.l[1] & 1) != 0;
            outcome.action = static_cast<Atom>(finished->xclient.data.l[2]);
        }
        return outcome;
    }

  private:
    Atom atom(const char* name) { return XInternAtom(x_, name, False); }

    void send(const char* message, std::vector<long> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target_;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
        XSendEvent(x_, target_, False, NoEventMask, &event);
        XFlush(x_);
    }

    // Waits for a message from the target, answering its requests for the
    // dragged data meanwhile.
    std::optional<XEvent> wait_for(const char* message, const std::string& uris) {
        std::optional<XEvent> found;
        eventually([&] {
            while (XPending(x_) > 0) {
                XEvent event{};
                XNextEvent(x_, &event);
                if (event.type == SelectionRequest) {
                    answer(event.xselectionrequest, uris);
                } else if (event.type == ClientMessage &&
                           event.xclient.message_type == atom(message)) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    void answer(const XSelectionRequestEvent& request, const std::string& uris) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == atom("text/uri-list")) {
            XChangeProperty(x_, request.requestor, request.property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(uris.data()),
                            static_cast<int>(uris.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
        XFlush(x_);
    }

    Display* x_;
    Window target_;
    Window source_;
};

class DesktopBehaviour : public ::testing::Test {
  protected:
    void SetUp() override {
        driver_program_ = testing::find_program("WebKitWebDriver");
        if (DesktopSession::missing_programs() || driver_program_.empty()) {
            GTEST_SKIP() << "needs Xvfb, openbox and WebKitWebDriver (xvfb, openbox, "
                            "webkit2gtk-driver)";
        }
        // The program in a folder of its own, so that its media tools are
        // stand-ins: yt-dlp lists two tracks for any link and fails every
        // download.
        program_ = program_dir_ / "quelby_automation";
        std::error_code error;
        fs::create_hard_link(QUELBY_AUTOMATION_PROGRAM, program_, error);
        if (error) fs::copy_file(QUELBY_AUTOMATION_PROGRAM, program_);
        const fs::path bin = program_dir_ / "bin";
        fs::create_directories(bin);
        write_file(
            bin / "yt-dlp",
            "#!/bin/sh\n"
            "for argument; do\n"
            "  if [ \"$argument\" = --flat-playlist ]; then\n"
            "    printf '%s' '{\"entries\": [{\"id\": \"aaaaaaaaaaa\", \"title\": \"First\", "
            "\"duration\": 61}, {\"id\": \"bbbbbbbbbbb\", \"title\": \"Second\", "
            "\"duration\": 62}]}'\n"
            "    exit 0\n"
            "  fi\n"
            "done\n"
            "echo 'ERROR: not here' >&2\n"
            "exit 1\n");
        for (const char* tool : {"ffmpeg", "ffprobe", "deno"}) {
            write_file(bin / tool, "#!/bin/sh\nexit 0\n");
        }
        for (const auto& entry : fs::directory_iterator(bin)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
    }

    void TearDown() override {
        if (web_) web_->stop();
        web_.reset();
        driver_.reset();
        if (x_ != nullptr) XCloseDisplay(x_);
        desktop_.reset();
    }

    fs::path app_data() const { return home_ / "data" / "com.quelby.desktop"; }

    // One library track, as a download would have left it.
    void add_track(const std::string& id, const std::string& title, int position) {
        const fs::path library = app_data() / "library";
        fs::create_directories(library);
        write_file(library / ".quelby-library", "Quelby library v1\n");
        write_file(library / (id + ".mp3"), std::string(1000, 'x'));
        write_file(library / (id + ".json"), Json{{"id", id},
                                                  {"title", title},
                                                  {"duration", 187.0},
                                                  {"bytes", 1000},
                                                  {"position", position}}
                                                 .dump());
    }

    // Starts the program and waits for its first screen.
    void start() {
        desktop_ = std::make_unique<DesktopSession>(home_.path(), 140);
        ASSERT_TRUE(desktop_->ready());
        const int port = free_port();
        driver_ = std::make_unique<Child>(
            desktop_->launcher(),
            std::vector<std::string>{driver_program_, "--port=" + std::to_string(port)});
        web_ = std::make_unique<WebDriver>(port);
        ASSERT_TRUE(eventually([&] { return web_->request("GET", "/status").is_object(); }));
        ASSERT_TRUE(web_->start(program_.string()));
        ASSERT_TRUE(eventually([&] {
            return web_->run(
                       "const h = document.querySelector('h1');"
                       "return h ? h.textContent : null;") == "My music.";
        }));
        // The first poll has answered once the sidebar counts the library.
        ASSERT_TRUE(eventually([&] {
            return web_->run("return !document.querySelector('.preferences-button').disabled;") ==
                   true;
        }));
        ASSERT_TRUE(eventually([&] { return (x_ = XOpenDisplay(desktop_->display().c_str())); }));
        XSetErrorHandler(ignore_x_errors);
        ASSERT_TRUE(eventually([&] { return (window_ = program_window(x_)) != None; }));
    }

    WebDriver& web() { return *web_; }

    // Where the middle of the first element matching `selector` is on the screen.
    Point on_screen(const std::string& selector) {
        const Json box = web().run("const r = document.querySelector(" + Json(selector).dump() +
                                   ").getBoundingClientRect();"
                                   "return [Math.round(r.x + r.width / 2),"
                                   " Math.round(r.y + r.height / 2)];");
        int left = 0;
        int top = 0;
        Window child = None;
        XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), 0, 0, &left, &top, &child);
        return {left + box[0].get<int>(), top + box[1].get<int>()};
    }

    void real_click(const std::string& selector, unsigned button) {
        const Point at = on_screen(selector);
        XTestFakeMotionEvent(x_, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(x_, button, True, CurrentTime);
        XTestFakeButtonEvent(x_, button, False, CurrentTime);
        XSync(x_, False);
    }

    void real_key(KeySym key, const std::vector<KeySym>& held = {}) {
        for (KeySym modifier : held) {
            XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, modifier), True, CurrentTime);
        }
        XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, key), True, CurrentTime);
        XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, key), False, CurrentTime);
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, *it), False, CurrentTime);
        }
        XSync(x_, False);
    }

    // Waits until the focused element is the first one matching `selector`.
    bool focus_is_on(const std::string& selector) {
        return eventually([&] {
            return web().run("return document.activeElement === document.querySelector(" +
                             Json(selector).dump() + ");") == true;
        });
    }

    std::string focused() {
        return web()
            .run(
                "const e = document.activeElement;"
                "return e ? e.outerHTML.slice(0, 120) : 'nothing';")
            .dump();
    }

    testing::TempDir home_;
    testing::TempDir program_dir_;
    fs::path program_;
    std::string driver_program_;
    std::unique_ptr<DesktopSession> desktop_;
    std::unique_ptr<Child> driver_;
    std::unique_ptr<WebDriver> web_;
    Display* x_ = nullptr;
    Window window_ = None;
};

TEST_F(DesktopBehaviour, ShowsNoBrowserMenuAndTextFieldsKeepTheirs) {
    ASSERT_NO_FATAL_FAILURE(start());
    web().run(
        "window.__menus = 0;"
        "document.addEventListener('contextmenu', () => { window.__menus += 1; });"
        "return null;");
    const int before = popup_count(x_);
    int clicks = 0;
    // On the page no menu opens at all, where a browser would offer Back,
    // Forward, Reload, Open Link in New Window or Save Image As.
    for (const char* place : {"h1", ".add-card .section-title", ".brand img", ".nav-item"}) {
        real_click(place, 3);
        ++clicks;
        ASSERT_TRUE(eventually([&] { return web().run("return window.__menus;") == clicks; }));
        // The menu would follow the page's event at once; give it the time.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(popup_count(x_), before) << place;
        real_key(XK_Escape);
    }
    // A text field keeps its editing menu.
    real_click(".url-input input", 3);
    EXPECT_TRUE(eventually([&] { return popup_count(x_) > before; }));
    real_key(XK_Escape);
    EXPECT_TRUE(eventually([&] { return popup_count(x_) == before; }));
    EXPECT_EQ(web().run("return location.href;"), "quelby://localhost/index.html");
}

TEST_F(DesktopBehaviour, StaysOnThePagesOwnOrigin) {
    ASSERT_NO_FATAL_FAILURE(start());
    web().run("window.__stayed = true;");
    for (const char* away : {"about:blank", "https://example.com/", "data:text/html,<p>away</p>",
                             "file:///", "quelby://other/index.html"}) {
        web().run("location.href = " + Json(away).dump() + "; return null;");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(web().run("return location.href;"), "quelby://localhost/index.html") << away;
        EXPECT_EQ(web().run("return window.__stayed === true;"), true) << away;
    }
    // A link the page itself opens in a new window goes nowhere either.
    web().run("window.open('about:blank'); return null;");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(web().run("return window.__stayed === true;"), true);
    EXPECT_EQ(web().run("return document.querySelector('h1').textContent;"), "My music.");
}

TEST_F(DesktopBehaviour, ZoomKeysLeaveThePageAsItIs) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Json width = web().run("return window.innerWidth;");
    real_click("h1", 1);
    for (KeySym key : {XK_equal, XK_minus, XK_KP_Add, XK_KP_Subtract, XK_0}) {
        real_key(key, {XK_Control_L});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(web().run("return window.innerWidth;"), width) << XKeysymToString(key);
    }
}

TEST_F(DesktopBehaviour, FilesDroppedOnTheWindowAreTakenByTheShell) {
    ASSERT_NO_FATAL_FAILURE(start());
    web().run(
        "window.__drags = [];"
        "for (const type of ['dragenter', 'dragover', 'drop'])"
        "  window.addEventListener(type, (e) => window.__drags.push(type), true);"
        "return null;");
    const fs::path song = home_ / "song.mp3";
    write_file(song, "not really music");
    FileDrag drag(x_, window_);
    const auto outcome =
        drag.drop(on_screen(".url-input input"), "file://" + song.string() + "\r\n");
    EXPECT_TRUE(outcome.accepted_over_window);
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.finished_with_success);
    EXPECT_EQ(outcome.action, XInternAtom(x_, "XdndActionCopy", False));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(web().run("return window.__drags;"), Json::array());
    EXPECT_EQ(web().run("return document.querySelector('.url-input input').value;"), "");
    EXPECT_EQ(web().run("return location.href;"), "quelby://localhost/index.html");
    EXPECT_TRUE(fs::exists(song));
}

}  // namespace
}  // namespace quelby
