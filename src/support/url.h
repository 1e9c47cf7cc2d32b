#pragma once
// URL parsing and serialisation as web browsers do it (the WHATWG URL
// Standard): the basic parser with and without a base URL, host parsing
// (domains through UTS #46 to ASCII, IPv4, IPv6, opaque hosts) and the
// serialisations behind the URL API's getters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace quelby {

// The URL record. Every text member is ASCII after parsing (non-ASCII input is
// percent-encoded or converted to Punycode); `username` and `password` are
// already what the URL API's getters of the same names return.
struct Url {
    std::string scheme;  // lower case, without the ":"
    std::string username;
    std::string password;
    // The serialised host: a lower-case ASCII domain, dotted-decimal IPv4,
    // "[...]" IPv6, an opaque host, or empty (e.g. "file:///x"). Absent when the
    // URL has no authority at all (e.g. "mailto:x").
    std::optional<std::string> host;
    // Absent when not given or equal to the scheme's default port.
    std::optional<std::uint16_t> port;
    // When true, `path` holds exactly one element: the opaque path of a URL
    // such as "mailto:x" or "data:,x".
    bool has_opaque_path = false;
    std::vector<std::string> path;        // segments, already percent-encoded
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    // http, https, ws, wss, ftp or file.
    bool is_special() const;

    // The URL API's getters.
    std::string href() const;           // the full serialisation
    std::string origin() const;         // "scheme://host[:port]" or "null"
    std::string protocol() const;       // scheme followed by ":"
    std::string host_and_port() const;  // URL.host: host, then ":" and port when present
    std::string hostname() const;       // URL.hostname: host or ""
    std::string port_text() const;      // URL.port: the port in decimal or ""
    std::string pathname() const;
    std::string search() const;  // "?" and the query, or "" when the query is absent or empty
    std::string hash() const;    // "#" and the fragment, or "" when absent or empty
};

// Parses `input` (UTF-8; invalid sequences count as U+FFFD), relative to
// `base` when given. Fails with a short lower-case text such as "relative URL
// without a base", "invalid domain character" or "invalid port".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded parsing, as URLSearchParams does it: the
// name/value pairs in order, "+" read as a space, percent-decoded, invalid
// UTF-8 replaced by U+FFFD. A leading "?" is not stripped.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

}  // namespace quelby
