/*
 * Performs blocking GET requests by stepping libcurl's multi interface on the calling thread.
 * Client::get opens a fresh Transfer for each hop, drives it until the final header block is in,
 * and either goes on to the redirect target or hands the Transfer to a Response. The body is
 * pulled later, when read_body drives the same Transfer again, so no data moves between calls.
 * libcurl reports through the on_header and on_body callbacks, which store into the Transfer that
 * both phases share. Two small helpers at the end give reason phrases and encode form data.
 */
#include "support/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <mutex>

namespace quelby::http {

namespace {

using Clock = std::chrono::steady_clock;

// Followed like a browser does; 300, 304 and 305 are answers of their own.
bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sizes are compared first because std::equal reads as many characters from b as a has. The casts
// to unsigned char are needed since tolower is undefined for negative char values.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the same characters, so it lives no longer than the text. Line ends are cut
// only at the back, where libcurl's header lines carry them; a text of nothing but blanks becomes
// empty.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// curl_global_init runs once per process. Its code is kept in a static, so after a failure every
// later call reports that same failure and does not try again.
Status global_init() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return {};
}

// curl_easy_setopt is variadic and reads a long for its numeric options, so the value has to be
// passed as exactly that type.
long milliseconds(std::chrono::milliseconds value) {
    return static_cast<long>(value.count());
}

}  // namespace

// One request on the wire: its own multi handle, so that it can be driven
// step by step from the calling thread while the caller decides how much of
// the body it wants.
struct Response::Transfer {
    // Both handles are owned here and released by the destructor. The callbacks are given this
    // object's address, so it must not move while the handles live; moving the unique_ptr that
    // holds it is fine.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* connect_to = nullptr;
    // libcurl writes into this buffer during the transfer, so it has to live as long as the easy
    // handle. It stays empty when there is no detailed text.
    char error[CURL_ERROR_SIZE] = {};

    // The header block being received; a 1xx block is dropped at its end.
    int block_status = 0;
    std::vector<std::pair<std::string, std::string>> block_headers;
    bool headers_done = false;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    std::string body;              // received and not yet handed out
    std::size_t limit = SIZE_MAX;  // how much `body` may hold before the transfer stops
    // Tells a transfer that on_body cut off on purpose from one that broke, since libcurl ends
    // both with an error code.
    bool limit_reached = false;
    std::chrono::milliseconds body_wait{0};
    // Start of the current wait for body data. The final header block, body bytes and the start of
    // a read all set it anew.
    Clock::time_point last_data = Clock::now();

    bool done = false;
    CURLcode result = CURLE_OK;

    // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
    // the connect_to list goes last because libcurl refers to it without copying it. The null
    // checks cover a setup that failed halfway.
    ~Transfer() {
        if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (connect_to != nullptr) curl_slist_free_all(connect_to);
    }

    // Prefers the detailed text for this transfer and falls back to the general description of the
    // result code.
    std::string failure_text() const {
        if (error[0] != '\0') return error;
        return curl_easy_strerror(result);
    }

    // Called by libcurl with one header line at a time, line end included and without a
    // terminating zero. Lines gather in block_headers and are published to `headers` only when the
    // blank line closes the block.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        const std::string_view content = trim_blanks(line);
        if (content.empty()) {
            // With a 103 block followed by a 200 block, the first blank line fails this test and
            // its headers are dropped; the second passes and sets headers_done, which ends the
            // wait in Client::get.
            if (self->block_status < 100 || self->block_status >= 200) {
                self->status = self->block_status;
                self->headers = std::move(self->block_headers);
                self->headers_done = true;
                self->last_data = Clock::now();
            }
            self->block_status = 0;
            self->block_headers.clear();
        } else if (content.starts_with("HTTP/")) {
            // Reads at most three digits after the first space: "HTTP/1.1 200 OK" has it at index
            // 8, so indexes 9 to 11 give 2, 20, 200. Without a digit there the status stays 0.
            const auto space = content.find(' ');
            self->block_status = 0;
            if (space != std::string_view::npos) {
                for (std::size_t i = space + 1; i < content.size() && i < space + 4; ++i) {
                    if (!std::isdigit(static_cast<unsigned char>(content[i]))) break;
                    self->block_status = self->block_status * 10 + (content[i] - '0');
                }
            }
            self->block_headers.clear();
        } else if (const auto colon = content.find(':'); colon != std::string_view::npos) {
            // Only the first colon splits, so "Host: a:80" becomes "Host" and "a:80". A line
            // without a colon is ignored.
            self->block_headers.emplace_back(std::string(trim_blanks(content.substr(0, colon))),
                                             std::string(trim_blanks(content.substr(colon + 1))));
        }
        // Returning any other count would make libcurl abort the transfer.
        return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        self->last_data = Clock::now();
        // The min keeps the subtraction from wrapping when more is already buffered than the limit
        // allows: with 10 bytes held and a limit of 4, room is 0.
        const std::size_t room = self->limit - std::min(self->limit, self->body.size());
        if (length > room) {
            self->body.append(data, room);
            self->limit_reached = true;
            return 0;  // ends the transfer; what the caller wanted is here
        }
        self->body.append(data, length);
        return length;
    }

    // Runs the transfer until `until` holds, it ends, or `deadline` passes
    // (false then).
    template <class Until>
    bool drive(Until until, const std::function<bool()>& expired) {
        // Each round lets libcurl do what it can, collects the end of the transfer, then tests the
        // goal before the deadline, so data that arrives in the last round still counts. True also
        // means that the transfer ended without reaching the goal; callers have to check which it
        // was.
        while (true) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    done = true;
                    result = message->data.result;
                }
            }
            if (until() || done) return true;
            if (expired()) return false;
            // Sleeps until there is socket activity, but at most 50 ms, so that an expired
            // deadline is noticed soon even on a silent connection.
            curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        }
    }
};

Response::Response(std::unique_ptr<Transfer> transfer, Url url)
    : transfer_(std::move(transfer)), url_(std::move(url)) {}
// Defaulted here and not in the header because destroying the unique_ptr needs the complete
// Transfer type. A moved-from Response holds no Transfer, so its accessors must not be called.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const {
    return transfer_->status;
}
const Url& Response::url() const {
    return url_;
}

// Searches the final header block in the order received and returns a copy of the first match.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : transfer_->headers) {
        if (equal_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

// Drives the transfer until `limit` bytes are buffered, on_body has cut it off, or it ends. Bytes
// that came in with the headers are already in the buffer and count towards the limit.
Result<std::string> Response::read_body(std::size_t limit) {
    Transfer& t = *transfer_;
    const std::chrono::milliseconds wait_limit = t.body_wait;
    t.limit = limit;
    // Time the caller spent between reads must not count as waiting for the server.
    t.last_data = Clock::now();
    const bool finished =
        t.drive([&] { return t.body.size() >= limit || t.limit_reached; },
                [&] { return wait_limit.count() > 0 && Clock::now() - t.last_data >= wait_limit; });
    if (!finished) {
        return fail("operation timed out: no more of the body within " +
                    std::to_string(wait_limit.count()) + " ms");
    }
    // Stopping at the limit makes libcurl report a write error, so the result code matters only
    // when the limit wasn't reached.
    const bool complete = t.body.size() >= limit || t.limit_reached;
    if (!complete && t.done && t.result != CURLE_OK) return fail(t.failure_text());
    std::string out = std::move(t.body);
    // A moved-from string has no specified content, so it is emptied explicitly.
    t.body.clear();
    // More than the limit may be buffered, since no cap applied while the headers were awaited.
    // With 10 bytes held and a limit of 4, the first 4 are returned and 6 stay for the next read.
    if (out.size() > limit) {
        t.body = out.substr(limit);
        out.resize(limit);
    }
    t.limit = SIZE_MAX;
    return out;
}

// The options become const and shared, so copies of the client use one set that can't change
// during a request.
Result<Client> Client::build(ClientOptions options) {
    if (auto status = global_init(); !status) return fail(status.error());
    return Client(std::make_shared<const ClientOptions>(std::move(options)));
}

// Each pass of the loop is one hop with its own handles and connection. Nothing is retried: a hop
// leads to another redirect, a final response or a failure.
Result<Response> Client::get(std::string_view address) const {
    const ClientOptions& o = *options_;
    const Clock::time_point started = Clock::now();
    if (o.test_routing && o.test_routing->request_started) o.test_routing->request_started(address);
    // One deadline covers the whole chain because `started` is set once: with a timeout of 10 s, a
    // first hop that took 7 s leaves 3 s for the rest.
    auto header_deadline_passed = [&] {
        return o.response_timeout.count() > 0 && Clock::now() - started >= o.response_timeout;
    };

    auto parsed = parse_url(address);
    if (!parsed) return fail("invalid URL: " + parsed.error());
    std::vector<Url> chain{*parsed};

    while (true) {
        const Url& current = chain.back();
        // Checked at the top of every pass, so a redirect target is refused before any handle is
        // opened for it.
        if (o.https_only && current.scheme != "https") {
            return fail("URL scheme is not allowed: " + current.scheme);
        }
        auto transfer = std::make_unique<Response::Transfer>();
        Response::Transfer& t = *transfer;
        t.body_wait = o.body_wait_timeout;
        t.multi = curl_multi_init();
        t.easy = curl_easy_init();
        if (t.multi == nullptr || t.easy == nullptr)
            return fail("failed to set up the HTTP request");

        const std::string href = current.href();
        // libcurl copies string options, so the local href need not outlive this pass.
        curl_easy_setopt(t.easy, CURLOPT_URL, href.c_str());
        curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, t.error);
        // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
        curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
        // Redirects are followed by this loop, because the policy has to be asked before each one.
        curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Without this, a proxy's answer to CONNECT would reach on_header and its 200 would be
        // taken for the server's response.
        curl_easy_setopt(t.easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!o.user_agent.empty())
            curl_easy_setopt(t.easy, CURLOPT_USERAGENT, o.user_agent.c_str());
        if (o.https_only) curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "https");
        if (o.connect_timeout.count() > 0) {
            curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(o.connect_timeout));
        }
        curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, &Response::Transfer::on_header);
        // The Transfer lives on the heap, so this address stays valid after `transfer` is moved
        // into a Response.
        curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &Response::Transfer::on_body);
        curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
        if (o.test_routing) {
            for (const std::string& entry : o.test_routing->connect_to) {
                // Appending returns the head of the list, which has to be stored again; the
                // Transfer frees it.
                t.connect_to = curl_slist_append(t.connect_to, entry.c_str());
            }
            curl_easy_setopt(t.easy, CURLOPT_CONNECT_TO, t.connect_to);
            curl_easy_setopt(t.easy, CURLOPT_CAINFO, o.test_routing->ca_file.c_str());
            if (o.test_routing->ignore_proxy_environment)
                curl_easy_setopt(t.easy, CURLOPT_PROXY, "");
        }
        if (curl_multi_add_handle(t.multi, t.easy) != CURLM_OK) {
            return fail("failed to start the HTTP request");
        }

        const bool in_time = t.drive([&] { return t.headers_done; }, header_deadline_passed);
        if (!in_time) {
            return fail("operation timed out: no response within " +
                        std::to_string(o.response_timeout.count()) + " ms");
        }
        // drive also returns true when the transfer ended early, so the missing headers have to be
        // told apart here.
        if (!t.headers_done) {
            if (t.result == CURLE_OK) return fail("the server sent no response");
            return fail(t.failure_text());
        }

        if (is_redirect_status(t.status) && o.redirect_policy) {
            Response probe(std::move(transfer), current);
            if (auto location = probe.header("Location")) {
                // The current URL is the base for a relative Location. A missing or unusable
                // Location, or a refusal by the policy, makes the redirect itself the final
                // response.
                auto target = parse_url(*location, &current);
                if (target && o.redirect_policy(*target, chain)) {
                    // This may reallocate the chain and leave `current` dangling, so it comes
                    // after the last use of that reference in this pass.
                    chain.push_back(std::move(*target));
                    continue;  // `probe` and its connection go here
                }
            }
            return probe;
        }
        return Response(std::move(transfer), current);
    }
}

// The views point to string literals and stay valid for the whole run. A code without an entry,
// such as 299, gives no value.
std::optional<std::string_view> reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Content";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return std::nullopt;
    }
}

std::string form_urlencoded(std::span<const std::pair<std::string, std::string>> pairs) {
    static constexpr char hex[] = "0123456789ABCDEF";
    auto append = [](std::string& out, std::string_view text) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            // Plain range tests keep the result independent of the locale, which isalnum would
            // not.
            const bool letter_or_digit =
                (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (letter_or_digit || c == '*' || c == '-' || c == '.' || c == '_') {
                out += c;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                // The high half comes first: '&' is 0x26 and becomes "%26", and an é in UTF-8
                // becomes "%C3%A9". The unsigned byte keeps the index within 0 to 15 for values
                // from 0x80 up.
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            }
        }
    };
    std::string out;
    for (const auto& [name, value] : pairs) {
        // After the first pair the output holds at least its '=', so this test places the
        // separator correctly even when that pair's name and value are empty.
        if (!out.empty()) out += '&';
        append(out, name);
        out += '=';
        append(out, value);
    }
    return out;
}

}  // namespace quelby::http
