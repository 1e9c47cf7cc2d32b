// The program behaves as a desktop application, not a browser: the real
// program under Xvfb with a window manager, driven through WebKitWebDriver,
// with real pointer, keyboard and drag-and-drop input from the X server
// (XTest and the XDND protocol) where the driver's own input would bypass
// the shell.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "helpers/loop_volume.h"
#include "helpers/temp_dir.h"
#include "player/pair_device.h"
#include "shell/desktop_session.h"
#include "shell/web_driver.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "shell/x_windows.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using testing::DrivenDesktop;
using testing::eventually;
using testing::ignore_x_errors;
using testing::property;
using testing::WebDriver;
using testing::write_file;

// The mapped windows that sit directly on the root without the window
// manager's frame: menus and other pop-ups.
int popup_count(Display* x) {
    // Waits until the server has handled the requests sent so far, so the window tree is up to
    // date.
    XSync(x, False);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query counts as no pop-ups, so callers that wait for a menu simply go on polling.
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    int popups = 0;
    for (unsigned i = 0; i < count; ++i) {
        // A window may vanish between the query and this call. With the error handler set in
        // start() the call then returns zero and the window is skipped.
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
    // Returns None until the window manager has listed the window, which is why start() polls this
    // function.
    for (unsigned long client : property(x, DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW)) {
        char* name = nullptr;
        if (XFetchName(x, client, &name) && name != nullptr) {
            // The comparison copies the name into a std::string, so it can be freed before the
            // result is used.
            const bool ours = std::string(name) == "Quelby";
            XFree(name);
            if (ours) return client;
        }
    }
    return None;
}

// A place in pixels of the root window, which is what both XTest motion and XdndPosition take.
struct Point {
    int x = 0;
    int y = 0;
};

// Plays the part of a file manager dragging files onto a window with the
// XDND protocol, and reports what the window answered.
class FileDrag {
  public:
    // The window is never shown. It gives the drag an identity: the target sends its replies to
    // it, and as owner of XdndSelection it receives the requests for the dragged data.
    FileDrag(Display* x, Window target) : x_(x), target_(target) {
        source_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(x_, atom("XdndSelection"), source_, CurrentTime);
    }
    // Destroying the window also gives up the selection, since the server drops an owner that no
    // longer exists.
    ~FileDrag() { XDestroyWindow(x_, source_); }

    // The defaults describe a target that did not answer, so a reply that fails to come in time
    // shows as false.
    struct Outcome {
        bool accepted_over_window = false;
        bool finished = false;
        bool finished_with_success = false;
        Atom action = None;
    };

    // Goes through a whole drag: enter, position, wait for the status, drop, wait for the finish.
    // The drop is sent whatever the status said, so a test can see both answers.
    Outcome drop(Point at, const std::string& uris) {
        Outcome outcome;
        // The top byte of the second value is the protocol version: 5 << 24 is 0x05000000. Its
        // lowest bit stays clear, which says that the types offered all fit in the three slots
        // that follow; one is used.
        send("XdndEnter", {static_cast<long>(source_), 5L << 24,
                           static_cast<long>(atom("text/uri-list")), 0, 0});
        // The position shares one value, x in the upper 16 bits and y in the lower: (300, 200)
        // becomes 300 * 65536 + 200 = 19661000.
        send("XdndPosition", {static_cast<long>(source_), 0, (long{at.x} << 16) | at.y, CurrentTime,
                              static_cast<long>(atom("XdndActionCopy"))});
        if (auto status = wait_for("XdndStatus", uris)) {
            // Bit 0 of the status says whether the target would accept a drop at this place.
            outcome.accepted_over_window = (status->xclient.data.l[1] & 1) != 0;
        }
        send("XdndDrop", {static_cast<long>(source_), 0, CurrentTime, 0, 0});
        if (auto finished = wait_for("XdndFinished", uris)) {
            outcome.finished = true;
            // Bit 0 of the finish message says whether the drop was accepted, and the next value
            // names the action that was carried out.
            outcome.finished_with_success = (finished->xclient.data.l[1] & 1) != 0;
            outcome.action = static_cast<Atom>(finished->xclient.data.l[2]);
        }
        return outcome;
    }

  private:
    Atom atom(const char* name) { return XInternAtom(x_, name, False); }

    // Sends a client message of up to five values; unused slots stay zero from the initialization
    // of the event. Format 32 means an array of long on the client side, even where long has 64
    // bits.
    void send(const char* message, std::vector<long> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target_;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
        // With an empty event mask the event goes to the client that created the window, here the
        // program under test.
        XSendEvent(x_, target_, False, NoEventMask, &event);
        // Xlib buffers requests. Without a flush the message could sit there while the test waits
        // for its answer.
        XFlush(x_);
    }

    // Waits for a message from the target, answering its requests for the
    // dragged data meanwhile.
    std::optional<XEvent> wait_for(const char* message, const std::string& uris) {
        // Stays empty if the message does not arrive within the time eventually allows. Other
        // events are dropped on the way, so messages must be waited for in the order in which they
        // come.
        std::optional<XEvent> found;
        eventually([&] {
            // XNextEvent blocks on an empty queue, so it is called only while XPending reports
            // something; this keeps the time limit in force.
            while (XPending(x_) > 0) {
                XEvent event{};
                XNextEvent(x_, &event);
                // The target may ask for the data before it sends the awaited message. Left
                // without an answer it could hold that message back.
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

    // Follows the selection protocol: put the data into a property of the requesting window first,
    // then notify it.
    void answer(const XSelectionRequestEvent& request, const std::string& uris) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // A reply without a property is a refusal, and this stands for every target type except
        // the one handled below.
        reply.xselection.property = None;
        // Format 8 makes the length a count of bytes. The property is named in the reply only
        // after the data is in place, so the target does not read it too early.
        if (request.target == atom("text/uri-list")) {
            XChangeProperty(x_, request.requestor, request.property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(uris.data()),
                            static_cast<int>(uris.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
        XFlush(x_);
    }

    // Borrowed from the fixture, which closes it in TearDown, after a FileDrag local to the test
    // body is gone.
    Display* x_;
    Window target_;
    Window source_;
};

// SetUp prepares the program's folder but does not start it. A test can thus put a library,
// preferences or a paired player in place and then call start(), which brings up the session, the
// X connection and the window that the other helpers use.
class DesktopBehaviour : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs, so it must cope
        // with a session that was never started.
        if (auto missing = DrivenDesktop::missing_programs()) GTEST_SKIP() << *missing;
        // The program in a folder of its own, so that its media tools are
        // stand-ins: yt-dlp lists two tracks for any link and fails every
        // download.
        program_ = program_dir_ / "quelby_automation";
        std::error_code error;
        // A hard link can't cross file systems. The error goes into a variable instead of an
        // exception, and a copy takes the link's place.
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
        // These succeed without doing or printing anything.
        for (const char* tool : {"ffmpeg", "ffprobe", "deno"}) {
            write_file(bin / tool, "#!/bin/sh\nexit 0\n");
        }
        // A script needs the execute bit to be run by its path. The add option keeps the
        // permissions the files already have.
        for (const auto& entry : fs::directory_iterator(bin)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
    }

    // The connection is closed before the session it belongs to ends; by default Xlib ends the
    // whole process when a connection breaks. x_ is null if start() was not reached or failed
    // early.
    void TearDown() override {
        if (x_ != nullptr) XCloseDisplay(x_);
        driven_.reset();
    }

    // Has to be the folder the driven program uses for the home given to DrivenDesktop, as tests
    // put files here for it to find.
    fs::path app_data() const { return home_ / "data" / "com.quelby.desktop"; }

    // One library track, as a download would have left it.
    void add_track(const std::string& id, const std::string& title, int position) {
        // Meant to be called before start(), so that the track is part of the first snapshot. The
        // marker is written again with the same text for a second track.
        const fs::path library = app_data() / "library";
        fs::create_directories(library);
        write_file(library / ".quelby-library", "Quelby library v1\n");
        // The length matches the 1000 bytes in the record.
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
        // Everything here waits on the step before it: the session, the program, its page, the X
        // connection, the window and finally the layout. Tests call it inside
        // ASSERT_NO_FATAL_FAILURE, because an ASSERT in here leaves only this function.
        driven_ = std::make_unique<DrivenDesktop>(home_.path());
        ASSERT_TRUE(driven_->ready());
        ASSERT_TRUE(driven_->start(program_.string()));
        // The page runs in the shell, with no operation running; what the
        // first snapshot brings, a test waits for itself.
        ASSERT_EQ(driven_->wait_for(
                      "return !document.querySelector('.preferences-button').disabled;", true),
                  true);
        // The lambda assigns x_ on each attempt, so the connection that succeeds is the one that
        // is kept.
        ASSERT_TRUE(eventually(
            [&] { return (x_ = XOpenDisplay(driven_->desktop().display().c_str())) != nullptr; }));
        // Xlib's default handler ends the process on an error, and windows that close while they
        // are being inspected cause such errors in normal use.
        XSetErrorHandler(ignore_x_errors);
        ASSERT_TRUE(eventually([&] { return (window_ = program_window(x_)) != None; }));
        // A place on the page is a place on the screen once the page is laid
        // out at the size the window manager gave the window.
        Json page_size;
        // on_screen() adds page coordinates to the window's corner, so clicks would miss while the
        // page still has an earlier size. page_size is declared outside to let the failure message
        // show the last value seen.
        ASSERT_TRUE(eventually([&] {
            page_size = web().run("return [innerWidth, innerHeight];");
            return page_size == window_size();
        })) << page_size
            << " in a window of " << window_size();
    }

    // The size of the program's window, without the window manager's frame.
    Json window_size() {
        // XGetGeometry fills in every one of these, though only width and height are used.
        Window root = None;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        XSync(x_, False);
        // A null value equals no pair of numbers, so a failed query makes start() poll again.
        if (!XGetGeometry(x_, window_, &root, &x, &y, &width, &height, &border, &depth)) {
            return nullptr;
        }
        // Becomes a JSON array of two numbers, the same shape as the page's answer.
        return {width, height};
    }

    WebDriver& web() { return driven_->web(); }

    // Where the middle of the first element matching `selector` is on the
    // screen; nothing, with a failure that says why, where there is none.
    std::optional<Point> on_screen(const std::string& selector) {
        // Dumping the selector as JSON turns it into a quoted script string, so quotes inside it
        // do no harm. The middle is rounded to whole pixels: x = 100 and a width of 41 give 120.5,
        // hence 121.
        const Json box = web().run("const e = document.querySelector(" + Json(selector).dump() +
                                   ");"
                                   "if (!e) return 'no such element';"
                                   "const r = e.getBoundingClientRect();"
                                   "return [Math.round(r.x + r.width / 2),"
                                   " Math.round(r.y + r.height / 2)];");
        // The script answers with a text when nothing matches, and the checks keep the conversions
        // below from throwing on it.
        if (!box.is_array() || box.size() != 2 || !box[0].is_number_integer() ||
            !box[1].is_number_integer()) {
            ADD_FAILURE() << "no place on the screen for " << selector << ": "
                          << WebDriver::describe(box);
            return std::nullopt;
        }
        // Translating the window's own corner (0, 0) gives its place on the screen. With the
        // corner at (10, 30) and an element's middle at (121, 40), the result is (131, 70).
        int left = 0;
        int top = 0;
        Window child = None;
        XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), 0, 0, &left, &top, &child);
        return Point{left + box[0].get<int>(), top + box[1].get<int>()};
    }

    // Goes through the X server, so the shell sees it like a hand on the mouse. Button 1 is the
    // left one and 3 the right one.
    void real_click(const std::string& selector, unsigned button) {
        const std::optional<Point> place = on_screen(selector);
        // on_screen() has already recorded the failure, so there is nothing to add; the test goes
        // on without the click.
        if (!place) return;
        const Point at = *place;
        // Button events carry no position, so the pointer has to be moved first. The -1 stands for
        // the screen the pointer is on.
        XTestFakeMotionEvent(x_, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(x_, button, True, CurrentTime);
        XTestFakeButtonEvent(x_, button, False, CurrentTime);
        // Makes sure the server has processed the input, not that the page has reacted; callers
        // poll for the effect.
        XSync(x_, False);
    }

    // The keys in held go down in order before the key and come up in reverse after it, as with a
    // hand on the keyboard: Control down, equal down, equal up, Control up.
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
        // Polls because focus often moves only after the page has drawn again. An element that
        // does not exist yet simply fails the attempt.
        return eventually([&] {
            return web().run("return document.activeElement === document.querySelector(" +
                             Json(selector).dump() + ");") == true;
        });
    }

    // Used in failure messages to show where the focus went instead, cut to 120 characters to keep
    // them readable.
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
    std::unique_ptr<DrivenDesktop> driven_;
    Display* x_ = nullptr;
    Window window_ = None;
};

TEST_F(DesktopBehaviour, ShowsNoBrowserMenuAndTextFieldsKeepTheirs) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Counts the events that reach the page, which tells a click that opened no menu from one that
    // never arrived.
    web().run(
        "window.__menus = 0;"
        "document.addEventListener('contextmenu', () => { window.__menus += 1; });"
        "return null;");
    // The baseline, since other pop-up windows may be on the screen already.
    const int before = popup_count(x_);
    int clicks = 0;
    // On the page no menu opens at all, where a browser would offer Back,
    // Forward, Reload, Open Link in New Window or Save Image As.
    for (const char* place : {"h1", ".add-card .section-title", ".brand img", ".nav-item"}) {
        real_click(place, 3);
        ++clicks;
        // The count adds up over the loop, so the fourth click waits for 4. Only after the page
        // has seen the click does a missing menu mean anything.
        ASSERT_TRUE(eventually([&] { return web().run("return window.__menus;") == clicks; }));
        // The menu would follow the page's event at once; give it the time.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(popup_count(x_), before) << place;
        // Closes a menu that did open, so that one failure does not carry over into the next
        // round.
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
    // A property of the window object is lost on any page load, so it reveals a reload that ends
    // at the same address, which location.href would not.
    web().run("window.__stayed = true;");
    // Other schemes, an outside site, and the program's own scheme with a different host, which is
    // a different origin.
    for (const char* away : {"about:blank", "https://example.com/", "data:text/html,<p>away</p>",
                             "file:///", "quelby://other/index.html"}) {
        web().run("location.href = " + Json(away).dump() + "; return null;");
        // A navigation that must not happen has no event to wait for, so it is given a fixed time
        // to show itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(web().run("return location.href;"), "quelby://localhost/index.html") << away;
        EXPECT_EQ(web().run("return window.__stayed === true;"), true) << away;
    }
    // A link the page itself opens in a new window goes nowhere either.
    web().run("window.open('about:blank'); return null;");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(web().run("return window.__stayed === true;"), true);
    // The page is still there with its content, not just its address.
    EXPECT_EQ(web().run("return document.querySelector('h1').textContent;"), "My music.");
}

TEST_F(DesktopBehaviour, ZoomKeysLeaveThePageAsItIs) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The inner width is in CSS pixels and shrinks as the zoom grows: a window 1100 wide would
    // report 1000 at 110 percent.
    const Json width = web().run("return window.innerWidth;");
    // A click on the page gives it the keyboard, so the keys below really go there.
    real_click("h1", 1);
    // Both sets of zoom keys, on the main block and the keypad, and the one that resets the zoom.
    for (KeySym key : {XK_equal, XK_minus, XK_KP_Add, XK_KP_Subtract, XK_0}) {
        real_key(key, {XK_Control_L});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(web().run("return window.innerWidth;"), width) << XKeysymToString(key);
    }
}

TEST_F(DesktopBehaviour, FilesDroppedOnTheWindowAreTakenByTheShell) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Listens in the capture phase on the window, ahead of handlers further down that might stop
    // the events.
    web().run(
        "window.__drags = [];"
        "for (const type of ['dragenter', 'dragover', 'drop'])"
        "  window.addEventListener(type, (e) => window.__drags.push(type), true);"
        "return null;");
    const fs::path song = home_ / "song.mp3";
    write_file(song, "not really music");
    FileDrag drag(x_, window_);
    // Aims at a text field, where a web view would otherwise insert the dropped text.
    const std::optional<Point> field = on_screen(".url-input input");
    ASSERT_TRUE(field);
    // Lines of a text/uri-list end with a carriage return and a line feed.
    const auto outcome = drag.drop(*field, "file://" + song.string() + "\r\n");
    // The shell takes the drop and reports success, yet the page must learn nothing of it. A
    // refusal would leave the page untouched as well, so both sides are checked.
    EXPECT_TRUE(outcome.accepted_over_window);
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.finished_with_success);
    EXPECT_EQ(outcome.action, XInternAtom(x_, "XdndActionCopy", False));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(web().run("return window.__drags;"), Json::array());
    EXPECT_EQ(web().run("return document.querySelector('.url-input input').value;"), "");
    EXPECT_EQ(web().run("return location.href;"), "quelby://localhost/index.html");
    // The action was a copy, so the source file must not be gone.
    EXPECT_TRUE(fs::exists(song));
}

// Focus comes back to the control a dialog was opened from, however the
// dialog closes, and the dialog box itself is never a stop of the Tab key.
TEST_F(DesktopBehaviour, PreferencesGiveFocusBackToTheirButton) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string dialog = ".preferences-dialog";
    // A way to close the dialog, with a name for the failure messages.
    struct Way {
        const char* name;
        std::function<void()> close;
    };
    const Way ways[] = {
        {"Escape", [&] { real_key(XK_Escape); }},
        {"Cancel", [&] { real_click(".preferences-footer .secondary", 1); }},
        {"the close button", [&] { real_click("[aria-label='Close preferences']", 1); }},
        {"saving", [&] { real_click(".preferences-footer .primary", 1); }},
    };
    for (const auto& way : ways) {
        // The button can be disabled for a while, for instance after the round before, and a click
        // on it would then be lost.
        ASSERT_TRUE(eventually([&] {
            return web().run("return !document.querySelector('.preferences-button').disabled;") ==
                   true;
        })) << way.name;
        real_click(".preferences-button", 1);
        // Opening the dialog has to move the focus into it first; otherwise finding it on the
        // button afterwards would prove nothing.
        EXPECT_TRUE(focus_is_on("#audio-quality")) << way.name << ": " << focused();
        way.close();
        EXPECT_TRUE(eventually([&] {
            return web().run("return document.querySelector('" + dialog + "') === null;") == true;
        })) << way.name;
        EXPECT_TRUE(focus_is_on(".preferences-button")) << way.name << ": " << focused();
    }
    // Saving is the last way in the list, so its notice can still be awaited here, and it shows
    // that this round did save.
    EXPECT_TRUE(eventually([&] {
        return web().run(
                   "const n = document.querySelector('.notice.success .notice-text');"
                   "return n ? n.textContent : null;") == "Preferences saved.";
    }));

    real_click(".preferences-button", 1);
    ASSERT_TRUE(focus_is_on("#audio-quality"));
    // Round the dialog and back: every stop is one of its controls.
    for (int i = 0; i < 8; ++i) {
        // Four steps forward for i from 0 to 3, then four back with Shift held for i from 4 to 7.
        real_key(XK_Tab, i < 4 ? std::vector<KeySym>{} : std::vector<KeySym>{XK_Shift_L});
        // Three conditions: the focus is inside the dialog, not on the dialog box itself, and on a
        // button, a select or an input.
        EXPECT_TRUE(eventually([&] {
            return web().run("const d = document.querySelector('" + dialog +
                             "'); const e = document.activeElement;"
                             "return e !== d && d.contains(e) && e.matches('button, select, "
                             "input');") == true;
        })) << "stop "
            << i << ": " << focused();
    }
}

TEST_F(DesktopBehaviour, SongDetailsGiveFocusBackAfterClosingAndAfterASearch) {
    add_track("aaaaaaaaaaa", "Morning Light", 1);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string details = ".track-row .metadata-button";
    const std::string title_field = ".metadata-search input";
    // The row arrives with the first snapshot, which start() does not wait for.
    ASSERT_TRUE(eventually([&] { return !web().element(details).is_null(); }));

    real_click(details, 1);
    EXPECT_TRUE(focus_is_on(title_field)) << focused();
    real_key(XK_Escape);
    EXPECT_TRUE(focus_is_on(details)) << focused();

    // A search disables the fields while it runs; its answer here is a
    // failure (no network), a list or no match, and focus is back in the
    // field the search was started from.
    real_click(details, 1);
    ASSERT_TRUE(focus_is_on(title_field)) << focused();
    real_key(XK_Return);
    // Matches whichever of the three outcomes appears, so the test does not depend on a network.
    const std::string answered =
        "return document.querySelector('.metadata-dialog [role=alert], .metadata-matches, "
        ".metadata-dialog .empty-state') !== null;";
    bool done = false;
    // A search can take longer than one call of eventually allows, so it gets up to four.
    for (int wait = 0; wait < 4 && !done; ++wait) {
        done = eventually([&] { return web().run(answered) == true; });
    }
    ASSERT_TRUE(done);
    EXPECT_TRUE(focus_is_on(title_field)) << focused();

    real_click("[aria-label='Close song details']", 1);
    EXPECT_TRUE(focus_is_on(details)) << focused();
}

TEST_F(DesktopBehaviour, UseDefaultLocationHandsFocusToChooseFolder) {
    const fs::path elsewhere = home_ / "elsewhere";
    fs::create_directories(elsewhere);
    // The marker makes this folder an existing library, so the program can start with it as the
    // current one.
    write_file(elsewhere / ".quelby-library", "Quelby library v1\n");
    fs::create_directories(app_data());
    write_file(
        app_data() / "preferences.json",
        Json{{"audio_quality", 192}, {"library_folder", elsewhere.string()}, {"auto_dismiss", true}}
            .dump());
    ASSERT_NO_FATAL_FAILURE(start());
    real_click(".preferences-button", 1);
    const std::string use_default = ".preference-buttons .text-button";
    ASSERT_TRUE(eventually([&] { return !web().element(use_default).is_null(); }));
    real_click(use_default, 1);
    // The button takes itself off the page when it is used. Focus on a removed element falls back
    // to the document, so it has to be handed on.
    EXPECT_TRUE(eventually([&] { return web().element(use_default).is_null(); }));
    EXPECT_TRUE(focus_is_on(".preference-buttons .secondary")) << focused();
}

TEST_F(DesktopBehaviour, AddingTracksHandsFocusToTheLinkField) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string field = ".url-input input";
    real_click(field, 1);
    // The text is typed through the driver, the Enter key that follows is real input from the X
    // server.
    ASSERT_TRUE(web().type(field, "https://www.youtube.com/playlist?list=PL0"));
    real_key(XK_Return);
    const std::string add = ".preview-footer .primary";
    ASSERT_TRUE(eventually([&] { return !web().element(add).is_null(); }));
    EXPECT_EQ(web().run("return document.querySelector('" + add + "').textContent;"),
              "Add 2 tracks");
    real_click(add, 1);
    // The card disappears together with the button that had the focus, the same situation as with
    // the default location.
    EXPECT_TRUE(eventually([&] { return web().element(".preview-card").is_null(); }));
    EXPECT_TRUE(focus_is_on(field)) << focused();
    // Both downloads fail with the stand-in; focus stays where it was put.
    EXPECT_TRUE(eventually([&] {
        return web().run("return document.querySelector('.queue-count').textContent;") == "2/2";
    }));
    EXPECT_TRUE(focus_is_on(field)) << focused();
}

// The page's look in the real web view, at the maximised, the restored and
// the smallest window.
class DesktopLayout : public DesktopBehaviour {
  protected:
    // Runs `check` at each of the three window sizes.
    void at_each_size(const std::function<void(const std::string&)>& check) {
        // The window is as start() left it. The order of the sizes matters: a maximised window has
        // to be restored before it can be resized.
        check("maximised");
        const Atom vertical = XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        const Atom horizontal = XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        // A request to the window manager to change a window's state: 0 removes the states named
        // in the next two values, here both directions of maximising, and the 1 marks the sender
        // as an ordinary application.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = XInternAtom(x_, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 0;
        event.xclient.data.l[1] = static_cast<long>(vertical);
        event.xclient.data.l[2] = static_cast<long>(horizontal);
        event.xclient.data.l[3] = 1;
        // Window managers listen on the root window with these two masks, so the message is sent
        // there although it names the program's window.
        XSendEvent(x_, DefaultRootWindow(x_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(x_);
        // A fatal failure returns from this helper alone; the sizes that follow are then not
        // checked, and the test counts as failed.
        ASSERT_TRUE(eventually([&] { return web().run("return window.innerWidth;") == 1100; }));
        check("1100 x 780");
        // Deliberately smaller than the window allows, so the result is its minimum size and not
        // the 300 x 200 asked for.
        XResizeWindow(x_, window_, 300, 200);
        XFlush(x_);
        ASSERT_TRUE(eventually([&] { return web().run("return window.innerWidth;") == 760; }));
        check("760 x 600");
    }
};

TEST_F(DesktopLayout, SloganOnTwoLinesAndAlbumCardsTopAligned) {
    Json details = Json::object();
    // The second title wraps while the others fit on one line, which gives cards of different
    // heights in one row.
    const char* albums[] = {"Blue", "An album whose name is long enough to wrap in its card",
                            "Green", "Red"};
    for (int i = 0; i < 4; ++i) {
        // Repeats one letter eleven times, so i = 2 gives "ccccccccccc". The same id under the
        // "library:" prefix ties the details to the track.
        const std::string id(11, static_cast<char>('a' + i));
        add_track(id, "Song " + std::to_string(i), i + 1);
        details["library:" + id] = {
            {"title", "Song " + std::to_string(i)},
            {"artist", "Someone"},
            {"album", albums[i]},
            {"album_artist", nullptr},
            {"year", nullptr},
            {"recording_id", "0d5b3c1e-1111-4222-8333-44445555666" + std::to_string(i)},
            {"release_id", nullptr}};
    }
    // Written before start(), like the tracks, so the albums are known when the page first asks.
    write_file(app_data() / "music-details.json", details.dump(2));
    ASSERT_NO_FATAL_FAILURE(start());
    // The switch comes with the tracks of the first snapshot.
    ASSERT_TRUE(eventually([&] { return !web().element(".view-switch").is_null(); }));
    // The second button of the switch shows the albums, one card for each of the four names.
    real_click(".view-switch button:nth-child(2)", 1);
    ASSERT_TRUE(eventually(
        [&] { return web().run("return document.querySelectorAll('.album-card').length;") == 4; }));
    at_each_size([&](const std::string& size) {
        // Divides the height of the slogan by its line height: 48 over 24 would be 2 lines.
        // Rounding takes care of fractions of a pixel.
        EXPECT_EQ(web().run("const s = document.querySelector('.sidebar-slogan');"
                            "return Math.round(s.getBoundingClientRect().height /"
                            " parseFloat(getComputedStyle(s).lineHeight));"),
                  2)
            << size;
        // The cards that share the first row start at one height, whatever
        // the length of their titles.
        const Json tops = web().run(
            "const cards = [...document.querySelectorAll('.album-card')];"
            "const row = cards[0].getBoundingClientRect().top;"
            "return cards.filter((c) => c.getBoundingClientRect().top === row)"
            "  .map((c) => Math.round(c.querySelector('.album-art').getBoundingClientRect().top"
            "    - row));");
        ASSERT_TRUE(tops.is_array()) << size << ": " << WebDriver::describe(tops);
        // With a single card in the row there would be nothing to compare, and the test would pass
        // without checking the alignment.
        ASSERT_GE(tops.size(), 2u) << size;
        for (const auto& top : tops) EXPECT_EQ(top, 0) << size << ": " << tops;
    });
}

TEST_F(DesktopLayout, PlayerTimeHeadSitsOverTheTimes) {
    // The size is 8 << 20 bytes, or 8 MiB. Where such a volume can't be made, the test is skipped
    // with the reason.
    auto volume = testing::LoopVolume::create(8 << 20);
    if (!volume) GTEST_SKIP() << volume.error();
    const fs::path music = (*volume)->mount_point() / "Music";
    fs::create_directories(music);
    // Not audio at all: listed under its file name, without a time.
    write_file(music / "Walking Home.mp3", "not really music");
    write_file(music / "Rain.mp3", "not really music either");
    fs::create_directories(app_data());
    // Pairs the folder before the start, so the program finds its player without going through a
    // dialog.
    ASSERT_TRUE(pair_folder(app_data(), music.string()));
    ASSERT_NO_FATAL_FAILURE(start());
    real_click(".nav-item:nth-child(2)", 1);
    ASSERT_TRUE(eventually([&] {
        return web().run("return document.querySelectorAll('.device-song').length;") == 2;
    }));
    // The head in question is the third cell of the header row, index 2; its right edge comes
    // first in the list, followed by those of the songs.
    at_each_size([&](const std::string& size) {
        // The right edges of the texts, as drawn.
        const Json edges = web().run(
            "const edge = (e) => { const r = document.createRange(); r.selectNodeContents(e);"
            "  return Math.round(r.getBoundingClientRect().right); };"
            "const head = document.querySelectorAll('.device-song-header > *')[2];"
            "return [edge(head), ...[...document.querySelectorAll('.song-time')].map(edge)];");
        ASSERT_TRUE(edges.is_array()) << size << ": " << WebDriver::describe(edges);
        // One edge for the head and one for each of the two songs, which makes the indexes below
        // valid.
        ASSERT_EQ(edges.size(), 3u) << size;
        EXPECT_EQ(edges[0], edges[1]) << size << ": " << edges;
        EXPECT_EQ(edges[0], edges[2]) << size << ": " << edges;
    });
}

}  // namespace
}  // namespace quelby
