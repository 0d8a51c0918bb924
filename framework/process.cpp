#include "framework/process.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "framework/unique_fd.h"

extern char** environ;

namespace trellis {
namespace {

// Spawn attributes and file actions, destroyed on every path.
class SpawnPlan {
  public:
    SpawnPlan() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attr);
    }
    ~SpawnPlan() {
        posix_spawnattr_destroy(&m_attr);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    int prepare(const SpawnOptions& opts) {
        const struct {
            Stdio how;
            int fd;
            int flags;
        } streams[] = {{opts.in, STDIN_FILENO, O_RDONLY},
                       {opts.out, STDOUT_FILENO, O_WRONLY},
                       {opts.err, STDERR_FILENO, O_WRONLY}};
        for (const auto& s : streams) {
            if (s.how != Stdio::Null) continue;
            if (int rc =
                    posix_spawn_file_actions_addopen(&m_actions, s.fd, "/dev/null", s.flags, 0))
                return rc;
        }
        // Descriptors opened by GTK, WebKit or GLib without O_CLOEXEC must not leak into helpers.
        if (int rc = posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1))
            return rc;

        // The child starts with no blocked signals and SIGPIPE at its default, whatever this
        // process (or one of its threads) has changed.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (int rc = posix_spawnattr_setsigmask(&m_attr, &none)) return rc;
        if (int rc = posix_spawnattr_setsigdefault(&m_attr, &defaults)) return rc;
        return posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attr() const { return &m_attr; }

  private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};

Result<pid_t> start(const std::vector<std::string>& argv, const SpawnOptions& opts) {
    if (argv.empty() || argv[0].empty()) return system_error(ENOENT);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnPlan plan;
    if (int rc = plan.prepare(opts)) return system_error(rc);
    pid_t pid = -1;
    if (int rc = posix_spawnp(&pid, args[0], plan.actions(), plan.attr(), args.data(), environ))
        return system_error(rc);
    return pid;
}

int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return system_error(errno);
    }
    return exit_code(status);
}

// glibc 2.36 declares pidfd_open without C linkage, so the system call is made directly.
UniqueFd open_pidfd(pid_t pid) {
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

Result<int> kill_and_reap(pid_t pid) {
    kill(pid, SIGKILL);
    (void)wait_for(pid);
    return err("timed out");
}

Result<int> wait_by_polling(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Waits on a pidfd, so a child that ends early is seen at once.
Result<int> wait_with_pidfd(pid_t pid, UniqueFd pidfd,
                            std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        int ms =
            left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
        pollfd p{pidfd.get(), POLLIN, 0};
        int n = poll(&p, 1, ms);
        if (n < 0 && errno == EINTR) continue;
        pidfd.reset();
        if (n < 0) return wait_by_polling(pid, deadline);
        if (n > 0) return wait_for(pid);
        return kill_and_reap(pid);
    }
}

// Without pidfds (old kernels, filtered system calls): poll the child at short intervals.
Result<int> wait_by_polling(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return exit_code(status);
        if (r < 0 && errno != EINTR) return system_error(errno);
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return kill_and_reap(pid);
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// The event loop reaps it (GLib's child watch), so no thread waits for it.
void reap_in_background(pid_t pid) {
    g_child_watch_add(
        pid, [](GPid, gint, gpointer) {}, nullptr);
}

}  // namespace

Result<pid_t> spawn_detached(const std::vector<std::string>& argv, SpawnOptions opts) {
    auto pid = start(argv, opts);
    if (pid) reap_in_background(*pid);
    return pid;
}

Result<int> run_and_wait(const std::vector<std::string>& argv, SpawnOptions opts,
                         std::optional<std::chrono::milliseconds> timeout) {
    auto deadline =
        std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    pid_t pid = TRY(start(argv, opts));
    if (!timeout) return wait_for(pid);
    if (UniqueFd pidfd = open_pidfd(pid); pidfd.valid()) {
        return wait_with_pidfd(pid, std::move(pidfd), deadline);
    }
    return wait_by_polling(pid, deadline);
}

void survive_file_size_limit() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

Result<std::string> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return err(ec.message());
    return path.string();
}

}  // namespace trellis
