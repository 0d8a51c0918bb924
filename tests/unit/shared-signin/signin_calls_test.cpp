/*
 * Drives the sign-in calls (refresh, panel ticket, client session and logout) against local HTTPS
 * servers and checks what they send and how replies become results. A typical test routes a canned
 * reply, builds a client whose options point at that server, makes the call, and then looks at the
 * outcome and the recorded requests. Further tests cover a closed port, a silent server, untrusted
 * certificates, bodies that stall and settings no client can be built from. Refresh reports its
 * failures in finer detail than the ticket and session calls, which fold every unusable body into
 * BadReply.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shared-signin/src/net/signin_calls.h"
#include "support/child_process.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "tests/unit/shared-signin/stalling_server.h"

namespace telvo::signin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::ChildProcess;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpsServer;
using testsupport::test_cert;

// Labels each body as JSON, even one that is not, so a NotJson or BadReply result comes from the
// body and not from the header.
HttpResponse reply(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "application/json";
    return r;
}

// The certificate has to be given as an extra CA: the test server's own certificate is not trusted
// otherwise, and each call would fail before a request is sent.
SigninOptions options_for(const std::string& base) {
    SigninOptions o;
    o.api_base = base;
    o.service = "example.telvo.test.desktop.signin";
    o.extra_ca_file = test_cert().cert_file;
    return o;
}

// The server is destroyed on return, so the origin is well formed but nothing is left listening
// there.
std::string closed_origin() {
    HttpsServer gone;
    return gone.origin();
}

// GoogleTest builds a new fixture for each test, so every test begins with its own server and an
// empty list of requests.
class SigninHttp : public ::testing::Test {
  protected:
    void answer(const std::string& path, HttpResponse response) {
        // The handler holds its own copy of the response, as it runs after this method has
        // returned. Table tests route the same path again in each round and count on the newest
        // reply being used.
        m_server.route(path, [response](const HttpRequest&) { return response; });
    }
    // The limit covers a whole call, and tests with a silent server shorten it. The remaining
    // settings come from options_for.
    SigninHttpClient client(std::chrono::milliseconds total = 8000ms) const {
        SigninOptions o = options_for(m_server.origin());
        o.http.total_timeout = total;
        return signin_http_client(o);
    }
    // Returns copies, so a test may use the inserting [] on their headers without touching the
    // server's record.
    std::vector<HttpRequest> requests_to(const std::string& path) const {
        std::vector<HttpRequest> found;
        for (const auto& r : m_server.requests()) {
            if (r.path == path) found.push_back(r);
        }
        return found;
    }

    HttpsServer m_server;
};

TEST_F(SigninHttp, RefreshPostsTheTokenAsJson) {
    answer("/api/auth/refresh", reply(200, R"({"token":"access","refreshToken":"next"})"));
    auto outcome = refresh_session(client(), "the-refresh-token");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->token, "access");
    EXPECT_EQ(outcome->refresh_token, "next");

    auto sent = requests_to("/api/auth/refresh");
    // Exactly one request: a successful refresh must not be sent twice.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // With [] a missing header reads as an empty text and fails the comparison. Absence is tested
    // with count instead, because [] would add the header.
    EXPECT_EQ(sent[0].headers["content-type"], "application/json");
    EXPECT_EQ(sent[0].headers["user-agent"], "TelvoDesktop-Signin/0.1.0");
    EXPECT_EQ(sent[0].headers.count("authorization"), 0u);
    // Parsed values are compared, so key order and spacing do not matter, but an additional field
    // would fail.
    EXPECT_EQ(json::parse(sent[0].body), json({{"refreshToken", "the-refresh-token"}}));
}

TEST_F(SigninHttp, RefreshTellsEveryKindOfReplyApart) {
    struct Case {
        int status;
        std::string body;
        std::optional<RefreshFailure> failure;
    };
    // The status is judged before the body: 401 and 500 fail although both tokens are there. With
    // a 2xx status the body must be JSON, then hold both fields as strings; their content is not
    // judged, so two empty strings pass. A 204 has no body and therefore counts as NotJson, while
    // a JSON array parses but lacks the fields.
    const std::vector<Case> cases = {
        {200, R"({"token":"a","refreshToken":"b","extra":1})", std::nullopt},
        {201, R"({"token":"","refreshToken":""})", std::nullopt},
        {401, R"({"token":"a","refreshToken":"b"})", RefreshFailure::Refused},
        {403, "", RefreshFailure::Refused},
        {500, R"({"token":"a","refreshToken":"b"})", RefreshFailure::BadStatus},
        {404, "", RefreshFailure::BadStatus},
        {302, "", RefreshFailure::BadStatus},
        {200, "<html>", RefreshFailure::NotJson},
        {204, "", RefreshFailure::NotJson},
        {200, R"({"token":"a"} x)", RefreshFailure::NotJson},
        {200, R"({"token":"a"})", RefreshFailure::MissingFields},
        {200, R"({"refreshToken":"b"})", RefreshFailure::MissingFields},
        {200, R"({"token":1,"refreshToken":"b"})", RefreshFailure::MissingFields},
        {200, R"({"token":"a","refreshToken":null})", RefreshFailure::MissingFields},
        {200, R"(["a","b"])", RefreshFailure::MissingFields},
    };
    // One client serves the whole table, so a failed reply must not spoil the calls after it.
    const SigninHttpClient c = client();
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.status) + " " + tc.body);
        answer("/api/auth/refresh", reply(tc.status, tc.body));
        auto outcome = refresh_session(c, "rt");
        if (!tc.failure) {
            EXPECT_TRUE(outcome);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), *tc.failure);
        }
    }
}

TEST_F(SigninHttp, PanelTicketSendsTheBearerTokenAndWantsSixteenBytes) {
    struct Case {
        int status;
        std::string body;
        std::optional<SigninNetError> failure;
    };
    // The accepted ticket has 16 characters; without its final f it has 15 and is a BadReply. The
    // 19-digit number is long enough but not a string. As with refresh, 401 and 403 win over a
    // good body, and other error statuses, 429 among them, mean Unavailable.
    const std::vector<Case> cases = {
        {200, R"({"ticket":"0123456789abcdef"})", std::nullopt},
        {200, R"({"ticket":"0123456789abcde"})", SigninNetError::BadReply},
        {200, R"({"ticket":""})", SigninNetError::BadReply},
        {200, R"({"ticket":1234567890123456789})", SigninNetError::BadReply},
        {200, R"({})", SigninNetError::BadReply},
        {200, R"("0123456789abcdef")", SigninNetError::BadReply},
        {200, "not json", SigninNetError::BadReply},
        {401, R"({"ticket":"0123456789abcdef"})", SigninNetError::Refused},
        {403, "", SigninNetError::Refused},
        {500, R"({"ticket":"0123456789abcdef"})", SigninNetError::Unavailable},
        {429, "", SigninNetError::Unavailable},
    };
    const SigninHttpClient c = client();
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.status) + " " + tc.body);
        answer("/api/sso/ticket", reply(tc.status, tc.body));
        auto ticket = request_panel_ticket(c, "access-token");
        if (!tc.failure) {
            ASSERT_TRUE(ticket);
            EXPECT_EQ(*ticket, "0123456789abcdef");
        } else {
            ASSERT_FALSE(ticket);
            EXPECT_EQ(ticket.error(), *tc.failure);
        }
    }
    // Runs over the requests of all rows, so the form of the request is checked for the failing
    // replies too. Here at() is needed because the entries are const.
    for (const auto& sent : requests_to("/api/sso/ticket")) {
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.headers.at("authorization"), "Bearer access-token");
        EXPECT_EQ(sent.headers.at("content-type"), "application/json");
        EXPECT_EQ(json::parse(sent.body), json({{"panel", "feyo-desktop"}}));
    }
}

TEST_F(SigninHttp, AnAccessTokenThatIsNoHeaderValueIsNeverSent) {
    // A good reply stands ready, so a token that did get through would produce a ticket and fail
    // the test.
    answer("/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})"));
    // CR or LF in a token would end the header line and start another one. The zero byte needs the
    // constructor with a length of 3; from a plain literal the string would end after "a". Tab and
    // 0x7f are control characters as well.
    const std::vector<std::string> tokens = {
        "a\r\nX-Injected: 1", "a\nb", "a\rb", std::string("a\0b", 3), "a\tb", "a\x7f", "\x01",
    };
    const SigninHttpClient c = client();
    for (const auto& token : tokens) {
        auto ticket = request_panel_ticket(c, token);
        ASSERT_FALSE(ticket);
        EXPECT_EQ(ticket.error(), SigninNetError::Unavailable);
    }
    // The error value alone could also come from a failed connection; the empty list shows that
    // nothing reached the server.
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(SigninHttp, ClientSessionNeedsAUserIdAndBothTokens) {
    struct Case {
        int status;
        std::string body;
        std::optional<SigninNetError> failure;
    };
    // The user id must be a string that is not empty, found inside a user object; 7 and a bare
    // "u1" both fail. The refresh token has to be present as a string but may be empty, as the
    // second row shows.
    const std::vector<Case> cases = {
        {200, R"({"user":{"id":"u1","name":"x"},"token":"t","refreshToken":"r"})", std::nullopt},
        {200, R"({"user":{"id":"u1"},"token":"t","refreshToken":""})", std::nullopt},
        {200, R"({"user":{"id":""},"token":"t","refreshToken":"r"})", SigninNetError::BadReply},
        {200, R"({"user":{"id":7},"token":"t","refreshToken":"r"})", SigninNetError::BadReply},
        {200, R"({"user":"u1","token":"t","refreshToken":"r"})", SigninNetError::BadReply},
        {200, R"({"token":"t","refreshToken":"r"})", SigninNetError::BadReply},
        {200, R"({"user":{"id":"u1"},"refreshToken":"r"})", SigninNetError::BadReply},
        {200, R"({"user":{"id":"u1"},"token":"t"})", SigninNetError::BadReply},
        {200, "{", SigninNetError::BadReply},
        {401, "", SigninNetError::Refused},
        {403, "", SigninNetError::Refused},
        {500, "", SigninNetError::Unavailable},
    };
    const SigninHttpClient c = client();
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.status) + " " + tc.body);
        answer("/api/sso/client-session", reply(tc.status, tc.body));
        auto session = client_session_from_ticket(c, "0123456789abcdef");
        if (!tc.failure) {
            ASSERT_TRUE(session);
            // The refresh token is left out of these checks because the two accepted rows carry
            // different ones.
            EXPECT_EQ(session->user_id, "u1");
            EXPECT_EQ(session->token, "t");
        } else {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), *tc.failure);
        }
    }
    for (const auto& sent : requests_to("/api/sso/client-session")) {
        EXPECT_EQ(json::parse(sent.body), json({{"ticket", "0123456789abcdef"}}));
        // The ticket in the body is the sole credential here, so no bearer token may go along.
        EXPECT_EQ(sent.headers.count("authorization"), 0u);
    }
}

TEST_F(SigninHttp, LogoutAsksForEverywhereAndIgnoresTheReply) {
    answer("/api/auth/logout", reply(500, "oops"));
    // The call gives no result to inspect; what counts is that it returns normally despite the 500
    // and that its request was right.
    logout_everywhere(client(), "rt");
    auto sent = requests_to("/api/auth/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json::parse(sent[0].body), json({{"refreshToken", "rt"}, {"everywhere", true}}));
    // The same call with no server listening: the test passes if it simply returns.
    logout_everywhere(signin_http_client(options_for(closed_origin())), "rt");
}

TEST_F(SigninHttp, AServerThatNeverAnswersIsUnavailableAfterTheTotalTimeout) {
    HttpResponse silent;
    silent.never_answer = true;
    for (const char* path : {"/api/auth/refresh", "/api/sso/ticket", "/api/sso/client-session"}) {
        answer(path, silent);
    }
    // Three calls in a row each use up the full limit, about 4.5 seconds together; with the
    // default of 8 seconds it would be 24.
    const SigninHttpClient c = client(1500ms);
    const auto start = std::chrono::steady_clock::now();
    auto refreshed = refresh_session(c, "rt");
    // The time-out ends the wait (libcurl's clock may run a hair short of ours).
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
    ASSERT_FALSE(refreshed);
    // NotSent also covers this case, where the connection stood but no reply came: without a
    // status there is nothing to classify.
    EXPECT_EQ(refreshed.error(), RefreshFailure::NotSent);
    auto ticket = request_panel_ticket(c, "access");
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), SigninNetError::Unavailable);
    auto session = client_session_from_ticket(c, "0123456789abcdef");
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), SigninNetError::Unavailable);
}

TEST_F(SigninHttp, NoServerIsUnavailable) {
    // Differs from the silent server in that the connection itself fails, yet callers see the same
    // errors.
    const SigninHttpClient c = signin_http_client(options_for(closed_origin()));
    auto ticket = request_panel_ticket(c, "access");
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), SigninNetError::Unavailable);
    auto refreshed = refresh_session(c, "rt");
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error(), RefreshFailure::NotSent);
}

TEST_F(SigninHttp, ACertificateThatIsNotTrustedIsUnavailable) {
    answer("/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})"));
    answer("/api/auth/refresh", reply(200, R"({"token":"a","refreshToken":"b"})"));
    testsupport::TempDir tmp;
    const std::string unreadable = tmp.file("missing.pem");
    // Neither value supplies a usable extra CA. The missing file must surface as a failed call,
    // not as an exception while the client is built.
    for (const std::string& ca : {std::string(), unreadable}) {
        SCOPED_TRACE("extra CA: " + ca);
        SigninOptions o = options_for(m_server.origin());
        o.extra_ca_file = ca;
        const SigninHttpClient c = signin_http_client(o);
        auto ticket = request_panel_ticket(c, "access");
        ASSERT_FALSE(ticket);
        EXPECT_EQ(ticket.error(), SigninNetError::Unavailable);
        auto refreshed = refresh_session(c, "rt");
        ASSERT_FALSE(refreshed);
        EXPECT_EQ(refreshed.error(), RefreshFailure::NotSent);
    }
    // Both routes would have given good replies, so the empty list shows that the failure came in
    // the TLS handshake, before a token was sent.
    EXPECT_TRUE(m_server.requests().empty());
}

// Waits for the process to end before taking its output. The exit code is checked with EXPECT
// because ASSERT needs a function that returns void; after a failure the output is still returned.
std::string run(std::vector<std::string> argv) {
    ChildProcess p(std::move(argv));
    EXPECT_EQ(p.wait_for_exit(30s), 0) << p.stderr_text();
    return p.stdout_text();
}

// A second certificate, and a hashed certificate directory that stands in for the system's.
struct SecondAuthority {
    // Has to stay the first member: the initialisers of the three paths below call it.
    testsupport::TempDir dir;
    std::string cert = dir.file("other.pem");
    std::string key = dir.file("other.key");
    std::string system_dir = dir.file("system-certs");

    SecondAuthority() {
        // Creates a self-signed certificate with an unencrypted key, valid for two days. The
        // server is reached by IP address, so the alternative name has to list the loopback
        // address; the common name would not match it.
        run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-days", "2", "-subj", "/CN=other", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", key, "-out", cert});
        // OpenSSL finds a CA in a directory by file name: the hash of the subject, a dot and a
        // number starting at 0. The name is therefore computed from the test certificate with the
        // tool itself.
        std::string hash =
            run({"openssl", "x509", "-hash", "-noout", "-in", test_cert().cert_file});
        // Cuts the line feed that the tool prints: for 8 digits and "\n" the last other character
        // is at index 7, so everything from index 8 goes. Empty output stays empty, because npos +
        // 1 wraps to 0.
        hash.erase(hash.find_last_not_of("\n") + 1);
        EXPECT_EQ(::mkdir(system_dir.c_str(), 0755), 0);
        const std::string link = system_dir + "/" + hash + ".0";
        EXPECT_EQ(::symlink(test_cert().cert_file.c_str(), link.c_str()), 0);
    }
};

TEST_F(SigninHttp, TheExtraCaIsTrustedBesideTheSystemOnes) {
    SecondAuthority other;
    // Two servers, two certificates and two different tickets: the ticket received tells which
    // server answered.
    signin_test::StallingServer other_server(other.cert, other.key);
    other_server.reply("/api/sso/ticket", 200, R"({"ticket":"fedcba9876543210"})", true);
    answer("/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})"));

    SigninOptions o = options_for(m_server.origin());
    // The fixture's certificate is now trusted through the directory alone and the second one
    // through the extra file alone, so each call below tests one source of trust.
    o.extra_ca_file = other.cert;
    o.http.system_ca_dir = other.system_dir;
    auto by_system = request_panel_ticket(signin_http_client(o), "access");
    ASSERT_TRUE(by_system) << "a CA of the system directory is no longer trusted";
    EXPECT_EQ(*by_system, "0123456789abcdef");

    // Only the origin changes. If the extra CA replaced the system ones, the call above would
    // fail; if it were ignored, this one would.
    o.api_base = other_server.origin();
    auto by_extra = request_panel_ticket(signin_http_client(o), "access");
    ASSERT_TRUE(by_extra) << "the extra CA is not trusted";
    EXPECT_EQ(*by_extra, "fedcba9876543210");

    // With the real system directory, the loopback certificate is trusted by nothing.
    o.api_base = m_server.origin();
    // Takes the directory from default settings. The extra CA is still the other certificate, so
    // this also confirms that the first call succeeded through the substitute directory.
    o.http.system_ca_dir = HttpSettings{}.system_ca_dir;
    auto untrusted = request_panel_ticket(signin_http_client(o), "access");
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error(), SigninNetError::Unavailable);
}

TEST(SigninHttpBody, ARefusalIsReportedWithoutWaitingForItsBody) {
    signin_test::StallingServer server(test_cert().cert_file, test_cert().key_file);
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        // The JSON is cut off and the final false leaves the reply unfinished, so a client that
        // insisted on the whole body would hang here.
        server.reply("/api/auth/refresh", status, R"({"partial":)", false);
        server.reply("/api/sso/ticket", status, R"({"partial":)", false);
        SigninOptions o = options_for(server.origin());
        // Set far above the limit of 10 seconds checked below: one call that waited for its body
        // would already take 20 and break it.
        o.http.total_timeout = 20s;
        const SigninHttpClient c = signin_http_client(o);
        const auto start = std::chrono::steady_clock::now();
        auto refreshed = refresh_session(c, "rt");
        auto ticket = request_panel_ticket(c, "access");
        // Reading the body would last until the 20-second time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        ASSERT_FALSE(refreshed);
        EXPECT_EQ(refreshed.error(), RefreshFailure::Refused);
        ASSERT_FALSE(ticket);
        EXPECT_EQ(ticket.error(), SigninNetError::Refused);
    }
}

TEST(SigninHttpBody, ABodyThatNeverEndsIsABadReply) {
    signin_test::StallingServer server(test_cert().cert_file, test_cert().key_file);
    // The closing brace is missing and the reply is left open. Both fields are already there, so a
    // reader that accepted partial text would wrongly succeed.
    server.reply("/api/auth/refresh", 200, R"({"token":"a","refreshToken":"b")", false);
    server.reply("/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef")", false);
    SigninOptions o = options_for(server.origin());
    o.http.total_timeout = 1500ms;
    const SigninHttpClient c = signin_http_client(o);
    auto refreshed = refresh_session(c, "rt");
    ASSERT_FALSE(refreshed);
    // Not NotSent as with the silent server: status 200 did arrive before the time-out, so the
    // failure belongs to the body.
    EXPECT_EQ(refreshed.error(), RefreshFailure::NotJson);
    auto ticket = request_panel_ticket(c, "access");
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), SigninNetError::BadReply);
}

TEST_F(SigninHttp, AClientThatCannotBeBuiltFallsBackToDefaults) {
    answer("/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})"));
    struct Case {
        const char* name;
        std::string user_agent;
        std::chrono::milliseconds total;
    };
    // Each row spoils one setting and keeps the other valid, so either one alone has to cause the
    // fallback. A line feed in the user agent would otherwise start a header of its own.
    const std::vector<Case> cases = {
        {"user agent with a line feed", "Telvo\nEvil: 1", 8000ms},
        {"empty user agent", "", 8000ms},
        {"no total time-out", kSigninUserAgent, 0ms},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        SigninOptions o = options_for(m_server.origin());
        o.http.user_agent = tc.user_agent;
        o.http.total_timeout = tc.total;
        const SigninHttpClient c = signin_http_client(o);
        EXPECT_TRUE(c.is_fallback());
        // The fallback brings its own limit of 30 seconds, replacing both the valid 8 seconds of
        // the first two rows and the 0 of the third.
        EXPECT_EQ(c.http().total_timeout, 30s);
        // Success also shows that the fallback keeps the extra CA, since the server's certificate
        // is not trusted without it.
        ASSERT_TRUE(request_panel_ticket(c, "access")) << "the fallback client must still work";
    }
    // The fallback sends no user agent at all, neither the rejected one nor the valid one of the
    // last row, and no part of the rejected text turns up as a header.
    for (const auto& sent : requests_to("/api/sso/ticket")) {
        EXPECT_EQ(sent.headers.count("user-agent"), 0u);
        EXPECT_EQ(sent.headers.count("evil"), 0u);
    }
    // The counter-check: ordinary options must build a regular client, or is_fallback would prove
    // nothing above.
    EXPECT_FALSE(client().is_fallback());
}

}  // namespace
}  // namespace telvo::signin
