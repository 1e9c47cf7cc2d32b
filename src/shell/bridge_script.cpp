/*
 * Builds the text of two scripts that meet on one document. The page's script dispatches a call
 * event with an id and a text; the other posts that text to the native handler and dispatches a
 * reply event with the same id. That id is the sole link between a reply and the promise waiting
 * for it.
 */
#include "shell/bridge_script.h"

namespace quelby::shell {

namespace {

// Both names are spliced into both scripts, so the sender and the listener of an event can't drift
// apart.
constexpr std::string_view call_event = "quelby-bridge-call";
constexpr std::string_view reply_event = "quelby-bridge-reply";

}  // namespace

std::string bridge_script() {
    // Ids count up from 1. The entry is deleted before its promise settles, so a second reply with
    // the same id is ignored, like one with an unknown id.
    return "(() => {\n"
           "  const pending = new Map();\n"
           "  let last = 0;\n"
           "  document.addEventListener('" +
           std::string(reply_event) +
           "', (event) => {\n"
           "    const reply = event.detail;\n"
           "    const call = reply && pending.get(reply.id);\n"
           "    if (!call) return;\n"
           "    pending.delete(reply.id);\n"
           "    if (reply.ok) call.resolve(reply.text); else call.reject(new Error(reply.text));\n"
           "  });\n"
           "  const define = (name, value) => Object.defineProperty(window, name, {\n"
           "    value, writable: false, enumerable: false, configurable: false });\n"
           "  define('__QUELBY_IN_SHELL__', true);\n"
           "  define('__QUELBY_POST__', (text) => new Promise((resolve, reject) => {\n"
           "    const id = ++last;\n"
           "    pending.set(id, { resolve, reject });\n"
           "    document.dispatchEvent(new CustomEvent('" +
           std::string(call_event) +
           "', { detail: { id, text: String(text) } }));\n"
           "  }));\n"
           "})();\n";
}

std::string bridge_world_script(std::string_view handler) {
    // `handler` goes between single quotes unescaped, so it must hold no quote or backslash. A
    // resolved value that isn't a string and a rejected post both reach the page as a failed call.
    return "(() => {\n"
           "  const handler = window.webkit.messageHandlers['" +
           std::string(handler) +
           "'];\n"
           "  document.addEventListener('" +
           std::string(call_event) +
           "', (event) => {\n"
           "    const call = event.detail;\n"
           "    if (!call || typeof call !== 'object') return;\n"
           "    const answer = (ok, text) => document.dispatchEvent(new CustomEvent('" +
           std::string(reply_event) +
           "',\n"
           "      { detail: { id: call.id, ok, text: String(text) } }));\n"
           "    handler.postMessage([self.origin, String(call.text)]).then(\n"
           "      (reply) => typeof reply === 'string' ? answer(true, reply)\n"
           "        : answer(false, reply && reply.error),\n"
           "      (error) => answer(false, error && error.message));\n"
           "  });\n"
           "})();\n";
}

}  // namespace quelby::shell
