#pragma once
// A local HTTPS server for tests of the web-service clients: a small Python
// server with a throwaway certificate authority made at test time, reached
// under the real host names through `http::TestRouting`. Each test sets the
// answers it wants per host and path, and reads back what was asked.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "helpers/temp_dir.h"
#include "support/http.h"

namespace quelby::testing {

struct Route {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    // Seconds before the status line is sent.
    double delay = 0;
    // Seconds between the headers and the first body byte.
    double pause_after_headers = 0;
    // Send the body in pieces of this size with a pause between them; 0: at once.
    std::size_t chunk_size = 0;
    double chunk_pause = 0;
    // Announce more bytes than the body has, then close the connection.
    bool truncated = false;
};

struct ReceivedRequest {
    std::string scheme;  // "https", or "http" for the plain listener
    std::string host;
    std::string target;  // path and query as sent
    std::string user_agent;
    std::vector<std::pair<std::string, std::string>> headers;
    // Monotonic clock, seconds: arrival of the request and end of the answer.
    double started = 0;
    double finished = 0;
};

class HttpsTestServer {
  public:
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Every https connection (port 443 of any host) goes to this server, and
    // every plain http one (port 80) to its plain listener, which answers the
    // same routes.
    http::TestRouting routing() const;
    // Every https connection goes to a port that accepts and never answers.
    http::TestRouting silent_routing() const;

    // The answer for `host` and `path` (without the query). Unset: 404.
    void set_route(const std::string& host, const std::string& path, const Route& route);
    // Requests whose answer has ended, in the order they ended.
    std::vector<ReceivedRequest> requests() const;
    // The same, once at least `count` have ended (the server notes a request
    // just after its last byte, so a client can be a moment ahead of it).
    std::vector<ReceivedRequest> wait_for_requests(std::size_t count) const;

  private:
    void write_routes() const;

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int silent_port_ = 0;
    int plain_port_ = 0;
    std::vector<std::pair<std::string, Route>> routes_;
};

}  // namespace quelby::testing
