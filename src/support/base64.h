#pragma once
// Base64 with the standard alphabet and `=` padding (RFC 4648, section 4),
// without line breaks.

#include <string>
#include <string_view>

namespace quelby {

std::string base64_encode(std::string_view bytes);

}  // namespace quelby
