// telvo-demo-server as scripts/demo uses it: the ready line, the panel page over TLS, and a
// clean stop when its input closes or it is asked to terminate.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

// The build defines this macro as the server program's path, so the tests run that binary as a
// child process instead of linking its code.
const std::string kServer = TELVO_DEMO_SERVER;

struct Ready {
    std::string origin, cert;
};

Ready read_ready(const ChildProcess& server) {
    std::istringstream line(server.stdout_text());
    std::string word;
    Ready ready;
    line >> word >> ready.origin >> ready.cert;
    EXPECT_EQ(word, "ready") << server.stdout_text() << server.stderr_text();
    return ready;
}

struct Fetched {
    CURLcode code;
    long status = 0;
    std::string body;
};

// The server's own certificate file serves as the CA list, so a wrong or missing certificate shows
// up in `code`, not in `status`. When no response arrives, `status` stays 0.
Fetched fetch(const std::string& url, const std::string& ca_file) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    Fetched out{};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file.c_str());
    // "*" turns off proxies for all hosts, so proxy settings in the environment cannot divert a
    // request meant for the loopback address.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // The L suffix matters: the function is variadic and reads this option as a long.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &out.body);
    // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
    // The callback must return the full byte count, as curl takes a smaller one for a write error
    // and ends the transfer.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t n, void* body) -> size_t {
            static_cast<std::string*>(body)->append(data, size * n);
            return size * n;
        });
    out.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
    return out;
}

struct StopCase {
    const char* name;
    // sh script run with $0 = the server, $1 = a file whose creation means "stop now", $2 = a
    // path for a FIFO.
    const char* script;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoServerStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(DemoServerStop, ServesThePanelPageAndStopsCleanly) {
    testsupport::TempDir dir;
    std::string go = dir.file("stop");
    ChildProcess server({"sh", "-c", GetParam().script, kServer, go, dir.file("input")});
    // The server prints its ready line after it has begun listening and added its routes, so
    // requests can follow at once.
    ASSERT_TRUE(server.wait_for_stdout("\n", 20s)) << server.stderr_text();
    Ready ready = read_ready(server);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(ready.origin.rfind("https://127.0.0.1:", 0), 0u) << ready.origin;

    auto page = fetch(ready.origin + "/app/smart-home-ha?standalone=1&sv=1.2.0.3", ready.cert);
    ASSERT_EQ(page.code, CURLE_OK) << curl_easy_strerror(page.code);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("const COMMANDS = ["), std::string::npos);
    EXPECT_NE(page.body.find("shell.core.invoke(command.name, command.args)"), std::string::npos);
    EXPECT_NE(page.body.find("telvo.tts.speak"), std::string::npos);
    EXPECT_NE(page.body.find("telvo_brindo_install"), std::string::npos);

    auto app = fetch(ready.origin + "/demo/Telvo-Demo-1.0.AppImage", ready.cert);
    ASSERT_EQ(app.code, CURLE_OK) << curl_easy_strerror(app.code);
    EXPECT_EQ(app.status, 200);
    EXPECT_EQ(app.body.rfind("#!/bin/sh\n", 0), 0u) << app.body;
    EXPECT_EQ(fetch(ready.origin + "/", ready.cert).status, 404);
    EXPECT_TRUE(server.wait_for_stderr("GET /app/smart-home-ha?standalone=1&sv=1.2.0.3", 5s));

    // The file's appearance ends the script's polling loop, and the status checked next is the
    // server's own, passed on by `wait`.
    ASSERT_TRUE(testsupport::write_file(go, ""));
    EXPECT_EQ(server.wait_for_exit(20s), 0) << server.stderr_text();
    EXPECT_FALSE(std::filesystem::exists(ready.cert)) << "the certificate is removed at exit";
}

// The server reads a FIFO that the shell holds open until "$1" appears; then the shell
// closes it or sends SIGTERM, and exits with the server's status.
#define DEMO_SERVER_UNDER_SH        \
    "mkfifo \"$2\" || exit 99\n"    \
    "\"$0\" < \"$2\" & server=$!\n" \
    "exec 3> \"$2\"\n"              \
    "while [ ! -e \"$1\" ]; do sleep 0.05; done\n"

// The server starts in the background because opening a FIFO for reading blocks until a writer
// opens it, here descriptor 3. Closing descriptor 3 makes the server's read return 0; in the
// second case it stays open, so only the signal can end the loop.
INSTANTIATE_TEST_SUITE_P(Ways, DemoServerStop,
                         ::testing::Values(StopCase{"InputCloses",
                                                    DEMO_SERVER_UNDER_SH "exec 3>&-; wait $server"},
                                           StopCase{"Terminated", DEMO_SERVER_UNDER_SH
                                                    "kill -TERM $server; wait $server"}),
                         [](const auto& info) { return std::string(info.param.name); });

// 70000 is above 65535, the largest port, so argument parsing fails with status 2 before a socket
// is opened. The busy port is held by a server inside the test process, which makes the start
// itself fail with status 1.
TEST(DemoServer, RefusesBadArgumentsAndABusyPort) {
    ChildProcess bad({kServer, "--port", "70000"});
    EXPECT_EQ(bad.wait_for_exit(10s), 2);
    EXPECT_NE(bad.stderr_text().find("usage:"), std::string::npos);

    testsupport::HttpsServer taken;
    ChildProcess busy({kServer, "--port", std::to_string(taken.port())});
    EXPECT_EQ(busy.wait_for_exit(10s), 1);
    EXPECT_NE(busy.stderr_text().find("cannot listen on 127.0.0.1"), std::string::npos)
        << busy.stderr_text();
    EXPECT_EQ(busy.stdout_text(), "") << "no ready line for a server that does not serve";
}

}  // namespace
