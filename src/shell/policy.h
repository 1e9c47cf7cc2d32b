#pragma once
// The content security policy as served with the page files.

#include <span>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace quelby::shell {

// The directives in their order, "NAME SOURCES" joined by "; ".
std::string policy_text(std::span<const PolicyDirective> directives);

// The policy of the markup: the script hash and the script nonce join
// `script-src` (which starts from `default-src`'s sources when the
// configuration has none); the style nonce joins `style-src` unless that
// allows inline styles already, where a nonce would switch the allowance off.
std::string markup_policy(std::span<const PolicyDirective> directives, std::string_view script_hash,
                          std::string_view script_nonce, std::string_view style_nonce);

// A fresh nonce: 16 random bytes in base64.
std::string make_nonce();

// Adds `nonce="..."` to every script element and to every style element and
// style-sheet link of the markup.
std::string insert_nonces(std::string_view markup, std::string_view script_nonce,
                          std::string_view style_nonce);

}  // namespace quelby::shell
