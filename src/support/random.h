#pragma once
// Random bytes from the operating system.

#include <cstddef>
#include <string>

namespace quelby {

void random_bytes(void* buffer, std::size_t size);

// `count` random ASCII letters and digits.
std::string random_alphanumeric(std::size_t count);

}  // namespace quelby
