#pragma once
// The testbed program in a real window under its own Xvfb and session bus, showing pages from
// loopback HTTPS servers. Each page runs a small loop that evaluates scripts the test sends and
// posts their results back, so a test drives pages step by step.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/https_server.h"
#include "support/private_session.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "support/xvfb_display.h"

namespace e2e {

using namespace std::chrono_literals;
using nlohmann::json;

inline constexpr const char* panel_path = "/app/smart-home-ha";
inline constexpr const char* panel_query = "standalone=1&sv=1.2.0.3";

class ShellFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A page at `path` on `server` whose <head> starts with `head` and which runs the script loop.
    void serve_page(testsupport::HttpsServer& server, const std::string& path,
                    const std::string& head = "", const std::string& body = "");
    // Starts the testbed with these arguments and extra environment.
    void start_shell(std::vector<std::string> args = {}, testsupport::EnvOverrides env = {});
    // Evaluates `js` in the page whose loop is named `who` (a function it leaves in
    // `window.__then` runs once the result has been posted) ("main" unless its address has
    // ?rpc=<who>); awaits a promise. Returns {"value": ...} or {"error": "..."}.
    json eval(const std::string& who, const std::string& js,
              std::chrono::milliseconds timeout = 30s);
    // The value of `js`, failing the test on a script error.
    json value(const std::string& who, const std::string& js);
    // Calls a command from that page: {"ok": value} or {"err": "text"}.
    json call(const std::string& who, const std::string& command,
              const json& args = json::object());
    // Waits until a page named `who` has started its loop.
    bool wait_page(const std::string& who, std::chrono::milliseconds timeout = 30s);
    // Drops every queued script and result of `who` (after a reload, say).
    void forget_page(const std::string& who);
    // The top-level X windows whose name is `title` (xdotool).
    std::vector<std::string> windows_titled(const std::string& title);

    std::string panel_address() const;  // the default panel address of the testbed
    std::string shell_stderr() const { return m_shell ? m_shell->stderr_text() : ""; }

    std::unique_ptr<testsupport::XvfbDisplay> m_display;
    std::unique_ptr<testsupport::PrivateSession> m_session;
    std::unique_ptr<testsupport::TempDir> m_home;
    std::unique_ptr<testsupport::HttpsServer> m_panel;  // 127.0.0.1: the panel host
    std::unique_ptr<testsupport::HttpsServer> m_other;  // 127.0.0.2: another host
    std::unique_ptr<testsupport::ChildProcess> m_shell;
    testsupport::EnvOverrides m_env;  // the testbed's environment

    // Serves the script loop's own paths on `server`, so pages there can be driven too.
    void add_rpc_routes(testsupport::HttpsServer& server);

  private:

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::string, std::deque<std::string>> m_scripts;
    std::map<std::string, std::deque<json>> m_results;
    std::map<std::string, bool> m_seen;
};

std::string testbed_path();

// The children of a process (all its threads'), from /proc.
std::vector<pid_t> children_of(pid_t pid);
// A process's NUL-separated /proc file ("cmdline", "environ") as its strings.
std::vector<std::string> proc_strings(pid_t pid, const char* file);
inline std::vector<std::string> cmdline_of(pid_t pid) {
    return proc_strings(pid, "cmdline");
}
inline std::vector<std::string> environ_of(pid_t pid) {
    return proc_strings(pid, "environ");
}

// A TCP socket bound to a free port on 127.0.0.1 (listening when asked): its descriptor and port,
// or -1 when the system refuses.
int bind_loopback(bool listening, std::uint16_t& port);

}  // namespace e2e
