#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>

#include "shared-signin/src/net/signout_marker.h"
#include "support/temp_dir.h"

namespace telvo::signin {
namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

class SigninMarker : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::mkdir(m_dir.c_str(), 0700), 0); }
    TempDir m_tmp;
    const std::string m_dir = m_tmp.file("signin");
    const std::string m_marker = m_dir + "/signed-out-at";
};

TEST_F(SigninMarker, ReadsATrimmedSignedNumberAndZeroForAnythingElse) {
    struct Case {
        std::string content;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {" -5 \n", -5},
        {"1700000000123\n", 1700000000123},
        {"+7", 7},
        {"\xC2\xA0"
         "42\xE3\x80\x80",
         42},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"abc", 0},
        {"", 0},
        {" \n", 0},
        {"+-7", 0},
        {"--7", 0},
        {"+", 0},
        {"12 3", 0},
        {"0x10", 0},
        {"1.5", 0},
        {"9223372036854775808", 0},
        {"\xff"
         "1",
         0},
        {std::string("1\0", 2), 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file(m_marker, c.content));
        EXPECT_EQ(read_signed_out_at(m_dir), c.expected) << c.content;
    }
}

TEST_F(SigninMarker, AMissingMarkerOrDirectoryReadsZero) {
    EXPECT_EQ(read_signed_out_at(m_dir), 0);
    EXPECT_EQ(read_signed_out_at(m_tmp.file("nowhere")), 0);
}

TEST_F(SigninMarker, WritingAfterZeroGivesAtLeastOneAndStampsAlwaysRise) {
    ASSERT_TRUE(write_file(m_marker, "0\n"));
    auto first = write_signed_out_marker(m_dir);
    ASSERT_TRUE(first);
    EXPECT_GE(*first, 1);
    EXPECT_EQ(read_signed_out_at(m_dir), *first);
    EXPECT_EQ(read_file(m_marker), std::to_string(*first) + "\n");

    std::int64_t last = *first;
    for (int i = 0; i < 20; ++i) {
        auto next = write_signed_out_marker(m_dir);
        ASSERT_TRUE(next);
        EXPECT_GT(*next, last);
        last = *next;
    }
}

TEST_F(SigninMarker, AMarkerAheadOfTheClockStillRises) {
    const std::int64_t ahead = now_millis() + 86'400'000;
    ASSERT_TRUE(write_file(m_marker, std::to_string(ahead) + "\n"));
    EXPECT_EQ(write_signed_out_marker(m_dir), ahead + 1);
    EXPECT_EQ(read_signed_out_at(m_dir), ahead + 1);
}

TEST_F(SigninMarker, TheLargestStampDoesNotOverflow) {
    const auto top = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE(write_file(m_marker, std::to_string(top)));
    EXPECT_EQ(write_signed_out_marker(m_dir), top);
    EXPECT_EQ(read_signed_out_at(m_dir), top);
}

TEST_F(SigninMarker, WritingCreatesAMissingPrivateDirectory) {
    const std::string fresh = m_tmp.file("fresh/signin");
    auto stamp = write_signed_out_marker(fresh);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(read_signed_out_at(fresh), *stamp);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SigninMarker, AMarkerThatIsASymbolicLinkIsNeitherReadNorWritten) {
    const std::string outside = m_tmp.file("outside");
    ASSERT_TRUE(write_file(outside, "99\n"));
    ASSERT_EQ(::symlink(outside.c_str(), m_marker.c_str()), 0);
    EXPECT_EQ(read_signed_out_at(m_dir), 0);
    EXPECT_FALSE(write_signed_out_marker(m_dir));
    EXPECT_EQ(read_file(outside), "99\n");
}

TEST(SigninNowMillis, FollowsTheWallClock) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::int64_t now = now_millis();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace telvo::signin
