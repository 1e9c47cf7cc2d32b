#pragma once
// A small blocking HTTP client over libcurl: one GET at a time, redirects
// followed under the caller's policy, a deadline for the response to begin,
// a limit on each wait for more of the body, and bodies read only as far as
// the caller asks. TLS uses the system's trusted roots and proxies come from
// the usual environment variables (https_proxy, all_proxy, no_proxy).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "support/url.h"

namespace quelby::http {

// Lets tests reach a local server under the real host names. Production code
// never sets it.
struct TestRouting {
    // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"; an empty HOST stands for any host.
    std::vector<std::string> connect_to;
    // Trusted roots in place of the system's.
    std::filesystem::path ca_file;
    // Leaves the proxy environment variables out of the test's way.
    bool ignore_proxy_environment = true;
    // Told the moment `Client::get` is called, before anything else happens,
    // so that a test can see when requests start from the client's side.
    std::function<void(std::string_view url)> request_started;
};

// Asked for every redirect response: the target, and every URL requested so
// far in this chain with the request's own URL first. True follows it.
using RedirectPolicy = std::function<bool(const Url& target, std::span<const Url> chain)>;

struct ClientOptions {
    std::string user_agent;
    // Refuse to send anything to a URL, first or redirected, that isn't https.
    bool https_only = true;
    // Establishing a connection, TLS handshake included. Zero: no limit.
    std::chrono::milliseconds connect_timeout{0};
    // Status and headers must arrive this long after the request started,
    // redirects included. Zero: no limit.
    std::chrono::milliseconds response_timeout{0};
    // Each wait for more of the body; the body as a whole has no limit. Zero: none.
    std::chrono::milliseconds body_wait_timeout{0};
    // No policy: redirects are never followed.
    RedirectPolicy redirect_policy;
    std::optional<TestRouting> test_routing;
};

class Response {
  public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    int status() const;
    // The URL that gave this response, after any followed redirects.
    const Url& url() const;
    // The first header of that name (case-insensitive), without surrounding blanks.
    std::optional<std::string> header(std::string_view name) const;

    // The body from where the last read stopped until its end, but never more
    // than `limit` bytes; reading stops there and the rest is not fetched.
    // Fails with a description when the connection breaks or a wait for more
    // data exceeds the body-wait limit.
    Result<std::string> read_body(std::size_t limit);

    struct Transfer;

  private:
    friend class Client;
    Response(std::unique_ptr<Transfer> transfer, Url url);
    std::unique_ptr<Transfer> transfer_;
    Url url_;
};

class Client {
  public:
    // Fails with the HTTP library's text when it can't be set up.
    static Result<Client> build(ClientOptions options);

    // Sends a GET and waits for the status and headers of the final response
    // (a redirect that the policy refuses is such a response). Every failure
    // up to then (the URL, name resolution, connection, TLS, a time limit, a
    // redirect to a refused scheme) is a send failure with a description.
    Result<Response> get(std::string_view url) const;

    const ClientOptions& options() const { return *options_; }

  private:
    explicit Client(std::shared_ptr<const ClientOptions> options) : options_(std::move(options)) {}
    std::shared_ptr<const ClientOptions> options_;
};

// The registered reason phrase of a status code ("Not Found"), if it has one.
std::optional<std::string_view> reason_phrase(int status);

// Name/value pairs as an HTML form encodes them (application/x-www-form-urlencoded):
// "a=1&b=x+y", UTF-8 bytes other than ASCII letters, digits and *-._ percent-encoded.
std::string form_urlencoded(std::span<const std::pair<std::string, std::string>> pairs);

}  // namespace quelby::http
