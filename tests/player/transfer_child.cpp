// Runs one transfer to the paired player and reports the outcome, so that a
// test can kill it at any moment: transfer_child APP_DATA ID...
#include <cstdio>
#include <string>
#include <vector>

#include "player/pairing.h"
#include "player/transfer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: transfer_child APP_DATA ID...\n", stderr);
        return 2;
    }
    const std::filesystem::path app_data = argv[1];
    const std::vector<std::string> ids(argv + 2, argv + argc);
    auto pairing = quelby::load_saved_pairing(app_data);
    if (!pairing || !*pairing) {
        std::fputs("no pairing\n", stderr);
        return 2;
    }
    auto result = quelby::transfer_to_player(app_data, **pairing, ids);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    std::printf("%llu %llu\n", static_cast<unsigned long long>(result->copied),
                static_cast<unsigned long long>(result->skipped));
    return 0;
}
