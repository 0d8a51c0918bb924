/*
 * Runs acquire_device_lock and release_device_lock against a real lock file in a temporary
 * directory, with rival holders started as child processes. Tests that need an existing lock plant
 * one with a chosen age through put_lock_file; the others let the acquire call create both
 * directory and file. After the call a test checks its result and then what is left on disk, by
 * content, inode or list of names. Age decides the path taken: a regular file 21 seconds old is
 * broken at once, while younger ones are waited for until the given wait runs out.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shared-signin/src/net/device_lock.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tests/unit/shared-signin/file_age.h"

namespace telvo::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// The build has to define SIGNIN_LOCK_HELPER as a string; it is run as the first argument of each
// child process.
const std::string kHelper = SIGNIN_LOCK_HELPER;

// The exact text a held lock file must contain: the process id in decimal and one line feed, so
// process 4242 gives "4242\n".
std::string our_pid_line() {
    return std::to_string(::getpid()) + "\n";
}

// Uses lstat, so a symbolic link would report its own inode. Failure gives 0, which makes a
// vanished file differ from an inode noted earlier.
ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Throws if the directory does not exist, so call it after something has created it.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order; sorting lets callers compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Members are initialised in the order declared, so m_tmp has to stay before m_dir, and m_dir
// before m_lock. The directory itself is not created here.
class SigninDeviceLock : public ::testing::Test {
  protected:
    TempDir m_tmp;
    const std::string m_dir = m_tmp.file("signin");
    const std::string m_lock = m_dir + "/device.lock";

    // Works once per test and before any acquire, because mkdir fails on an existing directory. A
    // failed ASSERT leaves just this helper; the calling test goes on.
    void put_lock_file(const std::string& content, std::chrono::seconds age) {
        ASSERT_EQ(::mkdir(m_dir.c_str(), 0700), 0);
        ASSERT_TRUE(write_file(m_lock, content));
        // Has to follow the write, which would set the modification time back to now.
        ASSERT_TRUE(signin_test::make_older(m_lock, age));
    }
};

TEST_F(SigninDeviceLock, WritesThePidAndReleaseRemovesTheFile) {
    // The directory does not exist yet, so this call has to create it. A wait of zero is enough
    // for a free lock.
    auto lock = acquire_device_lock(m_dir, 0s);
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(lock->path(), m_lock);
    EXPECT_EQ(read_file(m_lock), our_pid_line());
    release_device_lock(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(fs::exists(m_lock));
    release_device_lock(*lock);  // a second release does nothing
}

TEST_F(SigninDeviceLock, GoingOutOfScopeReleases) {
    {
        auto lock = acquire_device_lock(m_dir, 0s);
        ASSERT_TRUE(lock);
        // The move hands over ownership: the emptied source must not delete the file, and the new
        // owner deletes it when the inner scope ends.
        DeviceLock moved = std::move(*lock);
        EXPECT_FALSE(lock->held());
        EXPECT_TRUE(moved.held());
        EXPECT_TRUE(fs::exists(m_lock));
    }
    EXPECT_FALSE(fs::exists(m_lock));
    EXPECT_TRUE(names_in(m_dir).empty());
}

TEST_F(SigninDeviceLock, ALockOlderThanTwentySecondsIsBrokenAtOnce) {
    put_lock_file("4242\n", 21s);
    // A wait of zero: only breaking the stale file, never waiting, can succeed.
    auto lock = acquire_device_lock(m_dir, 0s);
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(read_file(m_lock), our_pid_line());
    release_device_lock(*lock);
    EXPECT_TRUE(names_in(m_dir).empty());
}

TEST_F(SigninDeviceLock, AFiveSecondOldLockMakesTheCallerTimeOutAfterItsWait) {
    put_lock_file("4242\n", 5s);
    // Noted beforehand, because a file removed and written again with the same text would pass a
    // check on content alone.
    const ino_t before = inode_of(m_lock);
    const auto start = std::chrono::steady_clock::now();
    auto lock = acquire_device_lock(m_dir, kDeviceLockWait);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Timeout);
    // After about three seconds of waiting the planted file is some 8 seconds old, still far below
    // twenty, so the wait itself cannot turn it stale.
    EXPECT_GE(waited, 3s);
    // The holder's file is untouched and nothing of ours is left.
    EXPECT_EQ(inode_of(m_lock), before);
    EXPECT_EQ(read_file(m_lock), "4242\n");
    EXPECT_EQ(names_in(m_dir), std::vector<std::string>{"device.lock"});
}

TEST_F(SigninDeviceLock, ALockStampedInTheFutureIsNotBroken) {
    put_lock_file("4242\n", 0s);
    // make_newer passes a negative age, so the file is dated one hour ahead. Its age comes out as
    // -3600 seconds, which must not be taken for a large one.
    ASSERT_TRUE(signin_test::make_newer(m_lock, 3600s));
    auto lock = acquire_device_lock(m_dir, 100ms);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Timeout);
    EXPECT_EQ(read_file(m_lock), "4242\n");
}

TEST_F(SigninDeviceLock, OnlyARegularStaleFileIsBroken) {
    // A symbolic link is neither followed nor broken; a directory never makes the caller spin.
    const std::string outside = m_tmp.file("outside");
    ASSERT_TRUE(write_file(outside, "keep\n"));
    ASSERT_EQ(::mkdir(m_dir.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.c_str(), m_lock.c_str()), 0);
    // Ages the link itself, not its target. At 60 seconds it is old enough to break, so its type
    // is what protects it.
    ASSERT_TRUE(signin_test::make_older(m_lock, 60s));
    auto through_link = acquire_device_lock(m_dir, 100ms);
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().kind, LockError::Kind::Timeout);
    EXPECT_EQ(read_file(outside), "keep\n");
    EXPECT_TRUE(fs::is_symlink(m_lock));

    // Frees the name so that the same path can be tried as a directory, also 60 seconds old.
    ASSERT_EQ(::unlink(m_lock.c_str()), 0);
    ASSERT_EQ(::mkdir(m_lock.c_str(), 0700), 0);
    ASSERT_TRUE(signin_test::make_older(m_lock, 60s));
    auto at_directory = acquire_device_lock(m_dir, 100ms);
    ASSERT_FALSE(at_directory);
    EXPECT_EQ(at_directory.error().kind, LockError::Kind::Timeout);
    EXPECT_TRUE(fs::is_directory(m_lock));
}

TEST_F(SigninDeviceLock, ReleaseRemovesOnlyTheFileThisLockCreated) {
    struct Case {
        const char* name;
        bool new_file;
        std::string content;
    };
    // The first row changes both inode and pid, the second the inode alone, the third the text
    // alone. A release that compared just one of them would delete a foreign file in the second or
    // third row.
    const std::vector<Case> cases = {
        {"broken and taken by another process", true, "999999\n"},
        {"replaced by another file that names us", true, our_pid_line()},
        {"rewritten by another process", false, "999999\n"},
    };
    const std::string kept = m_tmp.file("kept");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lock = acquire_device_lock(m_dir, 0s);
        ASSERT_TRUE(lock);
        // The original is kept elsewhere so that the new file cannot reuse its inode.
        if (c.new_file) {
            ASSERT_EQ(::rename(m_lock.c_str(), kept.c_str()), 0);
        }
        ASSERT_TRUE(write_file(m_lock, c.content));
        release_device_lock(*lock);
        EXPECT_FALSE(lock->held());
        EXPECT_EQ(read_file(m_lock), c.content);
        EXPECT_EQ(names_in(m_dir), std::vector<std::string>{"device.lock"});
        // Release has left the foreign file in place, and it is too fresh to be broken; the next
        // round's acquire with a zero wait would time out on it.
        ASSERT_EQ(::unlink(m_lock.c_str()), 0);
    }
}

TEST_F(SigninDeviceLock, AHolderInAnotherProcessKeepsOthersOutUntilItReleases) {
    ChildProcess holder({kHelper, "hold", m_dir, "4000"});
    // Orders the two processes: the attempts below start after the child has reported that it
    // holds the lock.
    ASSERT_TRUE(holder.wait_for_stdout("held", 10s)) << holder.stderr_text();
    EXPECT_EQ(read_file(m_lock), std::to_string(holder.pid()) + "\n");

    auto refused = acquire_device_lock(m_dir, 500ms);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LockError::Kind::Timeout);

    ASSERT_EQ(holder.wait_for_exit(20s), 0) << holder.stderr_text();
    EXPECT_FALSE(fs::exists(m_lock));
    // A zero wait proves that the lock is free as soon as the holder has gone.
    auto taken = acquire_device_lock(m_dir, 0s);
    EXPECT_TRUE(taken);
}

TEST_F(SigninDeviceLock, AWaiterGetsTheLockWhenTheHolderReleasesWithinTheWait) {
    ChildProcess holder({kHelper, "hold", m_dir, "500"});
    ASSERT_TRUE(holder.wait_for_stdout("held", 10s)) << holder.stderr_text();
    // The holder's file is far too young to be stale, so success has to come from its release.
    auto lock = acquire_device_lock(m_dir, kDeviceLockWait);
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(read_file(m_lock), our_pid_line());
    EXPECT_EQ(holder.wait_for_exit(10s), 0);
}

TEST_F(SigninDeviceLock, EightProcessesCountingUnderTheLockLoseNoIncrement) {
    constexpr int kProcesses = 8;
    constexpr int kRounds = 50;
    const std::string counter = m_tmp.file("counter");
    ASSERT_TRUE(write_file(counter, "0\n"));
    std::vector<std::unique_ptr<ChildProcess>> workers;
    // All workers are started before the first is waited for, so that they compete for the lock.
    for (int i = 0; i < kProcesses; ++i) {
        workers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{kHelper, "stress", m_dir, std::to_string(kRounds), counter}));
    }
    for (auto& w : workers) {
        EXPECT_EQ(w->wait_for_exit(100s), 0) << w->stderr_text();
    }
    // 8 processes with 50 rounds each must give "400\n"; two overlapping updates would leave a
    // smaller number.
    EXPECT_EQ(read_file(counter), std::to_string(kProcesses * kRounds) + "\n");
    EXPECT_TRUE(names_in(m_dir).empty());
}

}  // namespace
}  // namespace telvo::signin
