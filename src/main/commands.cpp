// The table of commands the page can call, with the keys of their arguments
// in the order they are decoded.

#include <vector>

#include "main/dispatcher.h"
#include "settings/preferences.h"

namespace quelby {

std::span<const CommandSpec> command_table() {
    static const std::vector<CommandSpec> table = {
        blocking_command("get_preferences", &get_preferences, {}, &preferences_view_json),
    };
    return table;
}

}  // namespace quelby
