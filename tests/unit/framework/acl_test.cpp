#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "framework/acl.h"
#include "support/address_pieces.h"
#include "support/whatwg_oracle.h"

namespace {

using trellis::GlobPattern;
using trellis::UrlPattern;

TEST(ConfigGlobPattern, MatchesWholeLabelCaseSensitively) {
    struct Case {
        std::string pattern;
        std::string label;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "xmain", false},
        {"main", "", false},
        {"telvo-battle-*", "telvo-battle-", true},
        {"telvo-battle-*", "telvo-battle-x", true},
        {"telvo-battle-*", "telvo-battle-x-y-z", true},
        {"telvo-battle-*", "telvo-battle", false},
        {"telvo-battle-*", "Telvo-battle-x", false},
        {"private-*", "private-", true},
        {"private-*", "private", false},
        {"private-*", "a-private-", false},
        {"*", "", true},
        {"*", "anything", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyycd", false},
        {"a*b*c", "acb", false},
        {"*-x", "a-x-x", true},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"?", "\xc3\xa4", true},  // one character of two bytes
        {"a?c", "abc", true},
        {"a?c", "ac", false},
    };
    for (const Case& c : cases) {
        auto g = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(g.ok()) << c.pattern;
        EXPECT_EQ(g->matches(c.label), c.matches) << c.pattern << " vs \"" << c.label << "\"";
        EXPECT_EQ(g->text(), c.pattern);
    }
}

TEST(ConfigUrlPattern, CompilesSchemeAndHostOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"https://panel.telvo.example", true},
        {"https://panel.telvo.example/", true},
        {"https://127.0.0.1:8443", true},
        {"https://*.telvo.example", true},
        {"https://[::1]:9443", true},
        {"https://panel.telvo.example/app", false},
        {"https://panel.telvo.example?x=1", false},
        {"https://panel.telvo.example#top", false},
        {"https://user@panel.telvo.example", false},
        {"https://a.*.telvo.example", false},
        {"https://*telvo.example", false},
        {"https://*.", false},
        {"https://", false},
        {"panel.telvo.example", false},
        {"https://panel.telvo.example:99999", false},
        {"https://pa nel.telvo.example", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto p = UrlPattern::compile(c.text);
        EXPECT_EQ(p.ok(), c.ok) << c.text << (p.ok() ? "" : ": " + p.error());
        if (p.ok()) {
            EXPECT_EQ(p->text(), c.text);
        } else {
            EXPECT_NE(p.error().find(c.text), std::string::npos) << p.error();
        }
    }
}

TEST(ConfigUrlPattern, MatchesOriginOfPageAddress) {
    struct Case {
        std::string pattern;
        std::string url;
        bool matches;
    };
    const std::vector<Case> cases = {
        // Any path, query and fragment under the scheme and host.
        {"https://panel.telvo.example", "https://panel.telvo.example", true},
        {"https://panel.telvo.example", "https://panel.telvo.example/", true},
        {"https://panel.telvo.example", "https://panel.telvo.example/app/x?a=1&b#frag", true},
        {"https://panel.telvo.example", "https://panel.telvo.example:443/x", true},
        {"https://panel.telvo.example", "HTTPS://Panel.TELVO.example/x", true},
        {"https://Panel.Telvo.Example", "https://panel.telvo.example/", true},
        // Scheme, port and host must agree.
        {"https://panel.telvo.example", "http://panel.telvo.example/", false},
        {"https://panel.telvo.example", "wss://panel.telvo.example/", false},
        {"https://panel.telvo.example", "https://panel.telvo.example:8443/", false},
        {"https://panel.telvo.example:8443", "https://panel.telvo.example:8443/x", true},
        {"https://panel.telvo.example:8443", "https://panel.telvo.example/x", false},
        {"https://panel.telvo.example:443", "https://panel.telvo.example/x", true},
        {"https://panel.telvo.example", "https://panel.telvo.example.evil.example/", false},
        {"https://panel.telvo.example", "https://xpanel.telvo.example/", false},
        {"https://panel.telvo.example", "https://panel.telvo.example./", false},
        // Wildcard first label: one or more characters, then the dot.
        {"https://*.telvo.example", "https://a.telvo.example/", true},
        {"https://*.telvo.example", "https://a.b.c.telvo.example/p", true},
        {"https://*.telvo.example", "https://telvo.example/", false},
        {"https://*.telvo.example", "https://.telvo.example/", false},
        {"https://*.telvo.example", "https://eviltelvo.example/", false},
        {"https://*.telvo.example", "https://a.telvo.example.evil/", false},
        {"https://*.telvo.example", "https://a.telvo.example:444/", false},
        // Loopback hosts of the tests are distinct hosts.
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443/", true},
        {"https://127.0.0.1:8443", "https://127.0.0.2:8443/", false},
        {"https://127.0.0.1:8443", "https://localhost:8443/", false},
        {"https://[::1]:9443", "https://[::1]:9443/x", true},
        // Addresses a browser would not load there.
        {"https://*.telvo.example", "https://a b.telvo.example/", false},
        {"https://*.telvo.example", "https://a<b.telvo.example/", false},
        {"https://panel.telvo.example", "", false},
        {"https://panel.telvo.example", "not an address", false},
        {"https://panel.telvo.example", "https:///x", false},
        // Not the engine's own serialization of an address, whose host the reader cannot vouch
        // for: an encoded or non-ASCII host, punycode, a backslash, user information twice.
        {"https://panel.telvo.example", "https://pan%65l.telvo.example/", false},
        {"https://*.telvo.example", "https://\xc3\xa4.telvo.example/", false},
        {"https://*.telvo.example", "https://xn--4ca.telvo.example/", false},
        {"https://panel.telvo.example", "https://evil.example\\@panel.telvo.example/", false},
        {"https://panel.telvo.example", "https://a@b@panel.telvo.example/", false},
        {"https://panel.telvo.example", "https://u:p@panel.telvo.example/", true},
        {"https://panel.telvo.example", std::string("https://panel.telvo.example\0.evil/", 34),
         false},
    };
    for (const Case& c : cases) {
        auto p = UrlPattern::compile(c.pattern);
        ASSERT_TRUE(p.ok()) << p.error();
        EXPECT_EQ(p->matches(c.url), c.matches) << c.pattern << " vs " << c.url;
    }
}

// A page's address comes from the engine, in its own serialization: the grant is decided on the
// engine's host and port of that address.
TEST(ConfigUrlPattern, MatchesTheEnginesOwnReadingOfThePageAddress) {
    std::mt19937_64 rng(testsupport::address_seed());
    auto texts = testsupport::tricky_addresses("a.telvo.example", "panel.telvo.example");
    auto more = testsupport::tricky_addresses("panel.telvo.example", "evil.example");
    texts.insert(texts.end(), more.begin(), more.end());
    for (int i = 0; i < 20000; ++i) {
        texts.push_back(
            testsupport::random_tricky_address(rng, "panel.telvo.example", "evil.telvo.example"));
    }
    auto panel = UrlPattern::compile("https://panel.telvo.example");
    auto subdomains = UrlPattern::compile("https://*.telvo.example");
    ASSERT_TRUE(panel.ok() && subdomains.ok());
    std::size_t matched = 0;
    for (const auto& r : testsupport::whatwg_read(texts)) {
        if (!r) continue;
        const bool https = r->protocol == "https:" && r->port.empty();
        const std::string& h = r->hostname;
        const std::string domain = ".telvo.example";
        // Punycode and empty labels are left to the engine: the shell's reader refuses them.
        const bool subdomain = h.size() > domain.size() && h.ends_with(domain) &&
                               h.find("xn--") == std::string::npos &&
                               h.find("..") == std::string::npos && !h.starts_with('.');
        EXPECT_EQ(panel->matches(r->href), https && h == "panel.telvo.example") << r->href;
        EXPECT_EQ(subdomains->matches(r->href), https && subdomain) << r->href;
        matched += panel->matches(r->href);
    }
    EXPECT_GT(matched, 0u);
}

TEST(ConfigUrlPattern, LongAddressIsParsedWhole) {
    auto p = UrlPattern::compile("https://panel.telvo.example");
    ASSERT_TRUE(p.ok());
    const std::string tail(4000, 'a');
    EXPECT_TRUE(p->matches("https://panel.telvo.example/" + tail));
    EXPECT_FALSE(p->matches("https://evil.example/" + tail));
}

TEST(ConfigLocalPage, OnlyTheLocalProtocolOrigin) {
    struct Case {
        std::string url;
        bool local;
    };
    const std::vector<Case> cases = {
        {"shell://localhost/index.html", true},
        {"shell://localhost/", true},
        {"shell://localhost", true},
        {"shell://localhost?x", true},
        {"shell://localhost.evil.example/index.html", false},
        {"shell://localhost:8080/index.html", false},
        {"shell://other/index.html", false},
        {"https://localhost/index.html", false},
        {"http://shell://localhost/", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(trellis::is_local_page(c.url), c.local) << c.url;
}

TEST(ConfigAclRefusal, NamesTheCommand) {
    EXPECT_EQ(trellis::acl_refusal("plugin:window|close"),
              "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(trellis::acl_refusal("tts_speak"), "Command tts_speak not allowed by ACL");
}

}  // namespace
