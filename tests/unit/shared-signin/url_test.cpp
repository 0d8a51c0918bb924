#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shared-signin/src/net/white_space.h"
#include "shared-signin/src/url/handoff_url.h"
#include "shared-signin/src/url/next_path.h"
#include "shared-signin/src/url/percent_encode.h"
#include "support/address_pieces.h"
#include "support/whatwg_oracle.h"

namespace telvo::signin {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(SigninPercentEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"azAZ09-._~", "azAZ09-._~"},
        {" ", "%20"},
        {"a/b?c=d&e#f", "a%2Fb%3Fc%3Dd%26e%23f"},
        {"+%", "%2B%25"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
        {"\xFF\x7F", "%FF%7F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_encode_component(c.input), c.expected) << c.input;
    }
}

TEST(SigninNextPathOnly, KeepsOnlyASameSitePath) {
    const std::vector<TextCase> cases = {
        {"https://panel.telvo.example/app/home?standalone=1&sv=2#top",
         "/app/home?standalone=1&sv=2#top"},
        {"https://panel.telvo.example", "/"},
        {"https://panel.telvo.example/", "/"},
        {"https://h?x=1", "/?x=1"},
        {"https://h#frag", "/#frag"},
        {"panel.telvo.example", "/"},
        {"javascript:alert(1)", "/"},
        {"", "/"},
        {"   ", "/"},
        {"/", "/"},
        {"  /a/b \n", "/a/b"},
        {"\xC2\xA0/a\xE3\x80\x80", "/a"},
        {"?q=1", "/?q=1"},
        {"#f", "/#f"},
        {"////a", "/a"},
        {"//evil.example/x", "/evil.example/x"},
        {"https://panel.telvo.example//evil.example/x", "/evil.example/x"},
        {"a://b://c/d", "/c/d"},
        {"HTTPS://H/P", "/P"},
        // Read as a browser reads them: no host can slip in.
        {"/\\evil.example/x", "/evil.example/x"},
        {"/\t/evil.example/x", "/evil.example/x"},
        {"\\\\evil.example", "/"},
        {"\\\\evil.example/x", "/x"},
        {"https://panel.telvo.example/\\\\evil.example", "/evil.example"},
        {"https:/\t/panel.telvo.example/a\nb", "/ab"},
        {"/%09/evil", "/%09/evil"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_path_only(c.input), c.expected) << c.input;
    }
}

// The browser resolves the next path against the panel page: it must stay on the panel host.
TEST(SigninNextPathOnly, NeverLeadsOffTheSiteAsABrowserReadsIt) {
    const std::string panel = "https://panel.telvo.example";
    std::vector<std::string> texts = {
        "/\\evil.example/x",
        "\\\\evil.example",
        "\\\\evil.example/x",
        "\\/evil.example/x",
        "/\\/evil.example",
        "///\\evil.example",
        "/\t/evil.example/x",
        "/\n/evil.example/x",
        "/\r\n/evil.example/x",
        "\t//evil.example/x",
        "/\t\\evil.example/x",
        "/%09/evil",
        "/%2F/evil",
        "/%5C/evil",
        "/./\\evil",
        "/ /evil",
        "https://panel.telvo.example/\\evil.example/x",
        "https://panel.telvo.example/\t/evil.example",
        "https://panel.telvo.example\\@evil.example/x",
        "https://evil.example\\@panel.telvo.example/x",
        "https:evil.example/x",
        "https:/\\evil.example/x",
        "?x=//evil.example",
        "#//evil.example",
    };
    auto tricky = testsupport::tricky_addresses("panel.telvo.example", "evil.example");
    texts.insert(texts.end(), tricky.begin(), tricky.end());
    std::mt19937_64 rng(testsupport::address_seed());
    for (int i = 0; i < 20000; ++i) {
        texts.push_back(
            testsupport::random_tricky_address(rng, "panel.telvo.example", "evil.example"));
    }
    std::vector<std::string> paths;
    for (const auto& t : texts) paths.push_back(next_path_only(t));
    auto resolved = testsupport::whatwg_read(paths, panel);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(paths[i].starts_with('/')) << texts[i];
        EXPECT_TRUE(resolved[i] && resolved[i]->host == "panel.telvo.example")
            << texts[i] << " gave " << paths[i] << ", read as "
            << (resolved[i] ? resolved[i]->href : "nothing")
            << "; replay with TELVO_ADDRESS_SEED=" << testsupport::address_seed();
    }
}

TEST(SigninHandoffUrl, EncodesTicketAndNext) {
    EXPECT_EQ(session_handoff_url("https://api.telvo.example", "t k/+=1", "/app?standalone=1&sv=2"),
              "https://api.telvo.example/api/sso/session?ticket=t%20k%2F%2B%3D1"
              "&next=%2Fapp%3Fstandalone%3D1%26sv%3D2");
}

TEST(SigninTrimWhiteSpace, DropsUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::vector<TextCase> cases = {
        {" \t\n\v\f\rx y\r\n", "x y"},
        {"\xC2\x85\xC2\xA0x\xE2\x80\xA8\xE2\x80\x89\xE2\x81\x9F", "x"},
        {"\xE1\x9A\x80\xE3\x80\x80", ""},
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},  // zero width space is not white space
        {"a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(trim_white_space(c.input)), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace telvo::signin
