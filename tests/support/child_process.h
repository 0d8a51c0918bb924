#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "temp_dir.h"

namespace testsupport {

using EnvOverrides = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A child started with posix_spawn in its own process group, standard input from /dev/null
// (or from `stdin_text`), standard output and error captured to files, and only descriptors
// 0-2 inherited. Its environment is this process's with `env_overrides` applied (a value of
// std::nullopt unsets the variable); a bare program name is looked up in the PATH the child
// gets. The child gets SIGTERM if the thread that made it ends (through setpriv's
// parent-death signal), so a crashed test leaves nothing running. Use one object from the
// thread that made it.
class ChildProcess {
  public:
    ChildProcess(std::vector<std::string> argv, EnvOverrides env_overrides = {},
                 std::optional<std::string> stdin_text = std::nullopt);
    // Stops the child if still running (SIGTERM to its group, SIGKILL after 2 s), reaps it and
    // kills what is left of its group. A child that already ended leaves its group alone
    // (a daemon it started keeps running).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // -1 when the program could not be started (its exit code is then 127 and the reason is in
    // stderr_text()).
    pid_t pid() const { return m_pid; }
    // The exit code (128 + signal when killed by a signal), or nullopt if still running after
    // `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    bool running();
    // Sends `sig` to the child's process group while it runs.
    void signal(int sig);
    // SIGTERM to the group, then SIGKILL after `grace`; returns the exit code.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

    std::string stdout_text() const;
    std::string stderr_text() const;
    bool wait_for_stdout(const std::string& needle, std::chrono::milliseconds timeout) const;
    bool wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout) const;
    const std::string& stdout_path() const { return m_out_path; }
    const std::string& stderr_path() const { return m_err_path; }

  private:
    bool reap(bool block);

    TempDir m_dir;
    std::string m_out_path;
    std::string m_err_path;
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};

}  // namespace testsupport
