#pragma once
// The application shell: one window with a web view over GTK 3 and
// WebKitGTK, the page served from the embedded files under the policy, and
// the message bridge that hands every page call to the plugins or the one
// command handler.

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <typeinfo>
#include <vector>

#include "runtime/state_store.h"
#include "shell/context.h"
#include "shell/fatal.h"
#include "shell/invoke_request.h"
#include "support/result.h"

typedef struct _GtkWindow GtkWindow;

namespace quelby::shell {

// A call of "plugin:NAME|COMMAND" that the permission check let through.
struct PluginCall {
    std::string command;
    // The JSON text of the arguments object.
    std::string json_args;
    GtkWindow* window = nullptr;
    // Called exactly once, on the event-loop thread or any other.
    std::function<void(InvokeReply)> respond;
};

struct Plugin {
    std::string name;
    // Takes the call (true) or leaves it (false: "Command ... not found").
    std::function<bool(PluginCall&)> handle;
};

class Builder {
  public:
    static Builder create_default();

    Builder& plugin(Plugin plugin);

    // Keeps `value` for the life of the process; a second value of the same
    // type is a programming error and ends the process.
    template <class T>
    Builder& manage(T value, std::source_location where = std::source_location::current()) {
        if (!state_->manage(std::move(value))) already_managed(typeid(T).name(), where);
        return *this;
    }

    // The same for a value built in place (locks can't be moved).
    template <class T>
    Builder& manage(std::source_location where = std::source_location::current()) {
        if (!state_->emplace<T>()) already_managed(typeid(T).name(), where);
        return *this;
    }

    Builder& invoke_handler(CommandHandler handler);

    // Lets WebKitWebDriver drive the window (test builds only).
    Builder& allow_automation(bool allowed);

    StateStore& state() { return *state_; }

    // Starts the toolkit, opens the window and runs the event loop. Closing
    // the window ends the process with status 0; an error comes back only
    // when the application can't be built. No display: a fatal report
    // "Failed to initialize gtk backend!" and status 101.
    Status run(AppContext context);

  private:
    Builder() = default;
    [[noreturn]] static void already_managed(const char* type, std::source_location where) {
        fatal_exit(std::string("state for type '") + type + "' is already being managed", where);
    }
    std::unique_ptr<StateStore> state_ = std::make_unique<StateStore>();
    std::vector<Plugin> plugins_;
    CommandHandler handler_;
    bool automation_ = false;
};

}  // namespace quelby::shell
