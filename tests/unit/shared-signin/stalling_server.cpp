#include "tests/unit/shared-signin/stalling_server.h"

#include <libsoup/soup.h>

#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace signin_test {

namespace {

struct Reply {
    int status = 200;
    std::string body;
    bool finish = true;
};

template <class T>
struct Unref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using Ptr = std::unique_ptr<T, Unref<T>>;

}  // namespace

struct StallingServer::Impl {
    std::string cert_file, key_file;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::vector<Ptr<SoupServerMessage>> stalled;  // server thread only

    void handle(SoupServerMessage* msg, const char* path) {
        Reply r;
        {
            std::lock_guard lock(mutex);
            auto it = replies.find(path);
            if (it == replies.end()) {
                r.status = 404;
            } else {
                r = it->second;
            }
        }
        soup_server_message_set_status(msg, static_cast<guint>(r.status), nullptr);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
        soup_message_headers_replace(headers, "Content-Type", "application/json");
        SoupMessageBody* body = soup_server_message_get_response_body(msg);
        if (r.finish) {
            soup_message_body_append(body, SOUP_MEMORY_COPY, r.body.data(), r.body.size());
            return;
        }
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_message_body_append(body, SOUP_MEMORY_COPY, r.body.data(), r.body.size());
        stalled.emplace_back(static_cast<SoupServerMessage*>(g_object_ref(msg)));
    }

    void run(std::promise<std::string>& started) {
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        Ptr<GTlsCertificate> cert(
            g_tls_certificate_new_from_files(cert_file.c_str(), key_file.c_str(), &error));
        Ptr<SoupServer> server;
        std::string failure;
        if (!cert) {
            failure = error->message;
        } else {
            server.reset(
                static_cast<SoupServer*>(soup_server_new("tls-certificate", cert.get(), nullptr)));
            soup_server_add_handler(
                server.get(), nullptr,
                [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                   gpointer self) { static_cast<Impl*>(self)->handle(msg, path); },
                this, nullptr);
            Ptr<GInetAddress> addr(g_inet_address_new_from_string("127.0.0.1"));
            Ptr<GSocketAddress> sa(g_inet_socket_address_new(addr.get(), 0));
            if (!soup_server_listen(server.get(), sa.get(), SOUP_SERVER_LISTEN_HTTPS, &error)) {
                failure = error->message;
            } else {
                GSList* uris = soup_server_get_uris(server.get());
                port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            }
        }
        if (error) g_error_free(error);
        started.set_value(failure);
        if (failure.empty()) g_main_loop_run(loop);
        if (server) soup_server_disconnect(server.get());
        stalled.clear();
        server.reset();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }
};

StallingServer::StallingServer(const std::string& cert_file, const std::string& key_file)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->cert_file = cert_file;
    m_impl->key_file = key_file;
    std::promise<std::string> started;
    auto failure = started.get_future();
    m_impl->thread = std::thread([this, &started] { m_impl->run(started); });
    if (std::string text = failure.get(); !text.empty()) {
        m_impl->thread.join();
        throw std::runtime_error("StallingServer: " + text);
    }
}

StallingServer::~StallingServer() {
    g_main_context_invoke(
        m_impl->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_impl->loop);
    m_impl->thread.join();
    g_main_loop_unref(m_impl->loop);
    g_main_context_unref(m_impl->context);
}

void StallingServer::reply(const std::string& path, int status, const std::string& body,
                           bool finish) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->replies[path] = Reply{status, body, finish};
}

std::string StallingServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(m_impl->port);
}

}  // namespace signin_test
