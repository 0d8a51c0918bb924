#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shared-signin/src/net/device_lock.h"
#include "shared-signin/src/net/signin_dir.h"
#include "shared-signin/src/net/signout_marker.h"
#include "support/temp_dir.h"
#include "tests/unit/shared-signin/scoped_env.h"

namespace telvo::signin {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

struct DirCase {
    const char* name;
    std::optional<std::string> signin_dir, runtime_dir, tmpdir, home;
    std::string expected;
};

TEST(SigninDirName, FollowsTheVariablesInOrder) {
    const std::vector<DirCase> cases = {
        {"HOME unset", std::nullopt, "/run/user/7", std::nullopt, std::nullopt,
         "/run/user/7/telvo-signin-84222325"},
        {"HOME empty", std::nullopt, "/run/user/7", std::nullopt, "",
         "/run/user/7/telvo-signin-84222325"},
        {"HOME not UTF-8", std::nullopt, "/run/user/7", std::nullopt, "/home/\xff",
         "/run/user/7/telvo-signin-84222325"},
        {"HOME hashed", std::nullopt, "/run/user/7", std::nullopt, "/home/alice",
         "/run/user/7/telvo-signin-13a54afa"},
        {"one byte", std::nullopt, "/run/user/7", std::nullopt, "a",
         "/run/user/7/telvo-signin-8601ec8c"},
        {"given directory as is", "/x/y/", "/run/user/7", "/t", "/root", "/x/y/"},
        {"empty given directory ignored", "", "/run/user/7", "/t", "/root",
         "/run/user/7/telvo-signin-d5b83f0a"},
        {"no runtime directory", std::nullopt, std::nullopt, "/var/tmp", "/root",
         "/var/tmp/telvo-signin-d5b83f0a"},
        {"empty runtime directory", std::nullopt, "", "/var/tmp", "/root",
         "/var/tmp/telvo-signin-d5b83f0a"},
        {"runtime directory with a slash", std::nullopt, "/run/user/7/", std::nullopt, "/root",
         "/run/user/7/telvo-signin-d5b83f0a"},
        {"system default", std::nullopt, std::nullopt, std::nullopt, "/root",
         "/tmp/telvo-signin-d5b83f0a"},
    };
    for (const auto& c : cases) {
        signin_test::ScopedEnv env;
        env.set("TELVO_SIGNIN_DIR", c.signin_dir);
        env.set("XDG_RUNTIME_DIR", c.runtime_dir);
        env.set("TMPDIR", c.tmpdir);
        env.set("HOME", c.home);
        EXPECT_EQ(shared_signin_dir(), c.expected) << c.name;
    }
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(SigninDirectory, IsCreatedPrivateWithItsParents) {
    TempDir tmp;
    const std::string dir = tmp.file("a/b/signin");
    ::umask(022);
    auto lock = acquire_device_lock(dir, std::chrono::seconds(0));
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(tmp.file("a/b")), 0755u);
    EXPECT_TRUE(fs::is_regular_file(dir + "/device.lock"));
}

TEST(SigninDirectory, AnExistingOneOfOursIsMadePrivate) {
    TempDir tmp;
    const std::string dir = tmp.file("signin");
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    auto lock = acquire_device_lock(dir, std::chrono::seconds(0));
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(mode_of(dir), 0700u);
}

// Every use of a refused directory fails with Io and leaves nothing in it.
void expect_refused(const std::string& dir, const std::string& real_dir, const char* why) {
    SCOPED_TRACE(dir);
    auto lock = acquire_device_lock(dir, std::chrono::seconds(0));
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
    EXPECT_NE(lock.error().text.find(why), std::string::npos) << lock.error().text;
    const std::string named =
        dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
    EXPECT_NE(lock.error().text.find(named), std::string::npos) << lock.error().text;
    EXPECT_FALSE(write_signed_out_marker(dir));
    EXPECT_FALSE(fs::exists(real_dir + "/device.lock"));
    EXPECT_FALSE(fs::exists(real_dir + "/signed-out-at"));
}

TEST(SigninDirectory, ASymbolicLinkIsRefused) {
    TempDir tmp;
    const std::string real = tmp.file("real");
    const std::string link = tmp.file("signin");
    ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    expect_refused(link, real, "symbolic link");
    expect_refused(link + "/", real, "symbolic link");
    EXPECT_EQ(mode_of(real), 0755u);

    // A marker behind the link is never read either.
    std::ofstream(real + "/signed-out-at") << "77\n";
    EXPECT_EQ(read_signed_out_at(link), 0);
    EXPECT_EQ(read_signed_out_at(real), 77);
}

TEST(SigninDirectory, OneOfAnotherUserIsRefused) {
    TempDir tmp;
    std::string dir = "/";
    if (::geteuid() == 0) {
        dir = tmp.file("theirs");
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    }
    const mode_t before = mode_of(dir);
    expect_refused(dir, dir, "belongs to another user");
    EXPECT_EQ(mode_of(dir), before);
}

TEST(SigninDirectory, ACreationFailureIsIoAndLeavesNoLock) {
    TempDir tmp;
    std::ofstream(tmp.file("file")) << "x";
    auto lock = acquire_device_lock(tmp.file("file/signin"), std::chrono::seconds(0));
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
    EXPECT_FALSE(lock.error().text.empty());
}

}  // namespace
}  // namespace telvo::signin
