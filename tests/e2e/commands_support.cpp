#include "e2e/commands_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

json ok_null() {
    return json{{"ok", nullptr}};
}

json err_text(const std::string& text) {
    return json{{"err", text}};
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

bool CommandsFixture::start_main(testsupport::EnvOverrides env) {
    start_shell({}, std::move(env));
    if (!wait_page("main")) {
        ADD_FAILURE() << "the main page did not start\n" << shell_stderr();
        return false;
    }
    return true;
}

bool CommandsFixture::start_with_battle_window(testsupport::EnvOverrides env) {
    if (!start_main(std::move(env))) return false;
    json opened = call(
        "main", "telvo_open_window",
        {{"url", panel_address() + "&rpc=b"}, {"label", "telvo-battle-1"}, {"title", "Battle 1"}});
    if (opened != ok_null() || !wait_page("b")) {
        ADD_FAILURE() << "no further window: " << opened.dump() << "\n" << shell_stderr();
        return false;
    }
    return true;
}

json CommandsFixture::inner_size(const std::string& who, int width, int height) {
    const std::string js =
        "new Promise(function (done) {"
        "  var until = Date.now() + 5000;"
        "  (function poll() {"
        "    if ((innerWidth === " +
        std::to_string(width) + " && innerHeight === " + std::to_string(height) +
        ") || Date.now() > until) done([innerWidth, innerHeight]);"
        "    else setTimeout(poll, 20);"
        "  })();"
        "})";
    return value(who, js);
}

std::string CommandsFixture::x_tool(std::vector<std::string> argv) {
    testsupport::ChildProcess tool(std::move(argv), {{"DISPLAY", m_display->display()}});
    tool.wait_for_exit(10s);
    return tool.stdout_text();
}

json CommandsFixture::window_origin(const std::string& title, int x, int y) {
    json at = json::array();
    wait_until(
        [&] {
            auto ids = windows_titled(title);
            if (ids.size() != 1) return false;
            std::istringstream in(x_tool({"xwininfo", "-id", ids[0]}));
            at = json::array({nullptr, nullptr});
            for (std::string line; std::getline(in, line);) {
                if (auto p = line.find("Absolute upper-left X:"); p != std::string::npos)
                    at[0] = std::atoi(line.c_str() + p + 22);
                if (auto p = line.find("Absolute upper-left Y:"); p != std::string::npos)
                    at[1] = std::atoi(line.c_str() + p + 22);
            }
            return at == json::array({x, y});
        },
        5s);
    return at;
}

std::string CommandsFixture::motif_decorations(const std::string& window_id,
                                               const std::string& expected) {
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0": flags, functions, decorations.
    std::string decorations;
    wait_until(
        [&] {
            std::string out = x_tool({"xprop", "-id", window_id, "_MOTIF_WM_HINTS"});
            auto eq = out.find(" = ");
            decorations = "absent";
            if (eq == std::string::npos) return false;
            std::istringstream fields(out.substr(eq + 3));
            std::string field;
            for (int i = 0; i < 3 && std::getline(fields, field, ','); ++i) {
            }
            decorations = field.substr(field.find_first_not_of(' '));
            return decorations == expected;
        },
        5s);
    return decorations;
}

std::string CommandsFixture::wm_state(const std::string& window_id) {
    return x_tool({"xprop", "-id", window_id, "_NET_WM_STATE"});
}

bool CommandsFixture::receives_events_as(const std::string& who, const std::string& label,
                                         const std::string& other_label) {
    value(who,
          "if (!window.__probe) {"
          "  window.__probe = [];"
          "  window.__SHELL__.event.listen('probe', function (e) { window.__probe.push(e.payload); "
          "});"
          "}"
          "window.__probe.length = 0; 1");
    std::vector<std::string> targets;
    if (!other_label.empty()) targets.push_back(other_label);
    targets.push_back(label);
    for (const auto& target : targets) {
        json sent = call("main", "plugin:event|emit_to",
                         {{"target", target}, {"event", "probe"}, {"payload", target}});
        if (sent != ok_null()) {
            ADD_FAILURE() << "emit_to " << target << ": " << sent.dump();
            return false;
        }
    }
    json got;
    wait_until(
        [&] {
            got = value(who, "window.__probe");
            return !got.empty();
        },
        5s);
    EXPECT_EQ(got, json::array({label})) << "window of page " << who;
    return got == json::array({label});
}

void CommandsFixture::navigate_without_loop(const std::string& who, const std::string& url) {
    // Once the page's answer to this script is out, so it leaves only then.
    value(who, "window.__then = function () { location.href = " + json(url).dump() + "; }, 1");
}

void CommandsFixture::navigate(const std::string& who, const std::string& url,
                               const std::string& new_who) {
    navigate_without_loop(who, url);
    EXPECT_TRUE(wait_page(new_who)) << "no page at " << url;
}

std::unique_ptr<testsupport::ChildProcess> CommandsFixture::start_window_manager() {
    if (!on_path("openbox")) return nullptr;
    auto wm = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"openbox", "--sm-disable"},
        testsupport::EnvOverrides{{"DISPLAY", m_display->display()},
                                  {"HOME", m_home->path()},
                                  {"XDG_CONFIG_HOME", m_home->path() + "/.config"},
                                  {"XDG_CACHE_HOME", m_home->path() + "/.cache"}});
    bool ready = wait_until(
        [&] {
            return x_tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        },
        10s);
    if (!ready) ADD_FAILURE() << "openbox did not start: " << wm->stderr_text();
    return wm;
}

PlainHttpServer::PlainHttpServer(std::string body) : m_body(std::move(body)) {
    m_fd = bind_loopback(true, m_port);
    if (m_fd < 0) {
        ADD_FAILURE() << "cannot listen for plain http";
        return;
    }
    m_thread = std::thread([this] {
        for (;;) {
            int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;  // shut down
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(client, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            std::string response =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
            for (std::size_t sent = 0; sent < response.size();) {
                ssize_t n = write(client, response.data() + sent, response.size() - sent);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            close(client);
        }
    });
}

PlainHttpServer::~PlainHttpServer() {
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
}

std::string PlainHttpServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

}  // namespace e2e
