#pragma once
// The operating system's description of an error, as shown to the user:
// "No such file or directory (os error 2)".

#include <string>
#include <system_error>

namespace quelby {

std::string system_error_text(int error_number);
std::string system_error_text(const std::error_code& code);

// The text for the current errno.
std::string last_system_error_text();

}  // namespace quelby
