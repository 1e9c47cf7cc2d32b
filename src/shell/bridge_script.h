#pragma once
// The script the shell puts into the page before any of the page's own runs.

#include <string>
#include <string_view>

namespace quelby::shell {

// Defines `__QUELBY_IN_SHELL__` (true) and `__QUELBY_POST__(text)`, which sends
// one JSON text to the message handler `handler` and resolves with the reply's
// JSON text or rejects with an Error carrying the message.
std::string bridge_script(std::string_view handler);

}  // namespace quelby::shell
