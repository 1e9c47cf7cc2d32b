/*
 * Checks the generated data and gathers it into the AppContext the shell runs from; the first
 * check that fails ends the build with its message.
 */
#include "shell/context.h"

#include "shell/page_files.h"
#include "shell/policy.h"

namespace quelby::shell {

Result<AppContext> build_context(const GeneratedContext& generated, bool use_dev_server) {
    auto config = parse_config(generated.config_json);
    if (!config) return fail(config.error());
    auto permissions = resolve_permissions(config->permissions);
    if (!permissions) return fail(permissions.error());

    // Four bytes a pixel: a 32 by 32 icon needs 4096. The braces make the product a size_t from
    // its first factor on.
    if (generated.icon_rgba.size() !=
        std::size_t{generated.icon_width} * generated.icon_height * 4) {
        return fail("the window icon is not RGBA of its size");
    }
    if (!use_dev_server &&
        find_page_file(generated.page_files, "/" + config->window.url) == nullptr) {
        return fail("the page files hold no " + config->window.url);
    }
    if (!generated.script_hash.starts_with("'sha256-") || !generated.script_hash.ends_with("'")) {
        return fail("invalid script hash");
    }

    AppContext context;
    // Has to read the policy before the next line moves the configuration away.
    context.policy = policy_text(config->policy);
    context.config = std::move(*config);
    context.script_hash = std::string(generated.script_hash);
    // The page files and the icon pixels are views, so the generated arrays must outlive the
    // context.
    context.page_files = generated.page_files;
    context.icon = {generated.icon_rgba, generated.icon_width, generated.icon_height};
    context.permissions = std::move(*permissions);
    context.use_dev_server = use_dev_server;
    return context;
}

}  // namespace quelby::shell
