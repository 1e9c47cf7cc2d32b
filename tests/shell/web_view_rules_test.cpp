// The web view's rules as plain decisions: where it may go, what its
// right-click menus keep, and what the zoom keys do.

#include "shell/web_view_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelby::shell {
namespace {

// Scheme and host without a closing slash, so the rule itself has to find where the host ends.
constexpr const char* origin = "quelby://localhost";

TEST(Navigation, OnlyThePagesOwnOriginIsShown) {
    struct Case {
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        {"quelby://localhost", true},
        {"quelby://localhost/", true},
        {"quelby://localhost/index.html", true},
        {"quelby://localhost/assets/index.js?x#y", true},
        {"about:blank", false},
        {"about:srcdoc", false},
        {"", false},
        {"quelby://localhost.example.com/index.html", false},
        {"quelby://localhost:8080/index.html", false},
        {"quelby://localhost@example.com/", false},
        {"quelby://other/index.html", false},
        {"https://example.com/", false},
        {"file:///home/u/song.mp3", false},
        {"data:text/html,<p>hi</p>", false},
        {"javascript:alert(1)", false},
        {"blob:quelby://localhost/0d5b3c1e", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_navigate(c.uri, origin), c.allowed) << c.uri;
    EXPECT_TRUE(may_navigate("http://localhost:1420/", "http://localhost:1420"));
    // The same rule for a port: 14201 starts with 1420 but is a different one.
    EXPECT_FALSE(may_navigate("http://localhost:14201/", "http://localhost:1420"));
    EXPECT_FALSE(may_navigate("quelby://localhost/", ""));
}

using Action = WebKitContextMenuAction;
// Stands for a separator in the lists below, so that a whole menu can be written and compared as a
// plain vector of actions.
constexpr Action separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// The caller owns the menu and releases it with g_object_unref. The new items are floating
// references, which the menu takes over as they are appended, so they are not released here.
WebKitContextMenu* menu_of(const std::vector<Action>& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (Action action : actions) {
        webkit_context_menu_append(
            menu, action == separator ? webkit_context_menu_item_new_separator()
                                      : webkit_context_menu_item_new_from_stock_action(action));
    }
    return menu;
}

// The list and its items still belong to the menu, so nothing is freed here. Separators are turned
// back into the marker that menu_of accepts, which makes the two functions each other's reverse.
std::vector<Action> actions_of(WebKitContextMenu* menu) {
    std::vector<Action> actions;
    for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr;
         entry = entry->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        actions.push_back(webkit_context_menu_item_is_separator(item)
                              ? separator
                              : webkit_context_menu_item_get_stock_action(item));
    }
    return actions;
}

// The menus WebKit offers: on the page, a link, an image, a text field.
const std::vector<Action> page_menu = {
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
const std::vector<Action> link_menu = {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                       WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                                       WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                                       WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD};
const std::vector<Action> image_menu = {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
                                        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                                        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
                                        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD};
// Copy is offered here as in a text field, so what is kept can't depend on the action alone: the
// editable flag decides.
const std::vector<Action> selection_menu = {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator,
                                            WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
// Has items to drop at the start, in the middle and at the end, so that separators are left with
// nothing on one side.
const std::vector<Action> field_menu = {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
                                        separator,
                                        WEBKIT_CONTEXT_MENU_ACTION_CUT,
                                        WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                                        WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                                        separator,
                                        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                                        separator,
                                        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
                                        WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
                                        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
                                        separator,
                                        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};

// Trimming also has to tidy the separators. Of the four in the text field's menu, the first loses
// the spelling guess before it and goes, the second stays between Paste and Select All, and the
// two around the input methods have no group left to divide. One of them is needed again only when
// the inspector is kept after Select All.
TEST(ContextMenu, KeepsOnlyATextFieldsEditingItems) {
    struct Case {
        const char* name;
        std::vector<Action> offered;
        bool editable;
        bool developer;
        std::vector<Action> kept;
    };
    const std::vector<Action> editing = {
        WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
    std::vector<Action> editing_and_inspector = editing;
    editing_and_inspector.push_back(separator);
    editing_and_inspector.push_back(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);
    // The developer flag keeps an inspector item that is offered and adds none: the page's menu
    // has none and stays empty. For selected text the inspector is all that is left, so the
    // separator before it goes too.
    const Case cases[] = {
        {"page", page_menu, false, false, {}},
        {"link", link_menu, false, false, {}},
        {"image", image_menu, false, false, {}},
        {"selected text", selection_menu, false, false, {}},
        {"text field", field_menu, true, false, editing},
        {"page, development build", page_menu, false, true, {}},
        {"selected text, development build",
         selection_menu,
         false,
         true,
         {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
        {"text field, development build", field_menu, true, true, editing_and_inspector},
    };
    for (const auto& c : cases) {
        WebKitContextMenu* menu = menu_of(c.offered);
        // The menu is changed in place, and the result says whether anything is left in it. This
        // call must come before actions_of, which reads the trimmed menu.
        EXPECT_EQ(trim_context_menu(menu, c.editable, c.developer), !c.kept.empty()) << c.name;
        EXPECT_EQ(actions_of(menu), c.kept) << c.name;
        g_object_unref(menu);
    }
}

TEST(ZoomKeys, StepThroughTheLevelsAndReset) {
    struct Case {
        guint keyval;
        int state;
        double current;
        // No level means that the key is not a zoom key. That differs from a level equal to the
        // current one, which is the answer at either end of the range.
        std::optional<double> level;
    };
    const int ctrl = GDK_CONTROL_MASK;
    // A step goes to the next level in the list and is not a fixed amount: from 1.0 to 1.1, then
    // to 1.25. A zoom between two levels moves to the nearest one in the key's direction, so 1.05
    // becomes 1.1 and not 1.15. At 3.0 and 0.5 the level stays. Shift is accepted with Ctrl, as
    // many keyboards need it to type a plus.
    const Case cases[] = {
        {GDK_KEY_plus, ctrl | GDK_SHIFT_MASK, 1.0, 1.1},
        {GDK_KEY_equal, ctrl, 1.0, 1.1},
        {GDK_KEY_KP_Add, ctrl, 1.1, 1.25},
        {GDK_KEY_plus, ctrl, 1.05, 1.1},
        {GDK_KEY_plus, ctrl, 3.0, 3.0},
        {GDK_KEY_minus, ctrl, 1.0, 0.9},
        {GDK_KEY_KP_Subtract, ctrl, 0.9, 0.8},
        {GDK_KEY_minus, ctrl, 0.5, 0.5},
        {GDK_KEY_0, ctrl, 2.5, 1.0},
        {GDK_KEY_KP_0, ctrl, 0.5, 1.0},
        // Without Ctrl, or with another modifier, a key is the page's.
        {GDK_KEY_plus, 0, 1.0, std::nullopt},
        {GDK_KEY_plus, ctrl | GDK_MOD1_MASK, 1.0, std::nullopt},
        {GDK_KEY_a, ctrl, 1.0, std::nullopt},
        {GDK_KEY_1, ctrl, 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        // The levels are compared exactly, so the result has to be the listed value itself; one
        // reached by repeated adding could differ in its last bits.
        EXPECT_EQ(zoom_after_key(c.keyval, static_cast<GdkModifierType>(c.state), c.current),
                  c.level)
            << gdk_keyval_name(c.keyval) << " " << c.state << " at " << c.current;
    }
}

}  // namespace
}  // namespace quelby::shell
