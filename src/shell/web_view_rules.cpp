/*
 * Limits what the user and the page can do with the web view through GTK and WebKit signals.
 * `apply_web_view_rules` connects the handlers, which pass the event to the decision functions and
 * translate the answer into the signal's convention, where TRUE means handled and keeps WebKit's
 * own handling from running. `may_navigate` isn't wired here and is left for the caller to ask. A
 * file drop passes through several handlers in turn: motion, leave, drop, then the arrival of the
 * data. The mark set on the drag context at the drop links the last two.
 */
#include "shell/web_view_rules.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <vector>

namespace quelby::shell {
namespace {

// Must stay in ascending order: `zoom_after_key` takes the first step that fits, from the front to
// zoom in and from the back to zoom out.
constexpr std::array zoom_steps{0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr const char* uri_list = "text/uri-list";
// Marks a drag context whose drop the shell asked the data of.
constexpr const char* taken_mark = "quelby-drop-taken";

bool kept_action(WebKitContextMenuAction action, bool editable, bool developer) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return editable;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return developer;
        // Every action not named above goes, including those a later WebKit may add.
        default:
            return false;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer developer) {
    const bool editable = webkit_hit_test_result_context_is_editable(hit);
    // TRUE keeps WebKit from showing the menu at all.
    return trim_context_menu(menu, editable, developer != nullptr) ? FALSE : TRUE;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!shell_takes_drag(context)) return FALSE;
    // A copy, never a move: the source keeps its files whatever we do.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    // The page never saw this drag enter, so it doesn't see it leave either.
    if (shell_takes_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer) {
    if (!shell_takes_drag(context)) return FALSE;
    // The data arrives later in `on_drag_data_received`, a signal that also fires for requests
    // WebKit makes itself. The mark tells the two apart, so it is set before the request.
    g_object_set_data(G_OBJECT(context), taken_mark, GINT_TO_POINTER(1));
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer) {
    if (g_object_get_data(G_OBJECT(context), taken_mark) == nullptr) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    // The shell takes the files; nothing of the program uses them.
    gchar** uris = gtk_selection_data_get_uris(data);
    // The source is told whether a list could be read; FALSE means it must not delete its files.
    // `uris` may be null, which `g_strfreev` accepts.
    gtk_drag_finish(context, uris != nullptr, FALSE, time);
    g_strfreev(uris);
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    const auto level = zoom_after_key(event->keyval, static_cast<GdkModifierType>(event->state),
                                      webkit_web_view_get_zoom_level(view));
    if (!level) return FALSE;
    webkit_web_view_set_zoom_level(view, *level);
    return TRUE;
}

}  // namespace

bool may_navigate(std::string_view uri, std::string_view origin) {
    // Every text starts with an empty one, so an empty origin has to be refused explicitly.
    if (origin.empty() || !uri.starts_with(origin)) return false;
    const std::string_view rest = uri.substr(origin.size());
    // The prefix alone isn't enough: an origin ending in "local" is also the start of one ending
    // in "localhost", where the rest would be "host". The origin must come without a closing
    // slash, or its own paths would be refused.
    return rest.empty() || rest.front() == '/';
}

bool trim_context_menu(WebKitContextMenu* menu, bool editable, bool developer) {
    // Items are collected first and removed after the loop, because removing one would change the
    // list being walked.
    std::vector<WebKitContextMenuItem*> removed;
    // Whether a kept item comes before, and a separator waits for one after.
    bool item_before = false;
    WebKitContextMenuItem* pending_separator = nullptr;
    for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr;
         entry = entry->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        if (webkit_context_menu_item_is_separator(item)) {
            // For a text field's Cut, separator, Back, separator, Copy, separator, the first
            // separator waits, Back and the second go, Copy confirms the first, and the last is
            // dropped after the loop. What is left is Cut, separator, Copy.
            if (!item_before || pending_separator != nullptr) {
                removed.push_back(item);
            } else {
                pending_separator = item;
            }
            continue;
        }
        if (kept_action(webkit_context_menu_item_get_stock_action(item), editable, developer)) {
            item_before = true;
            pending_separator = nullptr;
        } else {
            removed.push_back(item);
        }
    }
    if (pending_separator != nullptr) removed.push_back(pending_separator);
    for (WebKitContextMenuItem* item : removed) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) > 0;
}

std::optional<double> zoom_after_key(guint keyval, GdkModifierType state, double current) {
    // The mask leaves out Caps Lock and Num Lock. Shift is tolerated because many layouts need it
    // to type a plus, while Ctrl with Alt is refused.
    const auto modifiers = state & gtk_accelerator_get_default_mod_mask();
    if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return std::nullopt;
    switch (keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add: {
            const auto next =
                std::ranges::find_if(zoom_steps, [&](double s) { return s > current + 0.001; });
            return next == zoom_steps.end() ? zoom_steps.back() : *next;
        }
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract: {
            const auto below = std::ranges::find_if(zoom_steps | std::views::reverse,
                                                    [&](double s) { return s < current - 0.001; });
            return below == (zoom_steps | std::views::reverse).end() ? zoom_steps.front() : *below;
        }
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
            return 1.0;
        default:
            return std::nullopt;
    }
}

bool shell_takes_drag(GdkDragContext* context) {
    const GdkAtom wanted = gdk_atom_intern_static_string(uri_list);
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
         target = target->next) {
        // Atoms are interned, so comparing them is enough to compare the names.
        if (GDK_POINTER_TO_ATOM(target->data) == wanted) return true;
    }
    return false;
}

void apply_web_view_rules(WebKitWebView* view, const WindowConfig& window, bool developer) {
    // The flag travels as the pointer itself, null or not, so there is no handler data to own or
    // free.
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu),
                     developer ? GINT_TO_POINTER(1) : nullptr);
    if (window.drag_drop) {
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
        g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
    }
    if (window.zoom_hotkeys) {
        g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    }
}

}  // namespace quelby::shell
