// telvo-demo-server: serves the demo panel page and the demo catalogue's program over HTTPS on
// 127.0.0.1 with a certificate made at start, prints "ready <origin> <cert_file>" and serves
// until SIGINT, SIGTERM or the end of standard input.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include "demo/signin_service.h"
#include "tests/support/https_server.h"
#include "tests/support/test_cert.h"

namespace telvo_demo {
extern const std::string_view panel_page;
}

namespace {

constexpr const char* kPanelPath = "/app/smart-home-ha";
constexpr const char* kDemoAppPath = "/demo/Telvo-Demo-1.0.AppImage";

// The catalogue entry's program: an AppImage by name only, a harmless script that says it ran on
// the shell's standard output.
constexpr std::string_view kDemoApp =
    "#!/bin/sh\n"
    "# Telvo Demo 1.0, installed and launched by the demo panel's catalogue entry.\n"
    "echo \"Telvo Demo 1.0 is running: $0 (pid $$)\"\n";

void log_request(const testsupport::HttpRequest& req) {
    std::fprintf(stderr, "telvo-demo-server: %s %s%s%s\n", req.method.c_str(), req.path.c_str(),
                 req.query.empty() ? "" : "?", req.query.c_str());
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--port N]\n", program);
    return 2;
}

bool parse_port(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The sources stay installed until main removes them after the loop.
gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

gboolean on_stdin(gint fd, GIOCondition condition, gpointer loop) {
    char buf[256];
    ssize_t n = (condition & G_IO_IN) ? read(fd, buf, sizeof buf) : 0;
    if (n < 0 && errno == EINTR) return G_SOURCE_CONTINUE;
    if (n <= 0) g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            if (!parse_port(argv[++i], port)) return usage(argv[0]);
        } else {
            return usage(argv[0]);
        }
    }

    std::string error;
    auto server = testsupport::HttpsServer::start("127.0.0.1", port, error);
    if (!server) {
        std::fprintf(stderr, "telvo-demo-server: %s\n", error.c_str());
        return 1;
    }
    server->route(kPanelPath, [](const testsupport::HttpRequest& req) {
        log_request(req);
        testsupport::HttpResponse resp;
        resp.body = std::string(telvo_demo::panel_page);
        resp.headers = {{"Cache-Control", "no-store"}};
        return resp;
    });
    server->route(kDemoAppPath, [](const testsupport::HttpRequest& req) {
        log_request(req);
        testsupport::HttpResponse resp;
        resp.body = std::string(kDemoApp);
        resp.content_type = "application/octet-stream";
        resp.headers = {{"Cache-Control", "no-store"}};
        return resp;
    });
    // The demo server is the platform's web service too (scripts/demo points the API base here).
    telvo_demo::serve_fake_signin(*server, server->origin());

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    guint sigint = g_unix_signal_add(SIGINT, quit_loop, loop);
    guint sigterm = g_unix_signal_add(SIGTERM, quit_loop, loop);
    guint input = g_unix_fd_add(
        STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL),
        on_stdin, loop);

    std::printf("ready %s %s\n", server->origin().c_str(),
                testsupport::test_cert().cert_file.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "telvo-demo-server: panel page at %s%s\n", server->origin().c_str(),
                 kPanelPath);

    g_main_loop_run(loop);

    g_source_remove(input);
    g_source_remove(sigterm);
    g_source_remove(sigint);
    g_main_loop_unref(loop);
    server.reset();
    return 0;
}
