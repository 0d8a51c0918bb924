// The test rig itself: real TLS servers on loopback, a real bus and keyring, real children.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "tests/support/child_process.h"
#include "tests/support/https_server.h"
#include "tests/support/private_session.h"
#include "tests/support/speechd.h"
#include "tests/support/stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cert.h"
#include "tests/support/xvfb_display.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

struct CurlResult {
    CURLcode code = CURLE_OK;
    // Stays 0 when the transfer ended without a response, which the reset test relies on.
    long status = 0;
    std::string body;
    std::string content_type;
};

struct CurlOptions {
    std::string method = "GET";
    std::string body;
    std::vector<std::string> headers;
    // False leaves libcurl with its default CA store, which does not hold the self-signed
    // certificate.
    bool trust_test_cert = true;
    long timeout_ms = 10000;
};

CurlOptions timeout(long ms) {
    CurlOptions opt;
    opt.timeout_ms = ms;
    return opt;
}

// Performs one blocking request on a fresh handle, so no connection, cookie or setting carries
// over between calls. Transport errors are returned in `code` and not asserted here, because
// several tests expect them.
CurlResult fetch(const std::string& url, const CurlOptions& opt = {}) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        curl_slist_free_all);
    // Appending returns the head of the list, and the first append to null creates it. The old
    // pointer is released first so that the reset does not free the list just extended.
    for (const auto& h : opt.headers)
        headers.reset(curl_slist_append(headers.release(), h.c_str()));
    CurlResult out;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Tests also fetch from secondary threads, where libcurl must not use signals for its
    // timeouts.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, opt.timeout_ms);
    // "*" disables proxies for all hosts; a proxy variable in the environment would otherwise
    // divert the loopback requests.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    if (opt.trust_test_cert)
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, test_cert().cert_file.c_str());
    // This sets just the method word in the request line. The body is attached separately by
    // POSTFIELDS, and without one the request goes out in GET form under the given name.
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, opt.method.c_str());
    if (!opt.body.empty()) {
        // libcurl keeps the pointer and does not copy the data, so `opt.body` has to outlive the
        // transfer; it does, since the caller holds it for the whole call. The explicit size
        // allows zero bytes in the body.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, opt.body.data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(opt.body.size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &out.body);
    // The leading + turns the lambda into a plain function pointer, which a variadic call such as
    // curl_easy_setopt needs. Returning anything but the full byte count would abort the transfer.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t n, void* body) -> size_t {
            static_cast<std::string*>(body)->append(data, size * n);
            return size * n;
        });
    out.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
    // The string belongs to the handle and is copied before the handle is cleaned up. It stays
    // null if the response had no Content-Type.
    char* type = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
    if (type) out.content_type = type;
    return out;
}

// --- HttpsServer ---------------------------------------------------------------------------

TEST(HttpsServer, AnswersOverTlsAndRecordsTheRequest) {
    HttpsServer server;
    server.route("/api/echo", [](const HttpRequest& req) {
        HttpResponse resp;
        resp.status = 201;
        resp.body = req.method + " " + req.body;
        resp.content_type = "application/json";
        resp.headers = {{"X-Reply", "yes"}};
        return resp;
    });
    std::string body(200000, 'b');  // larger than one TLS record and one read
    body += "end";
    CurlOptions post;
    post.method = "POST";
    post.body = body;
    // Two spellings of one header name, to show that names are lower-cased and the values joined
    // in order.
    post.headers = {"X-Token: t1", "x-token: t2"};
    // The query is expected back as it was sent, with "%20" still encoded, and kept out of the
    // path used for routing.
    auto got = fetch(server.origin() + "/api/echo?a=1&b=%20", post);
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, 201);
    EXPECT_EQ(got.body, "POST " + body);
    EXPECT_EQ(got.content_type, "application/json");

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/api/echo");
    EXPECT_EQ(reqs[0].query, "a=1&b=%20");
    EXPECT_EQ(reqs[0].body, body);
    EXPECT_EQ(reqs[0].headers["x-token"], "t1, t2");
    EXPECT_EQ(reqs[0].headers["host"], server.host_port());
}

TEST(HttpsServer, UnroutedIs404AndRoutesCanBeReplacedWhileServing) {
    HttpsServer server;
    EXPECT_EQ(fetch(server.origin() + "/nothing").status, 404);
    server.route_text("/p", "first", "text/plain");
    EXPECT_EQ(fetch(server.origin() + "/p").body, "first");
    // Leaves out the content type, so the check below also proves that nothing of the old
    // "text/plain" route survives the replacement.
    server.route_text("/p", "second");
    auto got = fetch(server.origin() + "/p");
    EXPECT_EQ(got.body, "second");
    EXPECT_EQ(got.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(fetch(server.origin() + "/p/").status, 404) << "routes are exact paths";
}

TEST(HttpsServer, RefusedByAClientThatDoesNotTrustTheTestCertificate) {
    HttpsServer server;
    server.route_text("/", "hi");
    CurlOptions untrusted;
    untrusted.trust_test_cert = false;
    auto got = fetch(server.origin() + "/", untrusted);
    // The handshake itself has to fail, so the client never gets as far as seeing the routed page.
    EXPECT_EQ(got.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(got.code);
}

TEST(HttpsServer, StartOnAGivenPortOrSaysWhyNot) {
    // Declared outside the block because the number is used again after its first owner has been
    // destroyed.
    std::uint16_t port;
    {
        HttpsServer first;
        port = first.port();
        struct Case {
            std::string host;
            std::uint16_t port;
            std::string reason;
        };
        // The first two are refused for their host. The third is a valid host whose port `first`
        // is still listening on, so this list has to be tried while that server is alive.
        const std::vector<Case> refused = {
            {"192.0.2.1", 0, "not a loopback address: 192.0.2.1"},
            {"example.org", 0, "not a loopback address: example.org"},
            {"127.0.0.1", port, "cannot listen on 127.0.0.1"},
        };
        for (const auto& c : refused) {
            std::string error;
            EXPECT_FALSE(HttpsServer::start(c.host, c.port, error)) << c.host;
            // rfind with position 0 tests for a prefix; whatever follows the expected reason is
            // left open.
            EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
        }
    }
    std::string error;
    // `first` is gone by now. Getting the same port again shows that its destructor really gave up
    // the listening socket.
    auto again = HttpsServer::start("127.0.0.1", port, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->port(), port);
    again->route_text("/", "again");
    EXPECT_EQ(fetch(again->origin() + "/").body, "again");
}

TEST(HttpsServer, LoopbackHostsAreDistinctServers) {
    HttpsServer one("127.0.0.1");
    HttpsServer two("127.0.0.2");
    HttpsServer local("localhost");
    one.route_text("/who", "one");
    two.route_text("/who", "two");
    local.route_text("/who", "local");
    EXPECT_EQ(one.origin(), "https://127.0.0.1:" + std::to_string(one.port()));
    EXPECT_EQ(two.host_port(), "127.0.0.2:" + std::to_string(two.port()));
    EXPECT_EQ(local.origin(), "https://localhost:" + std::to_string(local.port()));
    // Connects to each server once before comparing bodies, so that a TLS or bind problem is
    // reported with the origin it belongs to. It also shows that the certificate is accepted for
    // all three host names.
    for (auto* s : {&one, &two, &local}) {
        auto got = fetch(s->origin() + "/who");
        ASSERT_EQ(got.code, CURLE_OK) << s->origin() << ": " << curl_easy_strerror(got.code);
    }
    EXPECT_EQ(fetch(one.origin() + "/who").body, "one");
    EXPECT_EQ(fetch(two.origin() + "/who").body, "two");
    EXPECT_EQ(fetch(local.origin() + "/who").body, "local");
    // The same port on the other address is not the first server.
    auto cross = fetch("https://127.0.0.2:" + std::to_string(one.port()) + "/who", timeout(3000));
    // Accepts a refused connection as well as an answer from someone else, since `two` or an
    // unrelated program might hold that port number on 127.0.0.2.
    EXPECT_TRUE(cross.code != CURLE_OK || cross.body != "one");
}

TEST(HttpsServer, NeverAnswerMakesTheClientTimeOutAndTheServerStillStops) {
    // Held by pointer so that the test can destroy the server while a request is still open.
    auto server = std::make_unique<HttpsServer>();
    server->route("/hang", [](const HttpRequest&) {
        HttpResponse resp;
        resp.never_answer = true;
        return resp;
    });
    server->route_text("/ok", "fine");
    auto got = fetch(server->origin() + "/hang", timeout(700));
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(got.code);
    // The client has already given up, so a zero timeout is enough: the request was recorded on
    // arrival, not on being answered.
    EXPECT_TRUE(server->wait_for("/hang", 0ms));
    EXPECT_EQ(fetch(server->origin() + "/ok").body, "fine") << "other requests still served";

    // A client still waiting when the server goes away sees the connection end.
    CurlResult late;
    std::thread waiter([&] { late = fetch(server->origin() + "/hang", timeout(20000)); });
    // This returns at once, because wait_for reports the first "/hang", which was recorded
    // earlier. The loop after it is what waits for the second one: "/hang", "/ok" and "/hang"
    // again make 3 requests.
    ASSERT_TRUE(server->wait_for("/hang", 5s));
    while (server->requests().size() < 3) std::this_thread::sleep_for(10ms);
    // The waiter is still blocked in its request here. Destroying the server has to end that
    // connection, or the join would last until the client's own 20 s limit.
    server.reset();
    waiter.join();
    EXPECT_NE(late.code, CURLE_OK);
    // Tells a connection closed by the server from one that merely ran into the client's limit.
    EXPECT_NE(late.code, CURLE_OPERATION_TIMEDOUT) << "the connection should close, not time out";
}

TEST(HttpsServer, ResetConnectionEndsTheRequestWithoutAReplyAndAnswersAreRecorded) {
    HttpsServer server;
    server.route("/reset", [](const HttpRequest&) {
        HttpResponse resp;
        resp.body = "never sent";
        resp.reset_connection = true;
        return resp;
    });
    server.route_text("/ok", "fine");
    auto got = fetch(server.origin() + "/reset");
    // The TLS handshake succeeds and the request is sent; the failure shows up when the client
    // tries to read the reply.
    EXPECT_EQ(got.code, CURLE_RECV_ERROR) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(fetch(server.origin() + "/ok").body, "fine") << "other requests still served";
    EXPECT_EQ(fetch(server.origin() + "/none").status, 404);

    // Answers are recorded as the handlers returned them, so the reset one still carries the body
    // that never went out. The order matches the three fetches above.
    auto answers = server.responses();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0].reset_connection);
    EXPECT_EQ(answers[0].body, "never sent");
    EXPECT_EQ(answers[1].body, "fine");
    EXPECT_EQ(answers[2].status, 404);
}

TEST(HttpsServer, WaitForSeesEarlierAndLaterRequestsAndTimesOut) {
    HttpsServer server;
    server.route_text("/early", "e");
    server.route_text("/late", "l");
    fetch(server.origin() + "/early?n=1");
    fetch(server.origin() + "/early?n=2");
    // Sends its request after a pause, so that the wait for "/late" normally begins before the
    // request exists and has to be woken by its arrival.
    std::thread later([&] {
        std::this_thread::sleep_for(200ms);
        fetch(server.origin() + "/late");
    });
    // Two requests to this path have completed, so no waiting is needed, and the query tells which
    // of them was returned.
    auto early = server.wait_for("/early", 0ms);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->query, "n=1") << "the first request to the path";
    auto late = server.wait_for("/late", 10s);
    later.join();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->method, "GET");
    EXPECT_FALSE(server.wait_for("/never", 100ms));
}

TEST(TestCert, NamesTheLoopbackHostsAndIsMadeOnce) {
    const TestCert& cert = test_cert();
    // Comparing addresses shows that the second call returned the same object and did not generate
    // another certificate.
    EXPECT_EQ(&cert, &test_cert());
    EXPECT_TRUE(std::filesystem::exists(cert.cert_file));
    EXPECT_TRUE(std::filesystem::exists(cert.key_file));
    // Reads the names back from the finished file with openssl, so the check covers what was
    // written and not just the arguments that were passed.
    ChildProcess show(
        {"openssl", "x509", "-in", cert.cert_file, "-noout", "-ext", "subjectAltName"});
    ASSERT_EQ(show.wait_for_exit(20s), 0) << show.stderr_text();
    std::string out = show.stdout_text();
    for (const char* name :
         {"IP Address:127.0.0.1", "IP Address:127.0.0.2", "DNS:localhost", "DNS:*.localhost"})
        EXPECT_NE(out.find(name), std::string::npos) << name << " in " << out;
}

// --- PrivateSession ------------------------------------------------------------------------

const SecretSchema* test_schema() {
    // DONT_MATCH_NAME makes lookups go by the attributes alone. That lets this schema find an item
    // that secret-tool stored without it. The entry with the null name ends the attribute list.
    static const SecretSchema schema = {"org.example.TelvoTest",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Folds three outcomes into one string for easy comparison: the secret, "error: " with the
// message, or an empty string when nothing matched and no error was set.
std::string lookup_in_process(const char* service) {
    GError* error = nullptr;
    // The attributes are name and value pairs, and the closing nullptr is required to end them.
    gchar* found = secret_password_lookup_sync(test_schema(), nullptr, &error, "service", service,
                                               "username", "u", nullptr);
    std::string out = found ? found : (error ? std::string("error: ") + error->message : "");
    secret_password_free(found);
    if (error) g_error_free(error);
    return out;
}

TEST(PrivateSession, SecretToolRoundTripsAndEnvironmentIsRestored) {
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The placeholder lets an unset variable be compared like any other value. The text is copied
    // because the pointer from getenv may not survive the changes to the environment.
    std::string before_value = before ? before : "<unset>";
    std::string data_home;
    {
        PrivateSession session;
        data_home = session.data_home();
        // The process's own variables have to match the session, not just those that env() offers
        // to children.
        EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), session.bus_address());
        EXPECT_EQ(std::getenv("XDG_DATA_HOME"), session.data_home());

        EnvOverrides env;
        for (auto& [k, v] : session.env()) env.emplace_back(k, v);
        // secret-tool takes the secret from standard input, here the third argument. The
        // attributes match those that lookup_in_process uses.
        ChildProcess store(
            {"secret-tool", "store", "--label=telvo test", "service", "s1", "username", "u"}, env,
            std::string("sekrit with spaces"));
        ASSERT_EQ(store.wait_for_exit(20s), 0) << store.stderr_text();
        ChildProcess lookup({"secret-tool", "lookup", "service", "s1", "username", "u"}, env);
        ASSERT_EQ(lookup.wait_for_exit(20s), 0) << lookup.stderr_text();
        EXPECT_EQ(lookup.stdout_text(), "sekrit with spaces");

        // This process's own libsecret finds what another program stored.
        EXPECT_EQ(lookup_in_process("s1"), "sekrit with spaces");
    }
    const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(after ? std::string(after) : "<unset>", before_value);
    // The path was copied out of the session, so its absence can be checked after the session has
    // been destroyed.
    EXPECT_FALSE(std::filesystem::exists(data_home));

    // This process survived the first bus going away although it had used it, and a second
    // session starts empty.
    PrivateSession again;
    EnvOverrides env;
    for (auto& [k, v] : again.env()) env.emplace_back(k, v);
    ChildProcess lookup({"secret-tool", "lookup", "service", "s1", "username", "u"}, env);
    // secret-tool exits with 1 when it finds nothing. The lookup runs in a child because this
    // process's libsecret has already used the first session's connection.
    EXPECT_EQ(lookup.wait_for_exit(20s), 1) << lookup.stderr_text();
    EXPECT_EQ(lookup.stdout_text(), "");
}

// --- StandInDir ----------------------------------------------------------------------------

TEST(StandInDir, RecordsEveryArgumentExactly) {
    StandInDir stand_ins;
    stand_ins.add("pkexec", 3, "echo extra ran \"$1\" >&2");
    stand_ins.add("xdg-open");
    // Covers what plain text logging would lose or mangle: blanks, an empty argument, a newline, a
    // leading dash, quotes, a backslash, non-ASCII bytes and a glob character. The second entry is
    // a call without arguments.
    const std::vector<std::vector<std::string>> calls = {
        {"a b", "", "line1\nline2", "-x", "'q\"\\", "\xc3\xa4 *"},
        {},
        {"--", "   "},
    };
    for (const auto& args : calls) {
        std::vector<std::string> argv = {"pkexec"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess child(argv, {{"PATH", stand_ins.path_env()}});
        EXPECT_EQ(child.wait_for_exit(10s), 3);
        // The extra script sees the original "$1", so recording the arguments has not consumed or
        // altered them. With no arguments it expands to nothing and leaves "extra ran " with its
        // blank.
        EXPECT_EQ(child.stderr_text(), "extra ran " + (args.empty() ? "" : args[0]) + "\n");
    }
    EXPECT_EQ(stand_ins.calls("pkexec"), calls);
    // A program that was added but not run and one that was never added look the same: neither has
    // a record file, which reads as empty.
    EXPECT_TRUE(stand_ins.calls("xdg-open").empty());
    EXPECT_TRUE(stand_ins.calls("never-added").empty());
    EXPECT_EQ(stand_ins.path_env().rfind(stand_ins.dir() + ":", 0), 0u);
}

TEST(StandInDir, WaitForCallsSeesConcurrentCalls) {
    StandInDir stand_ins;
    stand_ins.add("xdg-open");
    // Keeps the children alive until their calls have been counted; destroying a ChildProcess
    // stops it, possibly before it has written its line.
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < 8; ++i)
        children.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"xdg-open", "https://x/" + std::to_string(i)},
            EnvOverrides{{"PATH", stand_ins.path_env()}}));
    EXPECT_TRUE(stand_ins.wait_for_calls("xdg-open", 8, 20s));
    auto calls = stand_ins.calls("xdg-open");
    ASSERT_EQ(calls.size(), 8u);
    // The eight run at the same time and may record in any order, so each line is checked for
    // being whole, not for its number.
    for (const auto& c : calls) {
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].rfind("https://x/", 0), 0u);
    }
    // No ninth call is coming, so this has to run into its timeout and report false.
    EXPECT_FALSE(stand_ins.wait_for_calls("xdg-open", 9, 100ms));
}

// --- ChildProcess --------------------------------------------------------------------------

struct ExitCase {
    std::vector<std::string> argv;
    // A child ended by a signal is expected to give 128 plus the signal number, as sh does: 128 +
    // 15 = 143 for SIGTERM.
    int code;
    std::string out, err;
};

TEST(ChildProcess, CapturesOutputAndExitCodes) {
    // The last case would hang if the child inherited the terminal's input: cat returns at once
    // only because it meets the end of input.
    const std::vector<ExitCase> cases = {
        {{"sh", "-c", "printf out; printf err >&2"}, 0, "out", "err"},
        {{"sh", "-c", "echo seven; exit 7"}, 7, "seven\n", ""},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "", ""},
        {{"sh", "-c", "cat"}, 0, "", ""},  // standard input is empty
    };
    for (const auto& c : cases) {
        ChildProcess child(c.argv);
        EXPECT_GT(child.pid(), 0);
        EXPECT_EQ(child.wait_for_exit(10s), c.code) << c.argv.back();
        EXPECT_EQ(child.stdout_text(), c.out) << c.argv.back();
        EXPECT_EQ(child.stderr_text(), c.err) << c.argv.back();
    }
}

TEST(ChildProcess, EnvironmentOverridesAndStdin) {
    setenv("TELVO_TEST_KEPT", "kept", 1);
    setenv("TELVO_TEST_GONE", "present", 1);
    // "${NAME-unset}" falls back only when the variable is absent, not when it is empty, so this
    // proves that nullopt removes it. The cat afterwards passes standard input through to the
    // output.
    ChildProcess child({"sh", "-c", "echo \"$TELVO_TEST_KEPT ${TELVO_TEST_GONE-unset} $NEW\"; cat"},
                       {{"TELVO_TEST_GONE", std::nullopt}, {"NEW", "v a l"}},
                       std::string("from stdin"));
    EXPECT_EQ(child.wait_for_exit(10s), 0);
    EXPECT_EQ(child.stdout_text(), "kept unset v a l\nfrom stdin");
}

TEST(ChildProcess, MissingProgramIs127WithAReason) {
    ChildProcess child({"telvo-no-such-program-xyz"});
    EXPECT_EQ(child.pid(), -1);
    // Nothing was started, so the result is available without waiting. 127 is the code a shell
    // gives for a command it cannot find.
    EXPECT_EQ(child.wait_for_exit(0ms), 127);
    EXPECT_NE(child.stderr_text().find("telvo-no-such-program-xyz"), std::string::npos);
}

TEST(ChildProcess, WaitsForStderrAndStopsARunningChildWithItsGroup) {
    TempDir dir;
    std::string marker = dir.file("grandchild-alive");
    // The background subshell ignores SIGTERM and touches the marker about every 50 ms, so the
    // file's presence shows whether it is alive. The parent outlasts the test unless it is
    // stopped.
    auto child = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "(trap '' TERM; while :; do touch " + sh_quote(marker) +
                                     "; sleep 0.05; done) & "
                                     "echo started >&2; trap '' TERM; sleep 60"});
    // Returns as soon as the text appears, although the child is still running.
    EXPECT_TRUE(child->wait_for_stderr("started", 10s));
    EXPECT_FALSE(child->wait_for_exit(100ms));
    EXPECT_TRUE(child->running());
    // Saved now because the object that knows it is about to be destroyed.
    pid_t pid = child->pid();
    child.reset();  // ignores SIGTERM: killed after the grace period
    // Signal 0 sends nothing and just tests for existence. It would still succeed for a zombie, so
    // failure means that the child was reaped as well as killed.
    EXPECT_NE(kill(pid, 0), 0);
    std::this_thread::sleep_for(300ms);
    // Removed after a pause in which a last touch can finish. The second pause spans several
    // rounds of the loop, so a surviving job would have made the file again.
    std::filesystem::remove(marker);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the background job outlived its parent";
}

// --- XvfbDisplay and speech ----------------------------------------------------------------

TEST(XvfbDisplay, ServesClientsUntilDestroyed) {
    // Outlives the display server, so that the second client can be pointed at a display that no
    // longer exists.
    std::string display;
    {
        XvfbDisplay xvfb;
        display = xvfb.display();
        ASSERT_EQ(display.rfind(":", 0), 0u);
        ChildProcess info({"xdpyinfo"}, {{"DISPLAY", display}});
        ASSERT_EQ(info.wait_for_exit(20s), 0) << info.stderr_text();
        // The screen size in the report shows that the client reached a server with the expected
        // geometry, not just that xdpyinfo ran.
        EXPECT_NE(info.stdout_text().find("1920x1080"), std::string::npos);
    }
    ChildProcess gone({"xdpyinfo"}, {{"DISPLAY", display}});
    EXPECT_NE(gone.wait_for_exit(20s), 0);
}

TEST(Speechd, NullOutputConfigKeepsRealSpdSayFromWedging) {
    if (system("command -v spd-say >/dev/null 2>&1") != 0) GTEST_SKIP() << "spd-say not installed";
    // Separate directories keep the daemon away from the user's own configuration and from a
    // speech-dispatcher that may already be running.
    TempDir config, runtime;
    write_null_speechd_config(config.path());
    EXPECT_EQ(read_file(config.file("speech-dispatcher/speechd.conf")),
              "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n");
    chmod(runtime.path().c_str(), 0700);
    EnvOverrides env = {{"XDG_CONFIG_HOME", config.path()}, {"XDG_RUNTIME_DIR", runtime.path()}};
    // Without the null device the third message never returns.
    for (const char* text : {"one", "two", "three", "-four"}) {
        // -w blocks until the message has been spoken, so a stuck output shows up as a timeout
        // here. The "--" is needed for "-four", which would otherwise be parsed as options.
        ChildProcess say({"spd-say", "-w", "--", text}, env);
        EXPECT_EQ(say.wait_for_exit(30s), 0) << text << ": " << say.stderr_text();
    }
    ChildProcess cancel({"spd-say", "-C"}, env);
    EXPECT_EQ(cancel.wait_for_exit(30s), 0);
    // The daemon started by spd-say keeps running after it, with its files under `runtime`. It is
    // stopped here, before the two TempDir destructors remove the directories.
    stop_speechd(runtime.path());
}

}  // namespace
}  // namespace testsupport
