#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "download_test_support.h"
#include "framework/glib_ptr.h"
#include "src/download_slot/base64.h"
#include "src/download_slot/download_slot.h"
#include "src/download_slot/installer_name.h"

namespace {

using telvo::decode_base64;
using telvo::sanitize_installer_name;

// Expected: the cleaned text, or the error text when `ok` is false.
struct TextCase {
    std::string input;
    bool ok;
    std::string expected;
};

TEST(SanitizeInstallerName, Table) {
    const std::string a125(125, 'a');
    const std::vector<TextCase> cases = {
        {"C:\\Users\\x\\Setup 1.2.EXE", true, "Setup1.2.EXE"},
        {"../x.deb", true, "x.deb"},
        {"a/b\\c.deb", true, "c.deb"},
        {"..exe", false, "unsupported installer kind"},
        {a125 + ".deb", false, "bad installer name"},              // 129 accepted characters
        {a125.substr(1) + ".deb", true, a125.substr(1) + ".deb"},  // 128
        {"." + a125.substr(1) + ".deb..", true, a125.substr(1) + ".deb"},  // dots trimmed first
        {"tool.tar.gz", false, "unsupported installer kind"},
        {"downloads/", false, "bad installer name"},
        {"...", false, "bad installer name"},
        {"", false, "bad installer name"},
        {"\xc3\x9cn\xc3\xaf app%20.AppImage", true, "napp20.AppImage"},
        {".hidden.msi.", true, "hidden.msi"},
        {"Player.appimage", true, "Player.appimage"},
        {"setup.exe ", true, "setup.exe"},
        {"setup.exe.txt", false, "unsupported installer kind"},
        {"my_app-2.DEB", true, "my_app-2.DEB"},
    };
    for (const auto& c : cases) {
        auto r = sanitize_installer_name(c.input);
        ASSERT_EQ(r.ok(), c.ok) << c.input;
        EXPECT_EQ(r.ok() ? *r : r.error(), c.expected) << c.input;
    }
}

TEST(DecodeBase64, Table) {
    const std::vector<TextCase> cases = {
        {"QUJD", true, "ABC"},
        {"QU JD\n", true, "ABC"},
        {"\tQ\rU J\nD ", true, "ABC"},
        {"QUI=", true, "AB"},
        {"QUI=*!\v anything", true, "AB"},
        {"QUI==", true, "AB"},
        {"QUI", true, "AB"},
        {"Q", true, ""},
        {"", true, ""},
        {"=*", true, ""},
        {"QUJDRA", true, "ABCD"},  // leftover bits dropped
        {"QUJDRE", true, "ABCD"},
        {"////", true, "\xff\xff\xff"},
        {"+/+/", true, "\xfb\xff\xbf"},
        {"*", false, "bad base64"},
        {"QU*D", false, "bad base64"},
        {"QUJD*", false, "bad base64"},
        {"QUJ\vD", false, "bad base64"},
        {"QUJD\f", false, "bad base64"},
        {"QUJD-_", false, "bad base64"},
        {std::string("QU\0D", 4), false, "bad base64"},
        {"QUJD\xc3\xa9", false, "bad base64"},
    };
    for (const auto& c : cases) {
        auto r = decode_base64(c.input);
        ASSERT_EQ(r.ok(), c.ok) << c.input;
        EXPECT_EQ(r.ok() ? *r : r.error(), c.expected) << c.input;
    }
}

std::string glib_decode(const std::string& text) {
    gsize len = 0;
    trellis::GCharPtr bytes(reinterpret_cast<char*>(g_base64_decode(text.c_str(), &len)));
    return std::string(bytes.get(), len);
}

// Blanks at random places, so groups of four straddle them at every offset.
std::string with_blanks(const std::string& text, std::mt19937& rng) {
    static const char blanks[] = {' ', '\t', '\n', '\r'};
    std::string out;
    for (char c : text) {
        if (rng() % 5 == 0) out.push_back(blanks[rng() % 4]);
        out.push_back(c);
    }
    return out;
}

TEST(DecodeBase64, AgreesWithGLibOnRandomValidText) {
    std::mt19937 rng(20240611);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 70; ++n) sizes.push_back(n);
    sizes.push_back(2 * 1024 * 1024 + 1);
    for (std::size_t n : sizes) {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        const std::string text = downloads_test::encode_base64(bytes);

        auto plain = decode_base64(text);
        ASSERT_TRUE(plain.ok()) << n;
        ASSERT_EQ(*plain, bytes) << n;
        ASSERT_EQ(*plain, glib_decode(text)) << n;

        const std::string blanked = with_blanks(text, rng);
        auto spaced = decode_base64(blanked);
        ASSERT_TRUE(spaced.ok()) << n;
        ASSERT_EQ(*spaced, bytes) << n;

        std::string unpadded = text.substr(0, text.find('='));
        auto bare = decode_base64(unpadded);
        ASSERT_TRUE(bare.ok()) << n;
        ASSERT_EQ(*bare, bytes) << n;
    }
}

TEST(ProgressPercent, Table) {
    struct Case {
        std::uint64_t written, total;
        std::int32_t percent;
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::vector<Case> cases = {
        {0, 0, -1},      {5, 0, -1},      {0, 10, 0},      {1, 200, 1},   {3, 200, 2},
        {1, 2000, 0},    {1, 8, 13},      {3, 8, 38},      {1, 3, 33},    {2, 3, 67},
        {199, 200, 100}, {200, 200, 100}, {250, 200, 100}, {max, 1, 100}, {1, max, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(telvo::progress_percent(c.written, c.total), c.percent)
            << c.written << "/" << c.total;
}

TEST(UpdateProgressJson, IsCompactWithKeysInOrder) {
    EXPECT_EQ(telvo::update_progress_json(5, 10, 50), R"({"received":5,"total":10,"percent":50})");
    EXPECT_EQ(telvo::update_progress_json(7, 0, -1), R"({"received":7,"total":0,"percent":-1})");
    EXPECT_EQ(telvo::update_progress_json(18446744073709551615u, 1, 100),
              R"({"received":18446744073709551615,"total":1,"percent":100})");
}

TEST(PathText, ReplacesInvalidUtf8) {
    EXPECT_EQ(telvo::path_text("/tmp/\xd8\xaa\xd9\x84/x.deb"), "/tmp/\xd8\xaa\xd9\x84/x.deb");
    EXPECT_EQ(telvo::path_text("/tmp/\xff/x.deb"), "/tmp/\xef\xbf\xbd/x.deb");
}

}  // namespace
