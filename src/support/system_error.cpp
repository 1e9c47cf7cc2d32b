#include "support/system_error.h"

#include <cerrno>
#include <cstring>

namespace quelby {

std::string system_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not be `buffer`.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string system_error_text(const std::error_code& code) {
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        return system_error_text(code.value());
    }
    return code.message();
}

std::string last_system_error_text() {
    return system_error_text(errno);
}

}  // namespace quelby
