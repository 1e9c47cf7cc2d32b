#pragma once
// What the web view lets the page and the user do besides showing the page:
// where it may navigate, its right-click menu, file drops and zoom keys. The
// decisions are plain functions; `apply_web_view_rules` wires them to a view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace quelby::shell {

// The view shows the page's own origin only: the origin itself or any path
// under it. Everything else, `about:blank` included, is refused.
bool may_navigate(std::string_view uri, std::string_view origin);

// Takes out of a right-click menu everything of a browser's: a text field
// keeps Cut, Copy, Paste and Select All, anything else keeps nothing; a
// development build keeps the inspector's item too. Separators are kept only
// between items. False when nothing is left to show.
bool trim_context_menu(WebKitContextMenu* menu, bool editable, bool developer);

// The zoom level a zoom key (Ctrl with +, = or -, or Ctrl+0 to reset) leads
// to from `current`, or nothing for any other key.
std::optional<double> zoom_after_key(guint keyval, GdkModifierType state, double current);

// A drag the shell takes for itself instead of the page: one carrying a list
// of files (text/uri-list).
bool shell_takes_drag(GdkDragContext* context);

// Connects the rules to the view: the menu always, the drop handling when the
// window takes drops, and the zoom keys only when the window has them.
void apply_web_view_rules(WebKitWebView* view, const WindowConfig& window, bool developer);

}  // namespace quelby::shell
