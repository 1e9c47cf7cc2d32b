#include "shell/bridge_script.h"

namespace quelby::shell {

std::string bridge_script(std::string_view handler) {
    return "(() => {\n"
           "  const handler = window.webkit.messageHandlers['" +
           std::string(handler) +
           "'];\n"
           "  const define = (name, value) => Object.defineProperty(window, name, {\n"
           "    value, writable: false, enumerable: false, configurable: false });\n"
           "  define('__QUELBY_IN_SHELL__', true);\n"
           "  define('__QUELBY_POST__', (text) => handler.postMessage(String(text)));\n"
           "})();\n";
}

}  // namespace quelby::shell
