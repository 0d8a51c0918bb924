#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/context.h"

namespace {

using trellis::SemVer;

TEST(ConfigSemVer, ParsesValidVersions) {
    struct Case {
        std::string text;
        std::uint64_t major, minor, patch;
        std::vector<std::string> pre, build;
    };
    const std::vector<Case> cases = {
        {"1.2.0", 1, 2, 0, {}, {}},
        {"0.0.0", 0, 0, 0, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
        {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0a.01a", 1, 0, 0, {"0a", "01a"}, {}},
        {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
        {"1.0.0+001.exp-sha", 1, 0, 0, {}, {"001", "exp-sha"}},
        {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
        {"1.0.0+build-1-2", 1, 0, 0, {}, {"build-1-2"}},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        auto v = SemVer::parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

TEST(ConfigSemVer, RefusesInvalidVersions) {
    const std::vector<std::string> bad = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-a..b",
        "1.2.3-01",
        "1.2.3-a.01",
        "1.2.3-a_b",
        "1.2.3+a+b",
        "1.2.3+a..b",
        "1..3",
        "-1.2.3",
        "1.2.-3",
        "a.b.c",
        "1.2.3-\xc3\xa4",
        "18446744073709551616.0.0",
    };
    for (const std::string& text : bad) {
        auto v = SemVer::parse(text);
        EXPECT_FALSE(v.ok()) << "\"" << text << "\" parsed";
        if (!v.ok()) {
            EXPECT_NE(v.error().find(text), std::string::npos) << v.error();
        }
    }
}

}  // namespace
