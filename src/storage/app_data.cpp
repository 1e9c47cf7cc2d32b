/*
 * Locates the application's data folder and writes JSON records into place so that a reader finds
 * either the old file or the complete new one. The order in `write_json_atomic` carries that
 * guarantee: write, sync, close, then rename.
 */
#include "storage/app_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/files.h"
#include "support/system_error.h"
#include "support/uuid.h"

namespace quelby {

namespace fs = std::filesystem;

fs::path default_library_folder(const fs::path& app_data) {
    return app_data / "library";
}

Result<fs::path> app_data_dir(const AppHandle& app) {
    auto data_home = app.user_data_dir();
    if (!data_home) return fail(data_home.error());
    const fs::path folder = *data_home / app_identifier;
    // Creating the library folder creates its parent as well, so the returned folder exists.
    if (auto created = create_folders(default_library_folder(folder), 0777); !created) {
        return fail(system_error_text(created.error()));
    }
    return folder;
}

Status write_json_atomic(const fs::path& target, const json::Json& record) {
    fs::path temporary = target;
    // "a.json" becomes "a.UUID.tmp" in the same folder, which keeps the rename within one file
    // system.
    temporary.replace_extension(random_uuid_v4().text() + ".tmp");

    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(last_system_error_text());
    // The temporary file stays behind on every failure: the target is what matters.
    auto fail_closing = [fd](std::string message) {
        close(fd);
        return fail(std::move(message));
    };

    auto text = json::write_pretty(record);
    if (!text) return fail_closing(text.error());
    std::string_view rest = *text;
    // A write may take only part: 4096 of 10000 bytes leaves 5904 for the next round.
    while (!rest.empty()) {
        const ssize_t written = write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail_closing(last_system_error_text());
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Syncing before the rename keeps the new name from pointing at unwritten content after a
    // power cut.
    if (fsync(fd) != 0) return fail_closing(last_system_error_text());
    if (close(fd) != 0) return fail(last_system_error_text());
    // Only once its folder is synced does the new name survive a power cut.
    if (auto renamed = rename_synced(temporary, target); !renamed) {
        return fail(system_error_text(renamed.error()));
    }
    return {};
}

}  // namespace quelby
