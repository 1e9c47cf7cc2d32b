#pragma once

#include <string>
#include <string_view>

namespace quelby {

// `text` as a double-quoted literal: quotes, backslashes and control
// characters escaped (\n, \t, \r, \0, \u{1b}); other characters as they are.
std::string quoted_literal(std::string_view text);

}  // namespace quelby
