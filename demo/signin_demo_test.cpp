// The demo's fake sign-in service: its calls over TLS as the shell makes them, and the demo as
// scripts/demo runs it (the testbed on the demo server) showing the hand-off and a sign-out
// made from a second process.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::ChildProcess;

const std::string kServer = TELVO_DEMO_SERVER;
const std::string kTestbed = std::string(TELVO_BUILD_DIR) + "/src/telvo-smart-home-ha-testbed";

// A transfer that fails before a response leaves `status` at 0, so `code` tells a connection or
// certificate failure from an HTTP refusal.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::vector<std::string> headers;  // "name: value" lines, as sent
};

// The data has no terminating NUL, so its length comes from size * n. Returning that same number
// tells curl that all of it was taken.
size_t append(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// curl calls this once for each complete header line, the status line included. The line ending is
// stripped, and the blank line that closes the headers is dropped, yet the full original length is
// returned so that the transfer goes on.
size_t header_line(char* data, size_t size, size_t n, void* out) {
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
    return size * n;
}

// The demo server run as scripts/demo runs it: it serves while its standard input is open.
class DemoServer {
  public:
    // `sleep infinity` writes nothing but keeps the pipe's write end open, so the server's read of
    // standard input does not reach its end, which would stop it. A constructor cannot use the
    // ASSERT macros, as they return from the function, so a failed start leaves the origin empty
    // for the test to notice.
    DemoServer() : m_child({"sh", "-c", "sleep infinity | \"$0\"", kServer}) {
        EXPECT_TRUE(m_child.wait_for_stdout("\n", 20s)) << m_child.stderr_text();
        std::istringstream line(m_child.stdout_text());
        std::string word;
        line >> word >> m_origin >> m_cert;
        EXPECT_EQ(word, "ready") << m_child.stdout_text() << m_child.stderr_text();
    }
    const std::string& origin() const { return m_origin; }
    const std::string& cert() const { return m_cert; }
    std::string log() const { return m_child.stderr_text(); }
    bool wait_for_log(const std::string& needle, std::chrono::milliseconds timeout) const {
        return m_child.wait_for_stderr(needle, timeout);
    }

    // Sends a POST when there is a body and a GET otherwise. The header list is attached only
    // along with a body, so a bearer token has an effect only in a POST. HTTP errors such as 401
    // are not curl errors: they come back in `status`, with `code` still CURLE_OK.
    Reply request(const std::string& path, std::optional<json> body = std::nullopt,
                  std::optional<std::string> bearer = std::nullopt) const {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 curl_easy_cleanup);
        Reply out;
        // curl keeps only a pointer to the POST data, so this string has to live until the
        // transfer is over. A temporary passed straight to the option would dangle.
        std::string payload = body ? body->dump() : "";
        curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/json");
        if (bearer) raw = curl_slist_append(raw, ("Authorization: Bearer " + *bearer).c_str());
        // Appending returns the list's head, so ownership is taken only once the list is complete.
        // curl does not copy the list, which must therefore outlive the transfer.
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw,
                                                                            curl_slist_free_all);
        const std::string url = m_origin + path;
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, m_cert.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
        if (body) {
            // Setting this option also switches the request from GET to POST. The length is found
            // by the terminating NUL, which suits dumped JSON because control characters in it are
            // escaped.
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
            curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        }
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &out.body);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, header_line);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &out.headers);
        out.code = curl_easy_perform(curl.get());
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
        return out;
    }

  private:
    ChildProcess m_child;
    std::string m_origin, m_cert;
};

// The comparison is case-sensitive and covers the name and the start of the value as sent. A line
// shorter than the prefix simply does not match.
bool has_header_starting(const Reply& r, const std::string& prefix) {
    for (const auto& h : r.headers) {
        if (h.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// Makes a whole path usable as one query value: in "/app/x?a=1&room=2" the "&" becomes "%26", so
// `room` is not read as a parameter of the outer address. The escaped text is allocated by curl,
// so it is copied and then released with curl_free.
std::string percent_encoded(const std::string& text) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    char* raw = curl_easy_escape(curl.get(), text.c_str(), static_cast<int>(text.size()));
    std::string out = raw;
    curl_free(raw);
    return out;
}

// "demo-refresh-earlier" was not issued by this server process; its prefix alone makes it
// acceptable. The second request has a token without that prefix and gets 401.
TEST(DemoSigninService, RefreshesOnlyItsOwnTokens) {
    DemoServer server;
    Reply ok = server.request("/api/auth/refresh", json{{"refreshToken", "demo-refresh-earlier"}});
    ASSERT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code);
    EXPECT_EQ(ok.status, 200);
    json renewed = json::parse(ok.body);
    EXPECT_EQ(renewed["token"].get<std::string>().rfind("demo-access-", 0), 0u) << ok.body;
    EXPECT_EQ(renewed["refreshToken"].get<std::string>().rfind("demo-refresh-", 0), 0u);
    // The prefix has 13 characters and the random part 16 hexadecimal digits, 29 in all, so this
    // lower bound leaves room for a change of format.
    EXPECT_GE(renewed["refreshToken"].get<std::string>().size(), 16u);

    EXPECT_EQ(
        server.request("/api/auth/refresh", json{{"refreshToken", "someone-elses-token"}}).status,
        401);
    EXPECT_EQ(server
                  .request("/api/auth/logout",
                           json{{"refreshToken", "demo-refresh-x"}, {"everywhere", true}})
                  .status,
              200);
    EXPECT_TRUE(server.wait_for_log("sign-in /api/auth/logout: signed out everywhere", 5s));
}

// A ticket request is tried with no token, with a foreign one and with an acceptable one. The last
// request of the test uses the right ticket prefix but a ticket that was not issued, which shows
// that tickets, unlike tokens, are looked up and not judged by prefix.
TEST(DemoSigninService, TicketsAreIssuedForItsAccessTokensAndRedeemedOnce) {
    DemoServer server;
    const json panel = {{"panel", "feyo-desktop"}};
    EXPECT_EQ(server.request("/api/sso/ticket", panel).status, 401);
    EXPECT_EQ(server.request("/api/sso/ticket", panel, "someone-elses-token").status, 401);
    Reply issued = server.request("/api/sso/ticket", panel, "demo-access-page");
    ASSERT_EQ(issued.status, 200) << issued.body;
    const std::string ticket = json::parse(issued.body)["ticket"];
    EXPECT_GE(ticket.size(), 16u);

    // This call spends the ticket, so the identical request further down has to fail.
    Reply session = server.request("/api/sso/client-session", json{{"ticket", ticket}});
    ASSERT_EQ(session.status, 200) << session.body;
    json user = json::parse(session.body);
    EXPECT_EQ(user["user"]["id"], "demo-user");
    EXPECT_EQ(user["refreshToken"].get<std::string>().rfind("demo-refresh-", 0), 0u);
    EXPECT_EQ(user["token"].get<std::string>().rfind("demo-access-", 0), 0u);

    EXPECT_EQ(server.request("/api/sso/client-session", json{{"ticket", ticket}}).status, 401)
        << "a ticket is redeemed once";
    EXPECT_EQ(
        server.request("/api/sso/client-session", json{{"ticket", "demo-ticket-made-up"}}).status,
        401);
}

TEST(DemoSigninService, HandOffSetsTheSessionCookieAndLeadsOnlyToAPanelPath) {
    DemoServer server;
    // Each case needs a ticket of its own, because opening the hand-off page uses one up whether
    // or not `next` is acceptable.
    auto ticket = [&] {
        Reply r =
            server.request("/api/sso/ticket", json{{"panel", "feyo-desktop"}}, "demo-access-x");
        return json::parse(r.body)["ticket"].get<std::string>();
    };
    struct Case {
        std::string next, target;
    };
    // This repeats the service's fallback path, so a change to the panel's address or query has to
    // be made in both places.
    const std::string fallback = server.origin() + "/app/smart-home-ha?standalone=1&sv=1.2.0.3";
    const Case cases[] = {
        {"/app/smart-home-ha?standalone=1&room=2",
         server.origin() + "/app/smart-home-ha?standalone=1&room=2"},
        {"//elsewhere.example/x", fallback},
        {"https://elsewhere.example/x", fallback},
        {"/\\elsewhere.example", fallback},
        {"", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        const std::string t = ticket();
        const std::string path =
            "/api/sso/session?ticket=" + percent_encoded(t) + "&next=" + percent_encoded(c.next);
        Reply page = server.request(path);
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(has_header_starting(page, "Set-Cookie: telvo_demo_session=demo-user;"));
        // The expected text is quoted by the same JSON dump that the page uses, so quotes and
        // escapes agree exactly.
        EXPECT_NE(page.body.find("location.replace(" + json(c.target).dump() + ")"),
                  std::string::npos)
            << page.body;

        Reply again = server.request(path);
        EXPECT_EQ(again.status, 401) << "the ticket was used";
        EXPECT_FALSE(has_header_starting(again, "Set-Cookie:"));
    }
}

// The demo as scripts/demo runs it, with a shared record kept from an earlier run.
TEST(DemoSignin, HandOffAtStartAndASignOutFromASecondProcess) {
    // Locals are destroyed in reverse order, so the display, the session, the home directory and
    // the server outlive the processes declared after them.
    testsupport::XvfbDisplay display;
    testsupport::PrivateSession session;
    testsupport::TempDir home;
    DemoServer server;
    // The server's constructor only records a failure. Without this stop, substr(8) on an empty
    // origin below would throw.
    ASSERT_FALSE(server.origin().empty());

    const testsupport::EnvOverrides env = {
        {"HOME", home.path()},
        {"XDG_CONFIG_HOME", home.path() + "/.config"},
        {"XDG_CACHE_HOME", home.path() + "/.cache"},
        {"TMPDIR", home.path()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"TELVO_SHARED_SIGNIN", std::nullopt},
        {"TELVO_SIGNIN_DIR", std::nullopt},
        {"TELVO_TESTBED_PANEL_HOST", server.origin().substr(8)},
        {"TELVO_TESTBED_SERVICE_HOST", server.origin().substr(8)},
        {"TELVO_TESTBED_DOMAIN", "localhost"},
        {"TELVO_TESTBED_API_BASE", server.origin()},
        {"TELVO_TESTBED_SIGNIN_SERVICE", "localhost.desktop.signin"},
        {"TELVO_TESTBED_CA_FILE", server.cert()},
    };
    // Stores the record that an earlier run would have left. secret-tool takes the secret from
    // standard input and the attributes as name and value pairs; the service name has to equal the
    // one in `env`, or the shell would look elsewhere. The refresh token carries the demo prefix,
    // so the new server process accepts it.
    ChildProcess seed({"secret-tool", "store", "--label", "x", "service",
                       "localhost.desktop.signin", "username", "shared", "target", "default"},
                      {},
                      R"({"v":1,"user_id":"demo-user","refresh_token":"demo-refresh-earlier-run",)"
                      R"("updated_at":0})");
    // The shell looks for the record when it starts, so the store has to be finished before the
    // shell is launched.
    ASSERT_EQ(seed.wait_for_exit(20s), 0) << seed.stderr_text();

    testsupport::EnvOverrides shell_env = env;
    shell_env.emplace_back("DISPLAY", display.display());
    ChildProcess shell({kTestbed}, shell_env);
    EXPECT_TRUE(
        shell.wait_for_stderr("[telvo-signin] start: shared session → ticket hand-off\n", 30s))
        << shell.stderr_text();
    // Both strings end in a newline, so a match means that the complete log line has arrived, not
    // the start of a longer one.
    const std::string handoff = "sign-in /api/sso/session: hand-off accepted\n";
    const std::string panel = "GET /app/smart-home-ha?standalone=1&sv=1.2.0.3\n";
    ASSERT_TRUE(server.wait_for_log(handoff, 30s)) << server.log();
    ASSERT_TRUE(server.wait_for_log(panel, 30s)) << server.log();
    // Both lines are known to be present here, so the smaller offset is the earlier event. If one
    // were missing, npos would make the comparison meaningless.
    EXPECT_LT(server.log().find(handoff), server.log().find(panel)) << "the hand-off came first";

    testsupport::EnvOverrides second_env = env;
    second_env.emplace_back("DISPLAY", std::nullopt);
    // Runs the same program with the same service name and home directory, so it acts on the
    // record that the running shell uses. It has to end by itself, with its result on standard
    // output.
    ChildProcess second({kTestbed, "--telvo-signout"}, second_env);
    EXPECT_EQ(second.wait_for_exit(30s), 0) << second.stderr_text();
    EXPECT_EQ(second.stdout_text(), "shared sign-in: signed out (record removed)\n");

    EXPECT_TRUE(shell.wait_for_stderr("[telvo-signin] signed out elsewhere: ", 10s))
        << shell.stderr_text();
    // The wall is the panel page again, loaded a second time.
    auto panel_loads = [&] {
        const std::string log = server.log();
        int n = 0;
        // Moving on by one character from each hit is enough to count every load, since two copies
        // of this line cannot overlap.
        for (auto at = log.find(panel); at != std::string::npos; at = log.find(panel, at + 1)) {
            ++n;
        }
        return n;
    };
    // Polls for up to 100 × 100 ms, about 10 seconds, and stops as soon as the second load is
    // logged. The check after it asks for exactly 2, so a third load seen by then fails too.
    for (int i = 0; i < 100 && panel_loads() < 2; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(panel_loads(), 2) << server.log();
    EXPECT_TRUE(shell.running());
}

}  // namespace
