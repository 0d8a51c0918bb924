#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method, path, query, body;
    std::map<std::string, std::string> headers;  // names lower-cased; repeated ones joined ", "
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string content_type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // "Content-Type" replaces the above
    bool never_answer = false;      // keep the connection open, never reply, until the server dies
    bool reset_connection = false;  // no reply: the connection is closed at once, with a reset
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A libsoup SoupServer with TLS (test_cert()) on its own thread and GMainContext. Handlers run
// on that thread. "localhost" binds 127.0.0.1 (and ::1 on the same port where it can); other
// hosts must be loopback IP addresses.
class HttpsServer {
    struct StartKey {
        explicit StartKey() = default;
    };

  public:
    // Port 0 picks a free port. A server that cannot start stops the test program with the
    // reason on standard error.
    explicit HttpsServer(std::string host = "127.0.0.1", std::uint16_t port = 0);
    // Like the constructor, but a failure is returned: nullptr, with the reason in `error`.
    static std::unique_ptr<HttpsServer> start(std::string host, std::uint16_t port,
                                              std::string& error);
    HttpsServer(StartKey, std::string host, std::uint16_t port, std::string* error);
    // Stops, joins and frees everything; a handler still running is waited for.
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Exact path (no query); unrouted paths get 404. Thread-safe; a later route replaces an
    // earlier one for the same path.
    void route(std::string path, HttpHandler handler);
    void route_text(std::string path, std::string body,
                    std::string content_type = "text/html; charset=utf-8");

    std::string origin() const;     // "https://127.0.0.1:PORT"
    std::string host_port() const;  // "127.0.0.1:PORT"
    std::uint16_t port() const;

    // Every request so far, in order, routed or not.
    std::vector<HttpRequest> requests() const;
    // Every answer so far, in the order they were made (404s included), as the handlers gave them.
    std::vector<HttpResponse> responses() const;
    // The first request to `path` (already received or arriving within `timeout`).
    std::optional<HttpRequest> wait_for(const std::string& path,
                                        std::chrono::milliseconds timeout) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace testsupport
