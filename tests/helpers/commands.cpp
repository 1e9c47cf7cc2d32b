/*
 * Prepares the shared state that commands need and turns the dispatcher's callback-style reply
 * into a plain return value, blocking the calling thread until the command has answered.
 */
#include "helpers/commands.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "main/dispatcher.h"
#include "runtime/locks.h"

namespace quelby::testing {

void register_shared_locks(StateStore& store) {
    store.emplace<Operations>();
    store.emplace<DeviceAccess>();
    store.emplace<LibraryAccess>();
}

TestApp::TestApp() : app{&store, home.path(), std::nullopt} {
    register_shared_locks(store);
}

shell::InvokeReply call_command(const AppHandle& app, const std::string& name,
                                std::optional<std::string> args) {
    // Shared ownership keeps the promise alive inside the responder, whichever thread calls it; a
    // call must be answered just once, as a second set_value throws.
    auto promise = std::make_shared<std::promise<shell::InvokeReply>>();
    shell::InvokeRequest request{name, std::move(args), [promise](shell::InvokeReply reply) {
                                     promise->set_value(std::move(reply));
                                 }};
    if (!dispatch_command(request, app)) {
        ADD_FAILURE() << "the dispatcher refused " << name;
        return {false, "Command " + name + " not found"};
    }
    return promise->get_future().get();
}

}  // namespace quelby::testing
