/*
 * Runs the testbed program against two in-process HTTPS servers and steers its pages by polling. A
 * script queued by eval is fetched by the page's loop from /rpc/next, evaluated there, and
 * answered through /rpc/result, which wakes the waiting eval. Queues, results and seen flags are
 * kept per page name under one mutex, with one condition variable announcing changes. SetUp has to
 * create the servers before it builds the environment that carries their addresses, and
 * start_shell relies on that environment.
 */
#include "e2e/shell_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

// Gives the first match as it stands, without percent-decoding: "who=b&n=1" asked for "who" yields
// "b". A name without an equals sign and a missing name both yield an empty string.
std::string query_param(const std::string& query, const std::string& name) {
    std::istringstream in(query);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string::npos ? "" : pair.substr(eq + 1);
    }
    return "";
}

// The page's name is read once, when the document loads. A command that rejects becomes {err:
// ...}, an ordinary value, so only a failing script yields {error: ...}. The indirect eval runs
// scripts in global scope, and a script giving undefined posts {} because JSON.stringify drops
// that key. The __then hook is cleared before it runs, so it fires once, after the result has been
// delivered.
const char* page_loop = R"JS(
(function () {
  var who = new URLSearchParams(location.search).get('rpc') || 'main';
  window.call = async function (cmd, args) {
    try { return {ok: await window.__SHELL__.core.invoke(cmd, args)}; }
    catch (e) { return {err: e}; }
  };
  var sleep = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
  (async function loop() {
    for (;;) {
      try {
        var r = await fetch('/rpc/next?who=' + who, {cache: 'no-store'});
        if (r.status !== 200) { await sleep(20); continue; }
        var js = await r.text();
        var out;
        try { out = {value: await (0, eval)(js)}; }
        catch (e) { out = {error: String(e && e.message !== undefined ? e.message : e)}; }
        var text;
        try { text = JSON.stringify(out); } catch (e) { text = JSON.stringify({error: 'unserialisable'}); }
        await fetch('/rpc/result?who=' + who, {method: 'POST', body: text});
        // What a script left to do once its result is out (a navigation, say).
        var then = window.__then;
        window.__then = null;
        if (typeof then === 'function') then();
      } catch (e) { await sleep(100); }
    }
  })();
})();
)JS";

}  // namespace

// The kernel lists children under the thread that created them, so every task directory is read.
// The "." and ".." entries have no children file and add nothing; a process that is gone gives an
// empty list.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(task_dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::ifstream in(task_dir + "/" + e->d_name + "/children");
            for (pid_t child; in >> child;) out.push_back(child);
        }
        closedir(d);
    }
    return out;
}

// The closing NUL adds no extra item: "a\0b\0" gives "a" and "b", while an empty argument in the
// middle is kept as an empty string.
std::vector<std::string> proc_strings(pid_t pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string item; std::getline(in, item, '\0');) out.push_back(item);
    return out;
}

// The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
// back. The port is written only on success, and the caller then owns the descriptor.
int bind_loopback(bool listening, std::uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listening && listen(fd, 16) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

std::string testbed_path() {
    return std::string(TELVO_BUILD_DIR) + "/src/telvo-smart-home-ha-testbed";
}

void ShellFixture::SetUp() {
    m_display = std::make_unique<testsupport::XvfbDisplay>();
    m_session = std::make_unique<testsupport::PrivateSession>();
    m_home = std::make_unique<testsupport::TempDir>();
    m_panel = std::make_unique<testsupport::HttpsServer>("127.0.0.1");
    m_other = std::make_unique<testsupport::HttpsServer>("127.0.0.2");
    add_rpc_routes(*m_panel);
    add_rpc_routes(*m_other);
    serve_page(*m_panel, panel_path);

    const std::string home = m_home->path();
    m_env = {
        {"DISPLAY", m_display->display()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"TMPDIR", home},
        {"GSETTINGS_BACKEND", "memory"},
        {"TELVO_SHARED_SIGNIN", "0"},
        {"TELVO_SIGNIN_DIR", home + "/signin"},
        {"TELVO_TESTBED_PANEL_HOST", m_panel->host_port()},
        {"TELVO_TESTBED_SERVICE_HOST", m_other->host_port()},
        {"TELVO_TESTBED_DOMAIN", "localhost"},
        {"TELVO_TESTBED_API_BASE", m_panel->origin()},
        {"TELVO_TESTBED_SIGNIN_SERVICE", "test.telvo.desktop.signin"},
        {"TELVO_TESTBED_CA_FILE", testsupport::test_cert().cert_file},
        {"LC_ALL", std::nullopt},
        {"LC_MESSAGES", std::nullopt},
        {"LANGUAGE", std::nullopt},
        {"LANG", "en_US.UTF-8"},
    };
    for (const auto& [k, v] : m_session->env()) m_env.emplace_back(k, v);
}

void ShellFixture::TearDown() {
    if (m_shell && ::testing::Test::HasFailure()) {
        std::cerr << "---- testbed stderr ----\n" << m_shell->stderr_text() << "\n";
    }
    // The shell is dropped first, while the servers, session and display it was started against
    // still exist; its stderr has to be read before this.
    m_shell.reset();
    m_other.reset();
    m_panel.reset();
    m_session.reset();
    m_display.reset();
    m_home.reset();
}

void ShellFixture::add_rpc_routes(testsupport::HttpsServer& server) {
    server.route("/rpc/next", [this](const testsupport::HttpRequest& req) {
        std::string who = query_param(req.query, "who");
        std::lock_guard lock(m_mutex);
        // Even a poll that finds no script marks the page as seen, which is what wait_page waits
        // for.
        m_seen[who] = true;
        m_cv.notify_all();
        auto& queue = m_scripts[who];
        testsupport::HttpResponse res;
        res.headers.emplace_back("Cache-Control", "no-store");
        if (queue.empty()) {
            res.status = 204;
            return res;
        }
        res.body = queue.front();
        res.content_type = "text/javascript";
        // A script is handed out once; if the page goes away before answering, it is not sent
        // again and eval times out.
        queue.pop_front();
        return res;
    });
    server.route("/rpc/result", [this](const testsupport::HttpRequest& req) {
        std::string who = query_param(req.query, "who");
        json parsed = json::parse(req.body, nullptr, false);
        // A malformed body is turned into an error result, so the waiting eval gets an answer at
        // once rather than running into its timeout.
        if (parsed.is_discarded()) parsed = json{{"error", "bad result body"}};
        std::lock_guard lock(m_mutex);
        m_results[who].push_back(std::move(parsed));
        m_cv.notify_all();
        testsupport::HttpResponse res;
        res.status = 204;
        return res;
    });
}

void ShellFixture::serve_page(testsupport::HttpsServer& server, const std::string& path,
                              const std::string& head, const std::string& body) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>page</title>" +
                       head + "</head><body>" + body + "<script>" + page_loop +
                       "</script></body></html>";
    server.route_text(path, html);
}

void ShellFixture::start_shell(std::vector<std::string> args, testsupport::EnvOverrides env) {
    std::vector<std::string> argv{testbed_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The extras go into a copy, after the fixture's own entries, so they do not linger in m_env
    // for another start.
    testsupport::EnvOverrides all = m_env;
    all.insert(all.end(), env.begin(), env.end());
    m_shell = std::make_unique<testsupport::ChildProcess>(argv, all);
}

json ShellFixture::eval(const std::string& who, const std::string& js,
                        std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_scripts[who].push_back(js);
    // Waiting releases the mutex, which the route handlers need. Results carry no id and the
    // oldest one is taken as the answer, so evaluate one script at a time per page name, and use
    // forget_page to drop leftovers after a timeout.
    bool got = m_cv.wait_for(lock, timeout, [&] { return !m_results[who].empty(); });
    if (!got) return json{{"error", "timed out waiting for page " + who}};
    json out = m_results[who].front();
    m_results[who].pop_front();
    return out;
}

json ShellFixture::value(const std::string& who, const std::string& js) {
    json out = eval(who, js);
    EXPECT_FALSE(out.contains("error")) << js << " -> " << out.dump();
    // A script without a result posts no "value" key and comes back as null here.
    return out.value("value", json());
}

json ShellFixture::call(const std::string& who, const std::string& command, const json& args) {
    // Dumping the name as JSON quotes it for JavaScript: telvo_signin_state without arguments
    // becomes call("telvo_signin_state", {}).
    return value(who, "call(" + json(command).dump() + ", " + args.dump() + ")");
}

bool ShellFixture::wait_page(const std::string& who, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The flag stays set until forget_page clears it, so waiting for a reloaded page needs that
    // call first.
    return m_cv.wait_for(lock, timeout, [&] { return m_seen[who]; });
}

void ShellFixture::forget_page(const std::string& who) {
    std::lock_guard lock(m_mutex);
    m_scripts[who].clear();
    m_results[who].clear();
    m_seen[who] = false;
}

std::vector<std::string> ShellFixture::windows_titled(const std::string& title) {
    testsupport::ChildProcess tree({"xwininfo", "-root", "-tree"},
                                   {{"DISPLAY", m_display->display()}});
    tree.wait_for_exit(10s);
    std::vector<std::string> ids;
    std::istringstream in(tree.stdout_text());
    // The quotes and colon make the match exact: "Smart Home": does not match a window titled
    // "Smart Home 2". The id is the first field of the matching line, and the stream skips the
    // tree's indentation.
    const std::string needle = "\"" + title + "\":";
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(needle);
        if (at == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        ids.push_back(id);
    }
    return ids;
}

std::string ShellFixture::panel_address() const {
    return m_panel->origin() + panel_path + "?" + panel_query;
}

}  // namespace e2e
