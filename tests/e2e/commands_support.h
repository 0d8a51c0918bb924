#pragma once
// What the page-command tests share: a fixture with helpers that read windows back from the X
// server and from their pages, and a plain-http page server.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shell_fixture.h"
#include "support/stand_ins.h"

namespace e2e {

json ok_null();
json err_text(const std::string& text);

// Polls `done` every 20 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

bool on_path(const std::string& program);

class CommandsFixture : public ShellFixture {
  protected:
    // Starts the testbed and waits for the main window's page.
    bool start_main(testsupport::EnvOverrides env = {});
    // The same, plus a further window "telvo-battle-1" titled "Battle 1" whose page is "b".
    bool start_with_battle_window(testsupport::EnvOverrides env = {});

    // The page's [innerWidth, innerHeight] once it is width x height, or after 5 s.
    json inner_size(const std::string& who, int width, int height);
    // [x, y] of the window titled `title` once it is there, or after 5 s.
    json window_origin(const std::string& title, int x, int y);
    // The decorations field of the window's _MOTIF_WM_HINTS once it is `expected`, or after 5 s.
    std::string motif_decorations(const std::string& window_id, const std::string& expected);
    std::string wm_state(const std::string& window_id);
    std::string x_tool(std::vector<std::string> argv);

    // True when an event sent from "main" to `label` reaches the page `who` and one sent before
    // it to `other_label` (when given) does not.
    bool receives_events_as(const std::string& who, const std::string& label,
                            const std::string& other_label = "");

    // Moves the page `who` to `url`, whose script loop is named `new_who` (a fresh name, so
    // that the old page's last polls are never taken for the new page).
    void navigate(const std::string& who, const std::string& url, const std::string& new_who);
    void navigate_without_loop(const std::string& who, const std::string& url);

    // openbox on this display, ready; nullptr when it is not installed.
    std::unique_ptr<testsupport::ChildProcess> start_window_manager();
};

// Answers every request on 127.0.0.1 with one html page over plain http.
class PlainHttpServer {
  public:
    explicit PlainHttpServer(std::string body);
    ~PlainHttpServer();
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;

    std::string origin() const;

  private:
    std::string m_body;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace e2e
