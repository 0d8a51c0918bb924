#include "framework/process.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "download_test_support.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using trellis::run_and_wait;
using trellis::spawn_detached;
using trellis::SpawnOptions;
using trellis::Stdio;

struct ExitCase {
    std::vector<std::string> argv;
    int exit;
};

TEST(RunAndWait, GivesTheExitCodeOrMinusOneForASignal) {
    const std::vector<ExitCase> cases = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -9 $$"}, -1},
        {{"/bin/sh", "-c", "exit 250"}, 250},
    };
    for (const auto& c : cases) {
        auto r = run_and_wait(c.argv);
        ASSERT_TRUE(r.ok()) << c.argv.back() << ": " << r.error();
        EXPECT_EQ(*r, c.exit) << c.argv.back();
        // The same with a generous time-out: the pidfd road.
        auto timed = run_and_wait(c.argv, {}, 30s);
        ASSERT_TRUE(timed.ok()) << timed.error();
        EXPECT_EQ(*timed, c.exit) << c.argv.back();
    }
}

TEST(RunAndWait, AMissingProgramGivesTheSystemText) {
    for (std::string program : {"telvo-no-such-program-xyz", "/nonexistent/dir/prog"}) {
        auto r = run_and_wait({program});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "No such file or directory");
        auto d = spawn_detached({program});
        ASSERT_FALSE(d.ok());
        EXPECT_EQ(d.error(), "No such file or directory");
    }
}

TEST(RunAndWait, AChildStillRunningAtTheTimeOutIsKilledAndReaped) {
    testsupport::TempDir tmp;
    const std::string pid_file = tmp.file("pid");
    auto r = run_and_wait({"sh", "-c",
                           "echo $$ > " + pid_file + ".part && mv " + pid_file + ".part " +
                               pid_file + " && exec sleep 30"},
                          {}, 1s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "timed out");

    ASSERT_TRUE(downloads_test::wait_for_file(pid_file, 0ms)) << "child never ran";
    pid_t pid = std::stoi(testsupport::read_file(pid_file));
    // Reaped, not a zombie: the pid no longer exists at all.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(RunAndWait, AZeroTimeOutEndsARunningChildAtOnce) {
    auto r = run_and_wait({"sleep", "5"}, {}, 0ms);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "timed out");
}

// Runs fn with this process's standard output sent to a file and returns what reached it.
template <class F>
std::string captured_stdout(const testsupport::TempDir& tmp, F fn) {
    const std::string path = tmp.file("stdout");
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(file, STDOUT_FILENO);
    close(file);
    fn();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return testsupport::read_file(path);
}

TEST(RunAndWait, StandardOutputIsInheritedOrDiscarded) {
    testsupport::TempDir tmp;
    std::string inherited = captured_stdout(tmp, [] {
        auto r = run_and_wait({"sh", "-c", "echo inherited"});
        ASSERT_TRUE(r.ok());
    });
    EXPECT_EQ(inherited, "inherited\n");

    std::string discarded = captured_stdout(tmp, [] {
        auto r = run_and_wait({"sh", "-c", "echo discarded"}, {.out = Stdio::Null});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, 0);
    });
    EXPECT_EQ(discarded, "");
}

TEST(RunAndWait, StandardInputOnTheNullDeviceReadsEndOfFile) {
    testsupport::TempDir tmp;
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    int saved = dup(STDIN_FILENO);
    dup2(pipe_fds[0], STDIN_FILENO);
    // With stdin inherited from an open pipe `read` would block; on /dev/null it ends at once.
    auto r = run_and_wait({"sh", "-c", "read line; echo \"$?\" > " + tmp.file("rc")},
                          {.in = Stdio::Null}, 20s);
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(testsupport::read_file(tmp.file("rc")), "1\n");
}

TEST(Spawn, DescriptorsWithoutCloseOnExecDoNotReachTheChild) {
    int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 3);
    auto r = run_and_wait({"sh", "-c", "test -e /proc/self/fd/" + std::to_string(fd)});
    close(fd);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 1);
}

TEST(Spawn, TheChildStartsWithoutBlockedSignals) {
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    auto r = run_and_wait({"sh", "-c", "kill -TERM $$; exit 3"});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, -1);
}

bool is_reaped(pid_t pid) {
    // A zombie still answers kill(pid, 0); a reaped child is gone.
    return kill(pid, 0) == -1 && errno == ESRCH;
}

TEST(SpawnDetached, ReturnsAtOnceAndTheChildIsReapedInTheBackground) {
    testsupport::TempDir tmp;
    const std::string marker = tmp.file("ran");
    auto pid = spawn_detached(
        {"sh", "-c", "echo $0 > " + marker + ".part; mv " + marker + ".part " + marker, "started"});
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(downloads_test::wait_for_file(marker));
    EXPECT_EQ(testsupport::read_file(marker), "started\n");

    auto end = std::chrono::steady_clock::now() + 20s;
    // The event loop reaps it.
    while (!is_reaped(*pid) && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(is_reaped(*pid)) << "child left as a zombie";
}

TEST(SpawnDetached, NullOutputIsDiscarded) {
    testsupport::TempDir tmp;
    const std::string marker = tmp.file("done");
    std::string out = captured_stdout(tmp, [&] {
        auto pid = spawn_detached({"sh", "-c", "echo noise; echo >&2 noise; : > " + marker},
                                  {.out = Stdio::Null, .err = Stdio::Null});
        ASSERT_TRUE(pid.ok());
        auto end = std::chrono::steady_clock::now() + 20s;
        while (!downloads_test::exists(marker) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
    });
    EXPECT_TRUE(downloads_test::exists(marker));
    EXPECT_EQ(out, "");
}

TEST(CurrentExecutable, IsThisTestProgram) {
    auto exe = trellis::current_executable();
    ASSERT_TRUE(exe.ok()) << exe.error();
    EXPECT_EQ(std::filesystem::path(*exe).filename(), "downloads_process_test");
    EXPECT_TRUE(std::filesystem::is_regular_file(*exe));
}

}  // namespace
