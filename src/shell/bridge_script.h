#pragma once
// The scripts the shell puts into the page's top frame before any of the
// page's own scripts run.
//
// The message handler lives in a script world of its own, where no script
// of the page or of any frame runs: only the world's script below, injected
// into the top frame alone, can post to it, and it tells the origin of the
// frame it runs in with every message. The page reaches it through DOM
// events on its document, which other frames can't reach unless they share
// the page's origin.

#include <string>
#include <string_view>

namespace quelby::shell {

// The name of the bridge's own script world.
inline constexpr std::string_view bridge_world = "quelby-bridge";

// In the page's world: defines `__QUELBY_IN_SHELL__` (true) and
// `__QUELBY_POST__(text)`, which sends one JSON text to the native side and
// resolves with the reply's JSON text or rejects with an Error carrying the
// message.
std::string bridge_script();

// In the bridge's world: posts each call to the message handler `handler` as
// [the frame's origin, the JSON text], and hands the reply back: a string on
// success, an object whose `error` is the message otherwise.
std::string bridge_world_script(std::string_view handler);

}  // namespace quelby::shell
