// `cmake --install` into a temporary prefix: the program, its resource folder
// where an installed program looks for it, the desktop entry and the icons
// that put it in the desktop's menus; then the installed program started from
// there, finding its resource folder and the media tools in it.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helpers/temp_dir.h"
#include "shell/desktop_session.h"
#include "shell/web_driver.h"
#include "support/process.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xutil.h>

#include "shell/x_windows.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using testing::Child;
using testing::client_window_of;
using testing::DesktopSession;
using testing::eventually;
using testing::free_port;
using testing::ignore_x_errors;
using testing::property;
using testing::WebDriver;

constexpr const char* app_id = "com.quelby.desktop";
constexpr int icon_sizes[] = {16, 24, 32, 48, 64, 128, 256};

// "" when the command ran and exited with 0, else what went wrong.
std::string run_ok(const ProcessCommand& command) {
    auto output = run_process(command);
    if (!output)
        return command.program.string() + ": can't start (errno " + std::to_string(output.error()) +
               ")";
    if (!output->status.success()) {
        return command.program.string() + ": " + describe_exit_status(output->status) + "\n" +
               output->standard_output + output->standard_error;
    }
    return "";
}

// A prefix with a space in it, as a user's might have.
class Installed : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string installed = run_ok(
            {QUELBY_CMAKE, {"--install", QUELBY_BINARY_DIR, "--prefix", prefix_.string()}, {}});
        ASSERT_EQ(installed, "");
    }

    testing::TempDir root_;
    const fs::path prefix_ = root_ / "my apps";
};

TEST_F(Installed, ProgramResourceFolderDesktopEntryAndIcons) {
    const fs::path program = prefix_ / "bin" / "quelby";
    struct stat info {};
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // The resource folder an installed program looks in, with the media tools
    // folder left for scripts/install-media-tools.sh.
    const fs::path tools = prefix_ / "lib" / "quelby" / "bin";
    EXPECT_TRUE(fs::is_directory(tools));
    EXPECT_TRUE(fs::is_empty(tools));

    const fs::path entry = prefix_ / "share" / "applications" / (std::string(app_id) + ".desktop");
    ASSERT_TRUE(fs::is_regular_file(entry));
    if (testing::find_program("desktop-file-validate").empty()) {
        ADD_FAILURE() << "needs desktop-file-validate (desktop-file-utils)";
    } else {
        EXPECT_EQ(run_ok({"desktop-file-validate", {entry.string()}, {}}), "");
    }
    // As the desktop's menus read it: shown, starting the installed program,
    // with the application's icon.
    GDesktopAppInfo* info_entry = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info_entry, nullptr);
    GAppInfo* app = G_APP_INFO(info_entry);
    EXPECT_STREQ(g_app_info_get_name(app), "Quelby");
    EXPECT_TRUE(g_app_info_should_show(app));
    char** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(app), nullptr, &argv, nullptr));
    EXPECT_EQ(g_strv_length(argv), 1u);
    EXPECT_EQ(std::string(argv[0]), program.string());
    g_strfreev(argv);
    GIcon* icon = g_app_info_get_icon(app);
    ASSERT_TRUE(icon != nullptr && G_IS_THEMED_ICON(icon));
    EXPECT_STREQ(g_themed_icon_get_names(G_THEMED_ICON(icon))[0], app_id);
    g_object_unref(info_entry);

    // The icon in the hicolor theme at each size, and scalable.
    const fs::path theme = prefix_ / "share" / "icons" / "hicolor";
    for (int size : icon_sizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path png = theme / folder / "apps" / (std::string(app_id) + ".png");
        GError* error = nullptr;
        GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), &error);
        ASSERT_NE(image, nullptr) << png << ": " << error->message;
        EXPECT_EQ(gdk_pixbuf_get_width(image), size) << png;
        EXPECT_EQ(gdk_pixbuf_get_height(image), size) << png;
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(image)) << png;
        g_object_unref(image);
    }
    const fs::path svg = theme / "scalable" / "apps" / (std::string(app_id) + ".svg");
    EXPECT_NE(testing::read_file(svg).find("<svg"), std::string::npos);

    // Found by name the way the desktop finds it: the hicolor theme over the
    // system's icon folders and the prefix's.
    if (!fs::exists("/usr/share/icons/hicolor/index.theme")) {
        GTEST_SKIP() << "the icon lookup needs the hicolor theme's index (hicolor-icon-theme)";
    }
    GtkIconTheme* icons = gtk_icon_theme_new();
    const std::string prefix_icons = (prefix_ / "share" / "icons").string();
    const gchar* path[] = {prefix_icons.c_str(), "/usr/share/icons"};
    gtk_icon_theme_set_search_path(icons, path, 2);
    for (int size : {48, 96}) {
        GtkIconInfo* found = gtk_icon_theme_lookup_icon(icons, app_id, size, GtkIconLookupFlags{});
        ASSERT_NE(found, nullptr) << size;
        EXPECT_TRUE(std::string(gtk_icon_info_get_filename(found)).starts_with(prefix_icons))
            << gtk_icon_info_get_filename(found);
        g_object_unref(found);
    }
    g_object_unref(icons);
}

void install_tool(const fs::path& path, const std::string& body) {
    testing::write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(Installed, StartsFromThePrefixAndFindsItsResourceFolderAndTools) {
    const std::string driver_program = testing::find_program("WebKitWebDriver");
    if (DesktopSession::missing_programs() || driver_program.empty()) {
        GTEST_SKIP() << "needs Xvfb, openbox and WebKitWebDriver (xvfb, openbox, "
                        "webkit2gtk-driver)";
    }
    testing::TempDir home;
    DesktopSession desktop(home.path());
    ASSERT_TRUE(desktop.ready());
    GSubprocessLauncher* launcher = desktop.launcher();

    // The installed program itself opens its window.
    {
        Display* x = nullptr;
        ASSERT_TRUE(
            eventually([&] { return (x = XOpenDisplay(desktop.display().c_str())) != nullptr; }));
        XSetErrorHandler(ignore_x_errors);
        const Window root = DefaultRootWindow(x);
        ASSERT_TRUE(eventually(
            [&] { return !property(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }));
        Child program(launcher, {(prefix_ / "bin" / "quelby").string()});
        Window window = None;
        EXPECT_TRUE(
            eventually([&] { return (window = client_window_of(x, program.pid())) != None; }));
        EXPECT_FALSE(program.exit_status().has_value());
        // The desktop ties the window to the menu's entry by its class.
        const fs::path entry =
            prefix_ / "share" / "applications" / (std::string(app_id) + ".desktop");
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr);
        XClassHint hint{};
        if (window != None && XGetClassHint(x, window, &hint)) {
            EXPECT_STREQ(hint.res_name, g_desktop_app_info_get_startup_wm_class(info));
            XFree(hint.res_name);
            XFree(hint.res_class);
        } else {
            ADD_FAILURE() << "the window has no class";
        }
        g_object_unref(info);
        XCloseDisplay(x);
    }

    // The same program with automation allowed, put beside it, answers the
    // page's calls from the installed layout: the tools are looked for in
    // <prefix>/lib/quelby/bin and run from there.
    const fs::path automation = prefix_ / "bin" / "quelby_automation";
    fs::copy_file(QUELBY_AUTOMATION_PROGRAM, automation);
    const fs::path tools = prefix_ / "lib" / "quelby" / "bin";
    install_tool(tools / "yt-dlp",
                 "printf '%s' '{\"id\":\"dQw4w9WgXcQ\",\"title\":\"From the prefix\","
                 "\"duration\":3}'\n");
    install_tool(tools / "deno", "exit 0\n");
    install_tool(tools / "ffmpeg", "exit 0\n");

    const int port = free_port();
    Child driver(launcher, {driver_program, "--port=" + std::to_string(port)});
    WebDriver web(port);
    ASSERT_TRUE(eventually([&] { return web.request("GET", "/status").is_object(); }));
    ASSERT_TRUE(web.start(automation.string()));
    ASSERT_TRUE(eventually(
        [&] { return web.run("return typeof window.__QUELBY_POST__ === 'function';") == true; }));

    const std::string snapshot = web.call("snapshot");
    ASSERT_TRUE(snapshot.starts_with("ok:")) << snapshot;
    EXPECT_EQ(Json::parse(snapshot.substr(3))["tools"], Json::array({"ffprobe"}));
    EXPECT_EQ(web.call("inspect_url", {{"url", "https://youtu.be/dQw4w9WgXcQ"}}),
              R"(ok:[{"id":"dQw4w9WgXcQ","title":"From the prefix","duration":3.0}])");
    web.stop();
}

}  // namespace
}  // namespace quelby
