/*
 * Prepares the content security policy and the page markup that has to agree with it. `make_nonce`
 * produces a random value, `markup_policy` names it in the directives, and `insert_nonces` writes
 * it into the script and style tags. Both must be given the same nonces for one response, or the
 * browser blocks the elements. The markup is scanned as plain text in a single pass, not parsed
 * into a tree, and everything but the added attributes is copied through unchanged.
 */
#include "shell/policy.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "support/random.h"

namespace quelby::shell {
namespace {

// Compares whole space-separated words, case-sensitively, so "'self'" isn't found inside a longer
// source. Without a further space `find` gives npos, which `min` cuts to the end of the text.
bool has_source(std::string_view sources, std::string_view wanted) {
    std::size_t at = 0;
    while (at < sources.size()) {
        const auto end = std::min(sources.find(' ', at), sources.size());
        if (sources.substr(at, end - at) == wanted) return true;
        at = end + 1;
    }
    return false;
}

void add_source(std::string& sources, std::string_view source) {
    if (!sources.empty()) sources += ' ';
    sources += source;
}

// `lower` must already be in lower case, as only `text` is folded.
bool equals_lower(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

// The value of attribute `name` within a start tag's text, if present.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    std::size_t at = 0;
    // Works from each '=' outwards: back over spaces to the name, forward to the value. An
    // attribute written without '=' is therefore not found.
    while ((at = tag.find('=', at)) != std::string_view::npos) {
        std::size_t name_end = at;
        while (name_end > 0 && tag[name_end - 1] == ' ') --name_end;
        std::size_t name_start = name_end;
        while (name_start > 0 && name_char(tag[name_start - 1])) --name_start;
        std::size_t value_start = at + 1;
        while (value_start < tag.size() && tag[value_start] == ' ') ++value_start;
        std::string value;
        if (value_start < tag.size() && (tag[value_start] == '"' || tag[value_start] == '\'')) {
            // Without a closing quote the value runs to the end of the tag and the search ends
            // there. Otherwise it resumes at the closing quote, so an '=' inside a quoted value is
            // never taken for another attribute.
            const auto close = tag.find(tag[value_start], value_start + 1);
            value = std::string(tag.substr(value_start + 1, close - value_start - 1));
            at = close == std::string_view::npos ? tag.size() : close;
        } else {
            auto end = value_start;
            while (end < tag.size() && tag[end] != ' ' && tag[end] != '>') ++end;
            value = std::string(tag.substr(value_start, end - value_start));
            at = end;
        }
        if (equals_lower(tag.substr(name_start, name_end - name_start), name)) return value;
    }
    return std::nullopt;
}

bool is_stylesheet_link(std::string_view tag) {
    auto rel = attribute(tag, "rel");
    if (!rel) return false;
    std::string lower = *rel;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // `rel` is a list of words in any case, so "Alternate StyleSheet" counts as well.
    return has_source(lower, "stylesheet");
}

}  // namespace

std::string policy_text(std::span<const PolicyDirective> directives) {
    std::string text;
    for (const auto& directive : directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        if (!directive.sources.empty()) text += " " + directive.sources;
    }
    return text;
}

std::string markup_policy(std::span<const PolicyDirective> directives, std::string_view script_hash,
                          std::string_view script_nonce, std::string_view style_nonce) {
    // Works on a copy; the configured directives stay free of any one response's nonce.
    std::vector<PolicyDirective> served(directives.begin(), directives.end());
    auto find = [&](std::string_view name) {
        return std::find_if(served.begin(), served.end(),
                            [&](const PolicyDirective& d) { return d.name == name; });
    };
    auto script = find("script-src");
    if (script == served.end()) {
        // A `script-src` directive replaces `default-src` for scripts. Starting from an empty one
        // would lose what the default allowed: with "'self'" there, the new directive begins with
        // "'self'" too.
        const auto fallback = find("default-src");
        served.push_back({"script-src", fallback == served.end() ? "" : fallback->sources});
        // The push may have moved the vector's storage, so the iterator is taken anew. For the
        // same reason `style-src` is looked up only after this.
        script = served.end() - 1;
    }
    if (!script_hash.empty()) add_source(script->sources, script_hash);
    add_source(script->sources, "'nonce-" + std::string(script_nonce) + "'");

    const auto style = find("style-src");
    if (style != served.end() && !has_source(style->sources, "'unsafe-inline'")) {
        add_source(style->sources, "'nonce-" + std::string(style_nonce) + "'");
    }
    return policy_text(served);
}

std::string make_nonce() {
    unsigned char bytes[16];
    random_bytes(bytes, sizeof bytes);
    // 16 bytes become 24 characters, the last two being "=". None of the base64 characters needs
    // escaping inside a quoted attribute.
    gchar* text = g_base64_encode(bytes, sizeof bytes);
    std::string nonce(text);
    g_free(text);
    return nonce;
}

std::string insert_nonces(std::string_view markup, std::string_view script_nonce,
                          std::string_view style_nonce) {
    std::string out;
    // With a 24-character nonce each added attribute takes 33 characters, so the reserve covers
    // three before the string may have to grow.
    out.reserve(markup.size() + 128);
    std::size_t at = 0;
    while (at < markup.size()) {
        const auto open = markup.find('<', at);
        if (open == std::string_view::npos) break;
        // Comments are copied as they are.
        if (markup.substr(open, 4) == "<!--") {
            const auto close = markup.find("-->", open + 4);
            const auto end = close == std::string_view::npos ? markup.size() : close + 3;
            out.append(markup.substr(at, end - at));
            at = end;
            continue;
        }
        // For an end tag the name is empty, since '/' is no name character; it matches nothing
        // below and is copied as it stands.
        auto name_end = open + 1;
        while (name_end < markup.size() && name_char(markup[name_end])) ++name_end;
        const std::string_view name = markup.substr(open + 1, name_end - open - 1);
        const auto tag_end = markup.find('>', name_end);
        const std::string_view tag = markup.substr(
            open, (tag_end == std::string_view::npos ? markup.size() : tag_end) - open);
        std::string_view nonce;
        if (equals_lower(name, "script")) {
            nonce = script_nonce;
        } else if (equals_lower(name, "style") ||
                   (equals_lower(name, "link") && is_stylesheet_link(tag))) {
            nonce = style_nonce;
        }
        out.append(markup.substr(at, name_end - at));
        // Goes right after the element's name: `<script src="a.js">` becomes `<script nonce="..."
        // src="a.js">`. A tag that already has a nonce keeps its own.
        if (!nonce.empty() && !attribute(tag, "nonce")) {
            out += " nonce=\"";
            out += nonce;
            out += '"';
        }
        at = name_end;
        // A script's content is not markup.
        if (equals_lower(name, "script") && tag_end != std::string_view::npos) {
            // Copies everything up to "</script" in one piece, so a "<style" within a script's
            // string gets no nonce. Other "</" sequences are stepped over, and a script that is
            // never closed takes the rest of the markup.
            auto close = tag_end;
            while ((close = markup.find("</", close)) != std::string_view::npos &&
                   !equals_lower(markup.substr(close + 2, 6), "script")) {
                close += 2;
            }
            const auto end = close == std::string_view::npos ? markup.size() : close;
            out.append(markup.substr(at, end - at));
            at = end;
        }
    }
    out.append(markup.substr(at));
    return out;
}

}  // namespace quelby::shell
