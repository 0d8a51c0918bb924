/*
 * Runs a program for a test and collects its output and exit code. The constructor builds the
 * environment, resolves the program against it and spawns it with standard output and error going
 * to files in a temporary directory; the text accessors and text waits read those files afresh on
 * each call. Stopping, signalling and waiting for the exit go through reap, which collects the
 * status once and keeps it in m_exit. A failed start sets m_exit to 127 and leaves m_pid at -1, so
 * those calls see an ended child and signal nothing.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

using namespace std::chrono_literals;

bool has_prefix(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> child_environment(const EnvOverrides& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : overrides) {
        // Inherited entries for the name go first, so an override replaces the value instead of
        // adding a second one. The "=" in the prefix keeps an override of PATH from also erasing
        // PATH_X.
        std::erase_if(env, [&](const std::string& entry) { return has_prefix(entry, name + "="); });
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

std::string env_value(const std::vector<std::string>& env, const std::string& name) {
    for (const auto& entry : env)
        if (has_prefix(entry, name + "=")) return entry.substr(name.size() + 1);
    return {};
}

constexpr const char* kSetpriv = "/usr/bin/setpriv";

bool is_executable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// execvp's search, but over the PATH the child will have.
std::string resolve_program(const std::string& program, const std::vector<std::string>& env) {
    if (program.empty() || program.find('/') != std::string::npos) return program;
    std::string path = env_value(env, "PATH");
    std::size_t start = 0;
    // `<=` lets an empty last entry count, which means the current directory. With "/bin:" the
    // first pass tries "/bin" and sets start to 5, the size; the second gets an empty dir and
    // tries "./program"; start is then 6 and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (is_executable(candidate)) return candidate;
        start = end + 1;
    }
    return program;
}

// The pointers refer into `strings`, so that vector must stay alive and unchanged until the spawn
// is done. The null at the end is how exec finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

bool wait_for_text(const std::string& path, const std::string& needle,
                   std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The text is looked for before the clock, so a zero timeout still gets one check.
        if (read_file(path).find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, EnvOverrides env_overrides,
                           std::optional<std::string> stdin_text)
    : m_dir("telvo-child-"), m_out_path(m_dir.file("stdout")), m_err_path(m_dir.file("stderr")) {
    std::string in_path = "/dev/null";
    if (stdin_text) {
        in_path = m_dir.file("stdin");
        write_file(in_path, *stdin_text);
    }
    // The files must exist before the spawn, which opens them without O_CREAT.
    write_file(m_out_path, "");
    write_file(m_err_path, "");
    if (argv.empty()) {
        write_file(m_err_path, "testsupport: no program to start\n");
        m_exit = 127;
        return;
    }

    std::vector<std::string> env = child_environment(env_overrides);
    std::string program = resolve_program(argv[0], env);
    if (!is_executable(program)) {
        write_file(m_err_path,
                   "testsupport: cannot start " + argv[0] + ": " + std::strerror(ENOENT) + "\n");
        m_exit = 127;
        return;
    }
    // A test that crashes must not leave its daemons and windows behind: setpriv runs the
    // program in place with a parent-death signal.
    if (is_executable(kSetpriv)) {
        // Four items go in front, so the caller's argv[0] moves to index 4 and is replaced by the
        // resolved path: {"sleep", "9"} becomes setpriv, --pdeathsig, TERM, --, /usr/bin/sleep, 9.
        // The "--" keeps setpriv from reading the program's own options.
        argv.insert(argv.begin(), {kSetpriv, "--pdeathsig", "TERM", "--"});
        argv[4] = program;
        program = kSetpriv;
    }
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    // O_APPEND puts each write at the current end of the file, also when several processes write
    // to it.
    posix_spawn_file_actions_addopen(&actions, 1, m_out_path.c_str(), O_WRONLY | O_APPEND, 0);
    posix_spawn_file_actions_addopen(&actions, 2, m_err_path.c_str(), O_WRONLY | O_APPEND, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so a parent that ignores SIGPIPE or SIGTERM would
    // pass that on, and the child would not end on stop's SIGTERM.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 makes the child the leader of a new group whose id is its own pid; every
    // kill(-m_pid, ...) here relies on that.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, c_argv.data(), c_env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        write_file(m_err_path,
                   "testsupport: cannot start " + argv[0] + ": " + std::strerror(rc) + "\n");
        m_exit = 127;
        return;
    }
    m_pid = pid;
}

ChildProcess::~ChildProcess() {
    if (m_pid <= 0 || reap(false)) return;
    stop();
    // What else of the group was asked to end and did not (a background job ignoring SIGTERM).
    kill(-m_pid, SIGKILL);
}

bool ChildProcess::reap(bool block) {
    // Once waitpid has collected the child, its pid may be given to another process, so a known
    // exit code must end the call before waitpid runs again.
    if (m_exit) return true;
    if (m_pid <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    if (r < 0) {
        m_exit = 127;  // reaped elsewhere: nothing more to learn
        return true;
    }
    // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (WIFEXITED(status))
        m_exit = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_exit = 128 + WTERMSIG(status);
    else
        return false;
    return true;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (reap(false)) return m_exit;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

bool ChildProcess::running() {
    return !reap(false);
}

void ChildProcess::signal(int sig) {
    // Reaping first notices a child that has just ended, so its group is not signalled.
    if (m_pid > 0 && !reap(false)) kill(-m_pid, sig);
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (reap(false)) return *m_exit;
    kill(-m_pid, SIGTERM);
    if (auto code = wait_for_exit(grace)) return *code;
    kill(-m_pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this blocking wait ends, and m_exit is set when it
    // returns.
    reap(true);
    return *m_exit;
}

std::string ChildProcess::stdout_text() const {
    return read_file(m_out_path);
}
std::string ChildProcess::stderr_text() const {
    return read_file(m_err_path);
}

bool ChildProcess::wait_for_stdout(const std::string& needle,
                                   std::chrono::milliseconds timeout) const {
    return wait_for_text(m_out_path, needle, timeout);
}

bool ChildProcess::wait_for_stderr(const std::string& needle,
                                   std::chrono::milliseconds timeout) const {
    return wait_for_text(m_err_path, needle, timeout);
}

}  // namespace testsupport
