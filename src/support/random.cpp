/*
 * Fills buffers from the kernel's getrandom and turns single random bytes into letters and digits,
 * drawing again when one is rejected.
 */
#include "support/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace quelby {

void random_bytes(void* buffer, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("the system's random source failed");
        }
        // getrandom may deliver fewer bytes than asked, so the next turn requests only the rest.
        out += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::string random_alphanumeric(std::size_t count) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    text.reserve(count);
    // Counts accepted characters, not draws: 247 gives index 61, '9', while 248 would wrap round
    // to 'A' and is dropped.
    while (text.size() < count) {
        std::uint8_t byte;
        random_bytes(&byte, 1);
        // 248 is the largest multiple of 62 below 256: rejecting above it keeps letters uniform.
        if (byte < 248) text.push_back(alphabet[byte % alphabet.size()]);
    }
    return text;
}

}  // namespace quelby
