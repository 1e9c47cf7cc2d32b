#pragma once
// Everything the shell needs to open the window and serve the page, built
// once before the shell runs.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/config.h"
#include "shell/generated_context.h"
#include "shell/permissions.h"
#include "support/result.h"

namespace quelby::shell {

struct WindowIcon {
    std::span<const unsigned char> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    AppConfig config;
    // The configured policy as served with every page file.
    std::string policy;
    // 'sha256-<base64>' of the page script; joins the markup's policy.
    std::string script_hash;
    std::vector<std::string> inline_script_hashes;
    std::span<const EmbeddedFile> page_files;
    WindowIcon icon;
    std::vector<PermissionSet> permissions;
    // Load the page from the development server instead of the page files.
    bool use_dev_server = false;
};

Result<AppContext> build_context(const GeneratedContext& generated, bool use_dev_server);

}  // namespace quelby::shell
