/*
 * Runs the testbed against a fake web service on loopback and the credential store that
 * secret-tool reaches, then searches the logs for leaked credentials. Setup routes successful
 * answers; a test may replace some of them and seed the store, the lock or the marker before it
 * starts the shell or a flag run, and afterwards reads back requests, files and page state. Stored
 * secrets and the error output of flag runs pile up during the test. Teardown adds the credentials
 * found in the servers' traffic and looks for all of them in those logs.
 */
#include "e2e/signin_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace e2e {

namespace {

// The hand-off page of the web service: it reports what it saw, then leads on to the path
// `next` on the panel's origin.
std::string handoff_page(const std::string& panel_origin) {
    // An undefined panel address is sent as null because JSON.stringify would drop the key. The
    // origin is dumped as JSON to become a quoted script string, and finally() moves on even when
    // the report fails.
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

// Shorter texts ("a1", "short") would be found in any log by chance.
constexpr std::size_t min_secret_size = 8;

// The credential fields of the web service's bodies and of the stored record, at any depth.
void collect_credentials(const json& value, std::vector<std::string>& out) {
    static const char* const keys[] = {"token", "refreshToken", "ticket", "refresh_token"};
    if (value.is_object()) {
        for (const char* key : keys) {
            auto it = value.find(key);
            if (it != value.end() && it->is_string()) out.push_back(it->get<std::string>());
        }
    }
    // The walk enters arrays and every value of an object, so a token nested as in
    // {"user":{"token":"..."}} is found too.
    if (value.is_structured()) {
        for (const auto& item : value) collect_credentials(item, out);
    }
}

void collect_from_json(const std::string& body, std::vector<std::string>& out) {
    // With exceptions off, a body that is empty or not JSON becomes a discarded value and adds
    // nothing.
    json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded()) collect_credentials(parsed, out);
}

std::string percent_encoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned, so that c >> 4 is 0 to 15 and stays inside the hex table. For
    // '+', 0x2B, the halves 2 and 11 give %2B.
    for (unsigned char c : text) {
        const bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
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
    // Closing gives the port back to the system, so origin() refuses connections for certain only
    // while the object lives.
    if (m_fd >= 0) close(m_fd);
}

std::string RefusingPort::origin() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

void SigninFixture::SetUp() {
    ShellFixture::SetUp();
    serve_default_service();
}

void SigninFixture::TearDown() {
    if (m_shell) (void)m_shell->stop();  // so that its last lines are written
    // Collected before the base teardown, while the servers and their recorded traffic can still
    // be read.
    const std::vector<std::string> kept = secrets();
    auto expect_none_in = [&](const std::string& log, const char* whose) {
        for (const auto& secret : kept) {
            EXPECT_EQ(log.find(secret), std::string::npos)
                << whose << " shows \"" << secret << "\"";
        }
    };
    expect_none_in(shell_stderr(), "the testbed's standard error");
    for (const auto& err : m_flag_errors) expect_none_in(err, "a flag run's standard error");
    ShellFixture::TearDown();
}

std::vector<std::string> SigninFixture::secrets() const {
    std::vector<std::string> found = m_stored;
    // A stored record counts as a secret as a whole, and so does the refresh token inside it. The
    // loop reads m_stored and appends to a separate vector, so its iterators stay valid.
    for (const auto& secret : m_stored) collect_from_json(secret, found);
    for (const auto* server : {m_panel.get(), m_other.get()}) {
        if (server == nullptr) continue;
        for (const auto& req : server->requests()) {
            auto bearer = req.headers.find("authorization");
            // rfind with position 0 is a "starts with" test, and 7 is the length of "Bearer ".
            if (bearer != req.headers.end() && bearer->second.rfind("Bearer ", 0) == 0) {
                found.push_back(bearer->second.substr(7));
            }
            collect_from_json(req.body, found);
        }
        for (const auto& res : server->responses()) collect_from_json(res.body, found);
    }
    std::vector<std::string> forms;
    for (const auto& secret : found) {
        // The default access token "access-1" has exactly 8 bytes and is still searched for.
        if (secret.size() < min_secret_size) continue;
        const std::string escaped = json(secret).dump();
        // A log could quote a secret raw, inside a JSON string or inside an address. The dump's
        // outer quotes are cut off, and the ticket "tk+/=..." is also looked for as
        // "tk%2B%2F%3D...".
        for (std::string form :
             {secret, escaped.substr(1, escaped.size() - 2), percent_encoded(secret)}) {
            forms.push_back(std::move(form));
        }
    }
    // unique() drops only neighbours, hence the sort. A token of plain letters, digits and dashes
    // has three equal forms and would otherwise be reported three times.
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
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
    // The page leads on to the panel's origin even when it is served by another server, as when
    // the web service has a host of its own.
    on.route_text("/api/sso/session", handoff_page(m_panel->origin()));
    for (const char* note : {"/handoff-seen", "/note"}) {
        on.route(note, [](const testsupport::HttpRequest&) { return text_reply(204, ""); });
    }
}

void SigninFixture::start_signed_in(std::vector<std::string> args, testsupport::EnvOverrides env) {
    testsupport::EnvOverrides all = signin_on();
    all.insert(all.end(), env.begin(), env.end());
    start_shell(std::move(args), std::move(all));
    // A failed ASSERT leaves only this helper; the calling test goes on after it.
    ASSERT_TRUE(m_shell->wait_for_stderr("[telvo-signin] start: ", 30s)) << shell_stderr();
}

void SigninFixture::store_secret(const std::string& secret) {
    // Noted before the store runs, so the log check covers the secret even if storing it fails.
    m_stored.push_back(secret);
    std::vector<std::string> argv{"secret-tool", "store", "--label", "x"};
    for (auto& a : secret_attributes()) argv.push_back(a);
    testsupport::ChildProcess store(argv, {}, secret);
    ASSERT_EQ(store.wait_for_exit(20s), 0) << store.stderr_text();
}

std::string record_secret(const std::string& refresh_token, const std::string& user_id) {
    // The dumps add the quotes and escapes. The zero in updated_at sets a seeded record apart from
    // one written by the testbed, whose stamp expect_record() wants above zero.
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
    // secret-tool ends with 1 when it finds no entry. An empty code is neither 0 nor 1, so it
    // fails the test and also returns nothing.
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
    // The result is ignored because the directory may exist already; the file written next shows
    // whether it can be used.
    mkdir(signin_dir().c_str(), 0700);
}

void SigninFixture::hold_lock() {
    make_signin_dir();
    ASSERT_TRUE(testsupport::write_file(lock_path(), "4194301\n"));
}

bool SigninFixture::lock_file_exists() const {
    struct stat st {};
    // lstat does not follow links, so even a dangling link at this path counts as a lock file.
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
        // stoll stops at the line's end, so "5\n" gives 5. Text without a leading number, or a
        // number out of range, throws and fails the test.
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
    // Kept for the search in TearDown().
    m_flag_errors.push_back(run.err);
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
        // Only whole lines count: the match must start the text or follow a line break, and the
        // needle ends with one. A line still being written is not counted.
        if (at == 0 || text[at - 1] == '\n') ++count;
    }
    return count;
}

std::string SigninFixture::set_cookie(const std::string& who, const std::string& pair) {
    // The comma expression assigns first and then yields the cookies the page can read.
    return value(who, "document.cookie = " + json(pair + "; path=/; max-age=3600").dump() +
                          ", document.cookie")
        .get<std::string>();
}

void SigninFixture::mark_page(const std::string& who) {
    // The mark lives on the window of the current document, so a reload or navigation loses it.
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
        // Null means the old document answered, and a missing value means the script gave none;
        // both lead to another turn. The last turn may start just before the deadline and run past
        // it.
        if (out.contains("value") && !out["value"].is_null()) return out["value"];
        std::this_thread::sleep_for(100ms);
    }
    return nullptr;
}

// Wraps window.fetch until the loop's next "/rpc/next" request, then restores it and queues `js`
// on a timer, so that request goes out first. `js` is pasted into a single line, so a // comment
// in it would swallow the rest.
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

// The command and its arguments are dumped as JSON, which reads as script literals. The call
// starts only after this script's own reply, and a beacon is still delivered when the page goes
// away.
void SigninFixture::call_noting(const std::string& who, const std::string& command,
                                const json& args) {
    run_after_reply(who, "call(" + json(command).dump() + ", " + args.dump() +
                             ").then(function (r) { navigator.sendBeacon('/note', "
                             "JSON.stringify(r)); });");
}

json SigninFixture::noted(std::chrono::milliseconds timeout) {
    auto note = m_panel->wait_for("/note", timeout);
    if (!note) return nullptr;
    // A note that is not JSON gives a discarded value, not null.
    return json::parse(note->body, nullptr, false);
}

}  // namespace e2e
