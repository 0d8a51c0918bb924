#include "e2e/signin_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace e2e {

namespace {

// The hand-off page of the web service: it reports what it saw, then leads on to the path
// `next` on the panel's origin.
std::string handoff_page(const std::string& panel_origin) {
    return R"(<!doctype html><meta charset="utf-8"><title>hand-off</title><script>
var next = new URLSearchParams(location.search).get('next');
fetch('/handoff-seen', {method: 'POST', body: JSON.stringify({
  panel: window.__TV_PANEL_URL === undefined ? null : window.__TV_PANEL_URL,
  href: location.href})})
  .finally(function () { location.replace()" +
           json(panel_origin).dump() + R"( + next); });
</script>)";
}

std::vector<std::string> secret_attributes() {
    return {"service", signin_service, "username", "shared", "target", "default"};
}

}  // namespace

testsupport::HttpResponse json_reply(int status, const json& body) {
    testsupport::HttpResponse res;
    res.status = status;
    res.body = body.dump();
    res.content_type = "application/json";
    return res;
}

testsupport::HttpResponse text_reply(int status, const std::string& body) {
    testsupport::HttpResponse res;
    res.status = status;
    res.body = body;
    res.content_type = "text/plain";
    return res;
}

RefusingPort::RefusingPort() {
    m_fd = bind_loopback(false, m_port);
    if (m_fd < 0) ADD_FAILURE() << "cannot reserve a loopback port";
}

RefusingPort::~RefusingPort() {
    if (m_fd >= 0) close(m_fd);
}

std::string RefusingPort::origin() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

void SigninFixture::SetUp() {
    ShellFixture::SetUp();
    serve_default_service();
}

void SigninFixture::serve_default_service(testsupport::HttpsServer* server) {
    testsupport::HttpsServer& on = server ? *server : *m_panel;
    on.route("/api/auth/refresh", [](const testsupport::HttpRequest&) {
        return json_reply(200, {{"token", service_access}, {"refreshToken", service_refresh}});
    });
    on.route("/api/auth/logout",
             [](const testsupport::HttpRequest&) { return json_reply(200, json::object()); });
    on.route("/api/sso/ticket", [](const testsupport::HttpRequest&) {
        return json_reply(200, {{"ticket", service_ticket}});
    });
    on.route("/api/sso/client-session", [](const testsupport::HttpRequest&) {
        return json_reply(200, {{"user", {{"id", session_user}}},
                                {"token", "access-2"},
                                {"refreshToken", session_refresh}});
    });
    on.route_text("/api/sso/session", handoff_page(m_panel->origin()));
    for (const char* note : {"/handoff-seen", "/note"}) {
        on.route(note, [](const testsupport::HttpRequest&) { return text_reply(204, ""); });
    }
}

void SigninFixture::start_signed_in(std::vector<std::string> args, testsupport::EnvOverrides env) {
    testsupport::EnvOverrides all = signin_on();
    all.insert(all.end(), env.begin(), env.end());
    start_shell(std::move(args), std::move(all));
    ASSERT_TRUE(m_shell->wait_for_stderr("[telvo-signin] start: ", 30s)) << shell_stderr();
}

void SigninFixture::store_secret(const std::string& secret) {
    std::vector<std::string> argv{"secret-tool", "store", "--label", "x"};
    for (auto& a : secret_attributes()) argv.push_back(a);
    testsupport::ChildProcess store(argv, {}, secret);
    ASSERT_EQ(store.wait_for_exit(20s), 0) << store.stderr_text();
}

std::string record_secret(const std::string& refresh_token, const std::string& user_id) {
    return R"({"v":1,"user_id":)" + json(user_id).dump() + R"(,"refresh_token":)" +
           json(refresh_token).dump() + R"(,"updated_at":0})";
}

void SigninFixture::seed_record(const std::string& refresh_token, const std::string& user_id) {
    store_secret(record_secret(refresh_token, user_id));
}

std::optional<std::string> SigninFixture::stored_secret() {
    std::vector<std::string> argv{"secret-tool", "lookup"};
    for (auto& a : secret_attributes()) argv.push_back(a);
    testsupport::ChildProcess lookup(argv);
    auto code = lookup.wait_for_exit(20s);
    EXPECT_TRUE(code == 0 || code == 1) << lookup.stderr_text();
    if (code != 0) return std::nullopt;
    return lookup.stdout_text();
}

json SigninFixture::stored_record() {
    auto secret = stored_secret();
    if (!secret) return nullptr;
    json parsed = json::parse(*secret, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << *secret;
    return parsed;
}

void SigninFixture::make_signin_dir() {
    mkdir(signin_dir().c_str(), 0700);
}

void SigninFixture::hold_lock() {
    make_signin_dir();
    ASSERT_TRUE(testsupport::write_file(lock_path(), "4194301\n"));
}

bool SigninFixture::lock_file_exists() const {
    struct stat st {};
    return lstat(lock_path().c_str(), &st) == 0;
}

void SigninFixture::write_marker(std::int64_t stamp) {
    make_signin_dir();
    ASSERT_TRUE(testsupport::write_file(marker_path(), std::to_string(stamp) + "\n"));
}

std::optional<std::int64_t> SigninFixture::marker() const {
    struct stat st {};
    if (lstat(marker_path().c_str(), &st) != 0) return std::nullopt;
    std::string text = testsupport::read_file(marker_path());
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        ADD_FAILURE() << "marker holds \"" << text << "\"";
        return std::nullopt;
    }
}

FlagRun SigninFixture::run_flags(const std::vector<std::string>& args,
                                 testsupport::EnvOverrides env) {
    std::vector<std::string> argv{testbed_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::EnvOverrides all = m_env;
    // No display: a window could not even be attempted without failing loudly.
    all.emplace_back("DISPLAY", std::nullopt);
    all.insert(all.end(), env.begin(), env.end());
    testsupport::ChildProcess child(argv, all);
    FlagRun run;
    run.code = child.wait_for_exit(60s);
    run.out = child.stdout_text();
    run.err = child.stderr_text();
    return run;
}

std::vector<testsupport::HttpRequest> SigninFixture::requests_to(
    const std::string& path, const testsupport::HttpsServer* server) const {
    std::vector<testsupport::HttpRequest> out;
    for (auto& r : (server ? *server : *m_panel).requests()) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

std::size_t SigninFixture::log_count(const std::string& line) const {
    const std::string text = shell_stderr();
    const std::string needle = line + "\n";
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') ++count;
    }
    return count;
}

std::string SigninFixture::set_cookie(const std::string& who, const std::string& pair) {
    return value(who, "document.cookie = " + json(pair + "; path=/; max-age=3600").dump() +
                          ", document.cookie")
        .get<std::string>();
}

void SigninFixture::mark_page(const std::string& who) {
    value(who, "window.__marked = true");
}

json SigninFixture::page_state(const std::string& who) {
    return value(who,
                 "({href: location.href, cookie: document.cookie, marked: !!window.__marked})");
}

json SigninFixture::fresh_page(const std::string& who, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A document being replaced may take a script and never answer: ask in short turns.
        json out = eval(
            who, "window.__marked ? null : ({href: location.href, cookie: document.cookie})", 2s);
        if (out.contains("value") && !out["value"].is_null()) return out["value"];
        std::this_thread::sleep_for(100ms);
    }
    return nullptr;
}

void SigninFixture::run_after_reply(const std::string& who, const std::string& js) {
    // The page loop asks for its next script only once the reply to this one has arrived.
    value(who,
          "(function () {"
          " var fetch0 = window.fetch;"
          " window.fetch = function (url) {"
          "  if (String(url).indexOf('/rpc/next') === 0) {"
          "   window.fetch = fetch0; setTimeout(function () { " +
              js +
              " }, 0); }"
              "  return fetch0.apply(this, arguments); };"
              " return 1; })()");
}

void SigninFixture::call_noting(const std::string& who, const std::string& command,
                                const json& args) {
    run_after_reply(who, "call(" + json(command).dump() + ", " + args.dump() +
                             ").then(function (r) { navigator.sendBeacon('/note', "
                             "JSON.stringify(r)); });");
}

json SigninFixture::noted(std::chrono::milliseconds timeout) {
    auto note = m_panel->wait_for("/note", timeout);
    if (!note) return nullptr;
    return json::parse(note->body, nullptr, false);
}

}  // namespace e2e
