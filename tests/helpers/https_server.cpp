/*
 * Runs a Python web server as a child process and talks to it through files in a temporary folder.
 * The constructor makes the certificates if need be, writes the script and an empty route table,
 * starts python3 and waits for the file that tells its ports. From then on set_route rewrites the
 * table, which the server reads afresh for each GET, and requests parses the log it appends to.
 * The routing methods point a client at the local ports and at the authority to trust.
 */
#include "helpers/https_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quelby::testing {

namespace fs = std::filesystem;

namespace {

// A route is looked up by host without port plus path without query. The body is cut by
// chunk_size, with a pause between pieces but not after the last: 10 bytes at size 4 go out as 4,
// 4 and 2 with two pauses. A truncated route adds 10 to Content-Length, so a 4-byte body is
// announced as 14. The port file is renamed into place, so once it exists it is complete.
constexpr const char* server_script = R"PY(
import json, os, socket, ssl, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

cert, key, routes_path, log_path, port_path = sys.argv[1:6]
log_lock = threading.Lock()

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        started = time.monotonic()
        host = (self.headers.get("Host") or "").split(":")[0]
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        path = self.path.split("?")[0]
        try:
            with open(routes_path) as f:
                routes = json.load(f)
        except FileNotFoundError:
            routes = {}
        route = routes.get(host + path, {"status": 404, "body_file": ""})
        body = b""
        if route.get("body_file"):
            with open(route["body_file"], "rb") as f:
                body = f.read()
        time.sleep(route.get("delay", 0))
        self.send_response_only(route["status"])
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        length = len(body) + (10 if route.get("truncated") else 0)
        self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        time.sleep(route.get("pause_after_headers", 0))
        size = route.get("chunk_size", 0) or max(len(body), 1)
        for i in range(0, len(body), size):
            self.wfile.write(body[i:i + size])
            self.wfile.flush()
            if i + size < len(body):
                time.sleep(route.get("chunk_pause", 0))
        self.close_connection = True
        entry = {"scheme": scheme, "host": host, "target": self.path,
                 "user_agent": self.headers.get("User-Agent", ""),
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "started": started, "finished": time.monotonic()}
        with log_lock, open(log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
server.socket = context.wrap_socket(server.socket, server_side=True)

# Plain http answers the same routes, so that a client which sent anything
# without TLS would get an answer and the test would see the request.
plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
plain.daemon_threads = True
threading.Thread(target=plain.serve_forever, daemon=True).start()

silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(64)
held = []
def hold():
    while True:
        connection, _ = silent.accept()
        held.append(connection)
threading.Thread(target=hold, daemon=True).start()

with open(port_path + ".part", "w") as f:
    f.write("%d %d %d" % (server.server_address[1], silent.getsockname()[1],
                          plain.server_address[1]))
os.rename(port_path + ".part", port_path)
server.serve_forever()
)PY";

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// One authority and one server certificate for every host the tests name,
// made once per test program.
struct Certificates {
    fs::path ca;
    fs::path cert;
    fs::path key;
};

// call_once lets servers built on several threads share one set of files; if a step throws, the
// flag stays unset and the next call starts over. The static folder keeps the files until the
// program ends.
const Certificates& certificates() {
    static TempDir dir;
    static Certificates made;
    static std::once_flag once;
    std::call_once(once, [] {
        const fs::path d = dir.path();
        // A client that checks names accepts these hosts alone, so a test with a new host needs it
        // added here. A wildcard stands for a single label: *.archive.org covers a.archive.org but
        // not a.us.archive.org, which has its own entry.
        write_file(d / "server.ext",
                   "subjectAltName=DNS:musicbrainz.org,DNS:coverartarchive.org,DNS:archive.org,"
                   "DNS:*.archive.org,DNS:*.us.archive.org,DNS:evilarchive.org,DNS:example.com\n"
                   "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                   "extendedKeyUsage=serverAuth\n");
        // q opens a quote that each command closes: for /tmp/x the shell sees cd '/tmp/x/' and
        // takes the path as one word even with a space in it.
        const std::string q = "'" + d.string() + "/";
        run("cd " + q +
            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
            "-nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quelby Test Authority' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
            ">/dev/null 2>&1");
        run("cd " + q +
            "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout server.key -out server.csr -subj '/CN=musicbrainz.org' >/dev/null 2>&1");
        run("cd " + q +
            "' && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
            "-CAcreateserial -out server.pem -days 2 -extfile server.ext >/dev/null 2>&1");
        made = {d / "ca.pem", d / "server.pem", d / "server.key"};
    });
    return made;
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
    const Certificates& certs = certificates();
    write_file(dir_ / "server.py", server_script);
    // Written before the start so that the table exists from the outset; with no routes yet it is
    // {} and a GET gets a 404.
    write_routes();
    const std::vector<std::string> args{"python3",
                                        (dir_ / "server.py").string(),
                                        certs.cert.string(),
                                        certs.key.string(),
                                        (dir_ / "routes.json").string(),
                                        (dir_ / "requests.log").string(),
                                        (dir_ / "ports").string()};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start python3");
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir_ / "ports")) {
        if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("no test server");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::istringstream ports(read_file(dir_ / "ports"));
    // The order is the one in which the script writes them: TLS, silent, plain.
    ports >> port_ >> silent_port_ >> plain_port_;
}

HttpsTestServer::~HttpsTestServer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Collects the killed child so that it doesn't stay behind as a zombie.
        waitpid(pid_, nullptr, 0);
    }
}

http::TestRouting HttpsTestServer::routing() const {
    http::TestRouting routing;
    routing.connect_to = {":443:127.0.0.1:" + std::to_string(port_),
                          ":80:127.0.0.1:" + std::to_string(plain_port_)};
    routing.ca_file = certificates().ca;
    return routing;
}

http::TestRouting HttpsTestServer::silent_routing() const {
    http::TestRouting routing;
    // Port 80 has no entry here, so this routing does not redirect plain http.
    routing.connect_to = {":443:127.0.0.1:" + std::to_string(silent_port_)};
    routing.ca_file = certificates().ca;
    return routing;
}

void HttpsTestServer::set_route(const std::string& host, const std::string& path,
                                const Route& route) {
    // The key joins host and path just as the script does for its lookup. Setting the same pair
    // again replaces the answer in place, so the table holds one entry per key.
    for (auto& [key, existing] : routes_) {
        if (key == host + path) {
            existing = route;
            write_routes();
            return;
        }
    }
    routes_.emplace_back(host + path, route);
    write_routes();
}

void HttpsTestServer::write_routes() const {
    nlohmann::json all = nlohmann::json::object();
    std::size_t n = 0;
    for (const auto& [key, route] : routes_) {
        // Bodies go to files numbered by position in routes_, which lets them hold bytes that are
        // not valid UTF-8; inside the JSON those would make dump throw.
        const fs::path body = dir_ / ("body" + std::to_string(n++));
        write_file(body, route.body);
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [name, value] : route.headers) headers.push_back({name, value});
        all[key] = {{"status", route.status},
                    {"headers", headers},
                    {"body_file", body.string()},
                    {"delay", route.delay},
                    {"pause_after_headers", route.pause_after_headers},
                    {"chunk_size", route.chunk_size},
                    {"chunk_pause", route.chunk_pause},
                    {"truncated", route.truncated}};
    }
    // The rename swaps the table in one step, after the body files exist, so a GET served
    // meanwhile reads the old table or the new one, not half of one.
    write_file(dir_ / "routes.part", all.dump());
    fs::rename(dir_ / "routes.part", dir_ / "routes.json");
}

std::vector<ReceivedRequest> HttpsTestServer::requests() const {
    std::vector<ReceivedRequest> out;
    // The script creates the log with its first entry, so no file means no finished answer yet.
    if (!fs::exists(dir_ / "requests.log")) return out;
    std::istringstream lines(read_file(dir_ / "requests.log"));
    std::string line;
    while (std::getline(lines, line)) {
        // getline sets eof when the text runs out before a newline, so an unfinished last line is
        // left for a later call, while a complete one ends in its newline and is kept.
        if (line.empty() || lines.eof()) continue;  // a line still being written
        const auto entry = nlohmann::json::parse(line);
        ReceivedRequest request;
        request.scheme = entry["scheme"];
        request.host = entry["host"];
        request.target = entry["target"];
        request.user_agent = entry["user_agent"];
        for (const auto& header : entry["headers"])
            request.headers.emplace_back(header[0], header[1]);
        request.started = entry["started"];
        request.finished = entry["finished"];
        out.push_back(std::move(request));
    }
    return out;
}

std::vector<ReceivedRequest> HttpsTestServer::wait_for_requests(std::size_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        auto found = requests();
        // After ten seconds it returns what there is, which can be fewer than count, so callers
        // must check the size.
        if (found.size() >= count || std::chrono::steady_clock::now() > give_up) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace quelby::testing
