#pragma once
// A call from the page as the shell hands it to the command handler.

#include <functional>
#include <optional>
#include <string>

namespace quelby::shell {

struct InvokeReply {
    bool ok = false;
    // ok: the JSON text of the answer; otherwise the message for the user.
    std::string text;
};

struct InvokeRequest {
    std::string command;
    // The JSON text of the arguments object; nothing when the call carried raw bytes.
    std::optional<std::string> json_args;
    // Answers the call; called exactly once, from any thread. The shell takes
    // the reply back to its event loop before it reaches the page.
    std::function<void(InvokeReply)> respond;
};

// Takes the request (true) or leaves it untouched (false); the shell then
// answers "Command " + name + " not found".
using CommandHandler = std::function<bool(InvokeRequest&)>;

}  // namespace quelby::shell
