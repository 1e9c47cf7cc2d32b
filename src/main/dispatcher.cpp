/*
 * Finds the row of command_table that a page call names and starts it on the shared runtime.
 * dispatch_command moves the request out only after a match, so on false the caller still holds it
 * intact. Arguments are parsed inside the spawned task, off the calling thread.
 */
#include "main/dispatcher.h"

#include <memory>

namespace quelby {

std::string invalid_args_text(const CommandCall& call, std::string_view key,
                              std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(call.command) +
           "`: " + std::string(reason);
}

Result<const json::Value*> find_argument(const CommandCall& call, std::string_view key) {
    if (call.args == nullptr) {
        return fail(invalid_args_text(call, key,
                                      "command " + std::string(call.command) +
                                          " expected a value for key " + std::string(key) +
                                          " but the IPC call used a bytes payload"));
    }
    // A null pointer in a successful result means that the key is absent, unlike the failure above
    // for a call without JSON arguments.
    if (call.args->kind != json::Value::Kind::Object) return nullptr;
    // Arguments behave like a map: the last member of a name wins.
    const json::Value* found = nullptr;
    for (const auto& member : call.args->members) {
        if (member.key == key) found = &member.value;
    }
    return found;
}

bool dispatch_command(shell::InvokeRequest& request, const AppHandle& app) {
    const CommandSpec* entry = nullptr;
    for (const CommandSpec& candidate : command_table()) {
        if (candidate.name == request.command) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) return false;

    auto taken = std::make_shared<shell::InvokeRequest>(std::move(request));
    Runtime::shared().spawn([entry, taken, app] {
        std::optional<json::Value> args;
        if (taken->json_args) {
            auto parsed = json::parse(*taken->json_args);
            // The page always sends an object; anything unreadable counts as no arguments.
            args = parsed ? std::move(*parsed) : json::Value{};
        }
        // `call` points into `args`, which ends with this closure, so start must decode what it
        // needs before returning.
        const CommandCall call{entry->name, args ? &*args : nullptr};
        entry->start(call, app, std::move(taken->respond));
    });
    return true;
}

}  // namespace quelby
