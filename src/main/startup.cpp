/*
 * Sets up the shell, has the application context built on a thread of its own and hands it to the
 * event loop. The two threads share one ContextJob: the new thread fills its context on success
 * and leaves it empty on failure, and the starter looks at it only after joining.
 */
#include "main/startup.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "main/dispatcher.h"
#include "runtime/app_handle.h"
#include "runtime/locks.h"
#include "shell/app.h"
#include "shell/fatal.h"
#include "shell/plugins.h"

namespace quelby {
namespace {

constexpr const char* context_thread_name = "generated application context creator";

// Lives on the starter's stack while the new thread holds a raw pointer to it, so the starter must
// join before it reads context or returns.
struct ContextJob {
    std::function<Result<shell::AppContext>()> build;
    std::optional<shell::AppContext> context;
};

void* context_thread(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    shell::set_thread_report_name(context_thread_name);
    auto built = job->build();
    if (!built) {
        // Only the report is made here; the starter ends the process once it finds context empty.
        shell::report_fatal(built.error());
        return nullptr;
    }
    job->context = std::move(*built);
    return nullptr;
}

// An operating-system error as its debug form shows it.
std::string os_error_debug(int code) {
    return "Os { code: " + std::to_string(code) + ", message: \"" + std::strerror(code) + "\" }";
}

}  // namespace

shell::AppContext build_context_on_thread(std::function<Result<shell::AppContext>()> build) {
    ContextJob job{std::move(build), std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    // The pthread calls return their error code instead of setting errno, so one variable carries
    // a refused stack size or a failed creation.
    if (error == 0) error = pthread_create(&thread, &attributes, context_thread, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        shell::fatal_exit("unable to create thread with 8MiB stack: " + os_error_debug(error));
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fputs("the generated application context failed during its creation\n", stderr);
        // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
        // flushed by hand.
        std::fflush(stderr);
        std::_Exit(shell::fatal_exit_status);
    }
    return std::move(*job.context);
}

void run_program(bool allow_automation) {
    auto builder = shell::Builder::create_default();
    builder.plugin(shell::dialog_plugin());
    builder.plugin(shell::opener_plugin());
    builder.manage<Operations>();
    builder.manage<DeviceAccess>();
    builder.manage<LibraryAccess>();
    builder.invoke_handler(
        [app = AppHandle{&builder.state(), {}, {}}](shell::InvokeRequest& request) {
            return dispatch_command(request, app);
        });
    builder.allow_automation(allow_automation);

#ifdef QUELBY_DEV_SERVER
    constexpr bool use_dev_server = true;
#else
    constexpr bool use_dev_server = false;
#endif
    shell::AppContext context = build_context_on_thread(
        [] { return shell::build_context(generated::generated_context(), use_dev_server); });

    if (auto ran = builder.run(std::move(context)); !ran) {
        shell::fatal_exit("Could not start Quelby: " + ran.error());
    }
}

}  // namespace quelby
