/*
 * Serves HTTPS on a loopback address for tests, with libsoup running on a thread of its own. The
 * constructor starts that thread and waits on a promise until the server listens or has failed.
 * Each request is then recorded, answered by the handler routed for its path, or with 404, and its
 * response recorded too. The test thread adds routes and reads the records under one mutex, while
 * the libsoup objects stay on the server thread. The destructor asks the main loop to quit and
 * joins the thread before the GLib context is released.
 */
#include "https_server.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <libsoup/soup.h>
#include <sys/socket.h>

#include "fatal.h"
#include "test_cert.h"

namespace testsupport {

namespace {

template <class T>
struct GObjectUnref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Changes ASCII letters only, whatever the locale, which is enough to compare header names.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return s;
}

}  // namespace

// State shared by the test thread and the server thread. `host` and `context` are set before the
// thread starts, and `port` is last written before `started` is fulfilled, so they are read
// without the lock.
struct HttpsServer::Impl {
    std::string host;
    std::uint16_t port = 0;
    GMainContext* context = nullptr;
    std::thread thread;
    // Lives as long as the thread, so setting it never races with its destruction.
    std::promise<std::string> started;

    // Guards routes, requests and responses; `arrived` is notified after a request has been added.
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::map<std::string, HttpHandler> routes;
    std::vector<HttpRequest> requests;
    std::vector<HttpResponse> responses;

    // Server thread only.
    std::vector<GObjectPtr<SoupServerMessage>> held;
    // Null except from just before the loop runs until it returns; the destructor's callback uses
    // it on the server thread.
    GMainLoop* loop = nullptr;

    void run(std::uint16_t wanted_port);
    void handle(SoupServerMessage* msg);
};

namespace {

HttpRequest read_request(SoupServerMessage* msg) {
    HttpRequest req;
    req.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    req.path = g_uri_get_path(uri);
    if (const char* q = g_uri_get_query(uri)) req.query = q;
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    if (GBytes* bytes = soup_message_body_flatten(body)) {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (data) req.body.assign(data, size);
        g_bytes_unref(bytes);
    }
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer data) {
            auto& headers = *static_cast<std::map<std::string, std::string>*>(data);
            // Names are stored in lower case and repeated headers are joined in order: "X-A: 1"
            // followed by "x-a: 2" becomes "x-a" with the value "1, 2".
            auto [it, fresh] = headers.try_emplace(lower(name), value);
            if (!fresh) it->second += std::string(", ") + value;
        },
        &req.headers);
    return req;
}

void write_response(SoupServerMessage* msg, const HttpResponse& resp) {
    // The body is copied by libsoup (SOUP_MEMORY_COPY) because `resp` is a local of handle and is
    // gone before the reply has been sent.
    soup_server_message_set_status(msg, static_cast<guint>(resp.status), nullptr);
    soup_server_message_set_response(
        msg, resp.content_type.empty() ? nullptr : resp.content_type.c_str(), SOUP_MEMORY_COPY,
        resp.body.data(), resp.body.size());
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : resp.headers) {
        // set_response may already have set a content type, so one given in the headers replaces
        // it; appending would send two. Other names are appended, which lets a header such as
        // Set-Cookie occur more than once.
        if (lower(name) == "content-type")
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        else
            soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
}

// Takes the connection from libsoup and closes its socket with no linger time, so the peer
// gets a reset and no reply.
void reset(SoupServerMessage* msg) {
    // The socket is fetched before the steal, which takes the connection away from the message.
    // `stream` then owns the connection until this function returns.
    GSocket* socket = soup_server_message_get_socket(msg);
    GObjectPtr<GIOStream> stream(soup_server_message_steal_connection(msg));
    if (socket == nullptr) return;
    const linger no_linger{1, 0};
    setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &no_linger, sizeof no_linger);
    g_socket_close(socket, nullptr);
}

}  // namespace

void HttpsServer::Impl::handle(SoupServerMessage* msg) {
    HttpRequest req = read_request(msg);
    HttpHandler handler;
    {
        // The handler is copied out and called after the lock is released, so it may itself call
        // route() or requests(), and a slow one does not block the test thread. The request is
        // recorded before the handler runs, so wait_for can return before the response is
        // recorded.
        std::lock_guard lock(mutex);
        requests.push_back(req);
        if (auto it = routes.find(req.path); it != routes.end()) handler = it->second;
    }
    arrived.notify_all();

    HttpResponse resp;
    if (!handler) {
        resp.status = 404;
        resp.body = "not found";
        resp.content_type = "text/plain; charset=utf-8";
    } else {
        // An exception must not unwind through libsoup's C frames.
        try {
            resp = handler(req);
        } catch (...) {
            resp = HttpResponse{};
            resp.status = 500;
            resp.body = "test handler threw";
            resp.content_type = "text/plain; charset=utf-8";
        }
    }
    {
        // Recorded before anything is sent, so a client that has its reply will find it in
        // responses().
        std::lock_guard lock(mutex);
        responses.push_back(resp);
    }
    if (resp.reset_connection) {
        reset(msg);
        return;
    }
    if (resp.never_answer) {
        // Pausing keeps libsoup from finishing the reply, so the client goes on waiting. The extra
        // reference in `held` keeps the message alive until run tears the server down.
        soup_server_message_pause(msg);
        held.emplace_back(static_cast<SoupServerMessage*>(g_object_ref(msg)));
        return;
    }
    write_response(msg, resp);
}

void HttpsServer::Impl::run(std::uint16_t wanted_port) {
    // Makes libsoup attach its sources to this context instead of the global one. It also makes
    // this thread the context's owner, so the destructor's g_main_context_invoke queues its
    // callback here and does not run it on the calling thread.
    g_main_context_push_thread_default(context);

    const TestCert& cert = test_cert();
    GError* raw = nullptr;
    GObjectPtr<GTlsCertificate> tls(
        g_tls_certificate_new_from_files(cert.cert_file.c_str(), cert.key_file.c_str(), &raw));
    ErrorPtr error(raw);
    std::string failure;
    GObjectPtr<SoupServer> server;
    if (!tls) {
        failure = std::string("cannot load the test certificate: ") + error->message;
    } else {
        server.reset(static_cast<SoupServer*>(
            soup_server_new("tls-certificate", tls.get(), "server-header", "telvo-test", nullptr)));
        // A null path registers the handler for all paths; handle does the routing itself.
        soup_server_add_handler(
            server.get(), nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
                static_cast<Impl*>(self)->handle(msg);
            },
            this, nullptr);

        const bool is_localhost = host == "localhost";
        GObjectPtr<GInetAddress> addr(
            g_inet_address_new_from_string(is_localhost ? "127.0.0.1" : host.c_str()));
        if (!addr || !g_inet_address_get_is_loopback(addr.get())) {
            failure = "not a loopback address: " + host;
        } else {
            GObjectPtr<GSocketAddress> sa(g_inet_socket_address_new(addr.get(), wanted_port));
            if (!soup_server_listen(server.get(), sa.get(), SOUP_SERVER_LISTEN_HTTPS, &raw)) {
                error.reset(raw);
                failure = "cannot listen on " + host + ": " + error->message;
            }
        }
        if (failure.empty()) {
            GSList* uris = soup_server_get_uris(server.get());
            // With a wanted port of 0 the system picks one, so the real port is read back from the
            // listening server.
            port = uris ? static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)))
                        : 0;
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            if (is_localhost) {
                // Clients may try ::1 first for "localhost"; serve it too where IPv6 exists.
                GObjectPtr<GInetAddress> v6(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV6));
                // The same port as on IPv4, since clients get a single origin for both. A failure
                // to listen here is dropped and the server goes on with IPv4 alone.
                GObjectPtr<GSocketAddress> sa6(g_inet_socket_address_new(v6.get(), port));
                raw = nullptr;
                soup_server_listen(server.get(), sa6.get(), SOUP_SERVER_LISTEN_HTTPS, &raw);
                if (raw) g_error_free(raw);
            }
        }
    }

    if (failure.empty()) {
        loop = g_main_loop_new(context, FALSE);
        // Wakes the constructor. `port` and `loop` are set before this, so the test thread sees
        // the final port once the future is ready.
        started.set_value("");
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        loop = nullptr;
    } else {
        started.set_value(failure);
    }

    // Teardown runs on this thread while the context is still its default. The server is
    // disconnected first, then the paused messages are released, then the server itself; the loop
    // below runs whatever sources that leaves ready.
    if (server) {
        soup_server_disconnect(server.get());
        held.clear();
        server.reset();
    }
    tls.reset();
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
}

HttpsServer::HttpsServer(std::string host, std::uint16_t port)
    : HttpsServer(StartKey{}, std::move(host), port, nullptr) {}

HttpsServer::HttpsServer(StartKey, std::string host, std::uint16_t port, std::string* error)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->host = std::move(host);
    m_impl->context = g_main_context_new();
    auto result = m_impl->started.get_future();
    m_impl->thread = std::thread([impl = m_impl.get(), port] { impl->run(port); });
    // Blocks until run reports. An empty text means the server is listening; otherwise the thread
    // is on its way out and is joined here, which leaves nothing for the destructor to join.
    // Without an `error` to fill, the failure aborts the test program.
    std::string failure = result.get();
    if (failure.empty()) return;
    m_impl->thread.join();
    if (!error) fatal("HttpsServer: " + failure);
    *error = failure;
}

// Reports a failed start through `error` and a null result, where the public constructor would
// abort. `error` is cleared first, so old text is not taken for a failure.
std::unique_ptr<HttpsServer> HttpsServer::start(std::string host, std::uint16_t port,
                                                std::string& error) {
    error.clear();
    auto server = std::make_unique<HttpsServer>(StartKey{}, std::move(host), port, &error);
    if (!error.empty()) server.reset();
    return server;
}

HttpsServer::~HttpsServer() {
    if (m_impl->thread.joinable()) {
        // Quit from inside the loop: a quit posted before g_main_loop_run starts would be lost.
        g_main_context_invoke(
            m_impl->context,
            [](gpointer self) -> gboolean {
                g_main_loop_quit(static_cast<Impl*>(self)->loop);
                return G_SOURCE_REMOVE;
            },
            m_impl.get());
        m_impl->thread.join();
    }
    // Released only after the join, since run uses the context up to its last line.
    g_main_context_unref(m_impl->context);
}

void HttpsServer::route(std::string path, HttpHandler handler) {
    std::lock_guard lock(m_impl->mutex);
    // Routing a path again replaces its handler; a request already being handled keeps the copy it
    // took.
    m_impl->routes[std::move(path)] = std::move(handler);
}

void HttpsServer::route_text(std::string path, std::string body, std::string content_type) {
    route(std::move(path),
          [body = std::move(body), type = std::move(content_type)](const HttpRequest&) {
              HttpResponse resp;
              resp.body = body;
              resp.content_type = type;
              return resp;
          });
}

std::string HttpsServer::origin() const {
    return "https://" + host_port();
}

std::string HttpsServer::host_port() const {
    const std::string& host = m_impl->host;
    // A colon marks an IPv6 address, which needs brackets to keep it apart from the port: "::1"
    // with port 8443 gives "[::1]:8443".
    std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return shown + ":" + std::to_string(m_impl->port);
}

std::uint16_t HttpsServer::port() const {
    return m_impl->port;
}

// Returns a copy made under the lock, so the caller can go through it while more requests arrive.
std::vector<HttpRequest> HttpsServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

std::vector<HttpResponse> HttpsServer::responses() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->responses;
}

std::optional<HttpRequest> HttpsServer::wait_for(const std::string& path,
                                                 std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    std::optional<HttpRequest> found;
    // The predicate is checked before the first wait, so a request that came before the call
    // counts too. It picks the earliest one whose path is equal; the query is not compared. On
    // timeout `found` stays empty.
    m_impl->arrived.wait_for(lock, timeout, [&] {
        for (const auto& req : m_impl->requests) {
            if (req.path == path) {
                found = req;
                return true;
            }
        }
        return false;
    });
    return found;
}

}  // namespace testsupport
