#pragma once
// The shell's two plugins: the native file and folder chooser, and the opener
// of addresses and files in the desktop's default programs.

#include "shell/app.h"

namespace quelby::shell {

// "open": options `directory`, `multiple`, `title`, `defaultPath`; answers the
// chosen path (an array of them with `multiple`), or null when cancelled.
Plugin dialog_plugin();

// "open_url", "open_path", "reveal_item_in_dir".
Plugin opener_plugin();

}  // namespace quelby::shell
