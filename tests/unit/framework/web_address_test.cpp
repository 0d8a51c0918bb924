// The shell's one address reader against the engine's reading (Node's URL follows the same
// WHATWG URL Standard as WebKit): every address it accepts has the engine's host and port, and
// what it hands on reads back the same.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/url.h"
#include "support/address_pieces.h"
#include "support/whatwg_oracle.h"

namespace {

using testsupport::WhatwgReading;

std::optional<trellis::WebAddress> shell_reading(const std::string& text) {
    return trellis::read_web_address(text);
}

std::string shown(const std::string& text) {
    std::ostringstream out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            static const char* hex = "0123456789abcdef";
            out << "\\x" << hex[c >> 4] << hex[c & 15];
        } else {
            out << c;
        }
    }
    return out.str();
}

int engine_port(const WhatwgReading& r) {
    return r.port.empty() ? -1 : std::stoi(r.port);
}

// Empty when the shell refuses `text` or reads the host, port and scheme the engine reads, and
// hands on a text that the engine reads the same; else what differs.
std::vector<std::string> disagreements(const std::vector<std::string>& texts,
                                       std::size_t* accepted = nullptr) {
    std::vector<std::optional<trellis::WebAddress>> seen;
    std::vector<std::string> handed_on;
    for (const auto& t : texts) {
        seen.push_back(shell_reading(t));
        if (seen.back()) handed_on.push_back(seen.back()->text);
    }
    if (accepted) *accepted = handed_on.size();
    auto engine = testsupport::whatwg_read(texts);
    auto engine_again = testsupport::whatwg_read(handed_on);

    std::vector<std::string> out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!seen[i]) continue;
        const trellis::WebAddress& s = *seen[i];
        const auto& again = engine_again[next++];
        std::string why;
        if (!engine[i]) {
            why = "the engine refuses it";
        } else if (s.host != engine[i]->hostname || s.port != engine_port(*engine[i]) ||
                   s.scheme + ":" != engine[i]->protocol) {
            why = "engine reads " + engine[i]->protocol + "//" + engine[i]->host;
        } else if (!again || again->host != engine[i]->host ||
                   again->protocol != engine[i]->protocol) {
            why = "handed on as " + shown(s.text) + ", which the engine reads otherwise";
        }
        if (!why.empty()) {
            out.push_back(shown(texts[i]) + ": shell reads " + s.scheme + "://" + s.host + ":" +
                          std::to_string(s.port) + ", " + why);
        }
    }
    return out;
}

TEST(WebAddress, AcceptsCanonicalFormsAndHandsThemOnNormalised) {
    struct Case {
        std::string in;
        std::optional<std::string> text;  // none: refused
        std::string host;
        int port;
    };
    const std::vector<Case> cases = {
        {"HTTPS://Panel.Example:443", "https://panel.example/", "panel.example", -1},
        {"https://panel.example:8443/app?x=1#f", "https://panel.example:8443/app?x=1#f",
         "panel.example", 8443},
        {"hTtP://Panel.Example:80?q", "http://panel.example/?q", "panel.example", -1},
        {"http://panel.example:443/", "http://panel.example:443/", "panel.example", 443},
        {"https://u:p%40@panel.example/x", "https://u:p%40@panel.example/x", "panel.example", -1},
        {"https://[::1]:9/", "https://[::1]:9/", "[::1]", 9},
        {"https://[2001:DB8::1]/", "https://[2001:db8::1]/", "[2001:db8::1]", -1},
        {"http://127.0.0.1", "http://127.0.0.1/", "127.0.0.1", -1},
        {"https://a_b-c.example/p\xC3\xA4th", "https://a_b-c.example/p\xC3\xA4th", "a_b-c.example",
         -1},
        {"https://b\xC3\xBC"
         "cher.example/",
         std::nullopt, "", 0},
        {"https://xn--bcher-kva.example/", std::nullopt, "", 0},
        {"https://evil.example\\@panel.example/", std::nullopt, "", 0},
        {"https://a@b@panel.example/", std::nullopt, "", 0},
        {"https://@panel.example/", std::nullopt, "", 0},
        {"https://panel.example:0443/", std::nullopt, "", 0},
        {"https://panel.example:/", std::nullopt, "", 0},
        {"https://127.1/", std::nullopt, "", 0},
        {"https://[0::1]/", std::nullopt, "", 0},
        {"https:panel.example", std::nullopt, "", 0},
        {"https:///panel.example", std::nullopt, "", 0},
        {" https://panel.example/", std::nullopt, "", 0},
        {"https://panel.example/\t", std::nullopt, "", 0},
        {"shell://localhost/index.html", std::nullopt, "", 0},
        {"wss://panel.example/", std::nullopt, "", 0},
        {"/relative/path", std::nullopt, "", 0},
        {"not a url", std::nullopt, "", 0},
        {"https://bad^host/", std::nullopt, "", 0},
    };
    for (const auto& c : cases) {
        auto a = trellis::read_web_address(c.in);
        ASSERT_EQ(a.has_value(), c.text.has_value()) << shown(c.in);
        if (!a) continue;
        EXPECT_EQ(a->text, *c.text) << c.in;
        EXPECT_EQ(a->host, c.host) << c.in;
        EXPECT_EQ(a->port, c.port) << c.in;
        EXPECT_EQ(trellis::read_web_address(a->text)->text, a->text) << c.in;
    }
}

TEST(WebAddress, TellsARefusedAddressFromATextThatIsNoAddress) {
    for (const char* address : {"https://evil.example\\@panel.example/", "https:panel.example",
                                "file:///etc/passwd", "javascript:alert(1)", "http://x/"}) {
        EXPECT_TRUE(trellis::is_absolute_url(address)) << shown(address);
    }
    for (const char* text : {"", "::", "not an address", "/app/x", "https://a b/", "https://a\tb/",
                             "https://bad^host/"}) {
        EXPECT_FALSE(trellis::is_absolute_url(text)) << text;
    }
}

TEST(WebAddress, TrickyAddressesAreRefusedOrReadAsTheEngineReadsThem) {
    std::vector<std::string> texts;
    for (const auto& [want, evil] :
         std::vector<std::pair<std::string, std::string>>{{"panel.telvo.example", "evil.example"},
                                                          {"127.0.0.1:8443", "127.0.0.2:8443"},
                                                          {"[::1]:9", "[::2]:9"}}) {
        auto more = testsupport::tricky_addresses(want, evil);
        texts.insert(texts.end(), more.begin(), more.end());
    }
    for (const auto& d : disagreements(texts)) ADD_FAILURE() << d;
}

TEST(WebAddress, RandomAddressesAreRefusedOrReadAsTheEngineReadsThem) {
    const std::uint64_t seed = testsupport::address_seed();
    std::mt19937_64 rng(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < 50000; ++i) {
        texts.push_back(
            i % 2 ? testsupport::random_tricky_address(rng, "panel.telvo.example", "evil.example")
                  : testsupport::random_tricky_address(rng, "127.0.0.1:8443", "127.0.0.2:8443"));
    }
    std::size_t accepted = 0;
    auto found = disagreements(texts, &accepted);
    // The pieces must still give many addresses that are accepted, or the run shows nothing.
    EXPECT_GT(accepted, texts.size() / 20) << "seed " << seed;
    for (std::size_t i = 0; i < found.size() && i < 50; ++i) ADD_FAILURE() << found[i];
    EXPECT_TRUE(found.empty()) << found.size()
                               << " disagreements; replay with TELVO_ADDRESS_SEED=" << seed;
}

// The engine's own serialization of an address (what it reports as a page's address) is in
// canonical form, so the reader accepts it whenever its host is one the reader knows: a domain
// of letters, digits, "-" and "_" without punycode, or an IP address.
bool plain_host(const std::string& host) {
    if (host.starts_with('[')) return true;
    if (host.empty() || host.find("xn--") != std::string::npos) return false;
    for (char c : host) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.')) {
            return false;
        }
    }
    return host.find("..") == std::string::npos && !host.starts_with('.') && !host.ends_with('.');
}

TEST(WebAddress, EngineSerializationsAreAcceptedAsTheyAre) {
    std::mt19937_64 rng(testsupport::address_seed());
    auto texts = testsupport::tricky_addresses("panel.telvo.example", "evil.example");
    for (int i = 0; i < 20000; ++i) {
        texts.push_back(
            testsupport::random_tricky_address(rng, "panel.telvo.example", "evil.example"));
    }
    auto engine = testsupport::whatwg_read(texts);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& r = engine[i];
        if (!r || (r->protocol != "https:" && r->protocol != "http:")) continue;
        if (!plain_host(r->hostname)) continue;
        ++checked;
        auto a = trellis::read_web_address(r->href);
        ASSERT_TRUE(a) << r->href << " from " << shown(texts[i]);
        EXPECT_EQ(a->text, r->href);
        EXPECT_EQ(a->host, r->hostname) << r->href;
        EXPECT_EQ(a->port, engine_port(*r)) << r->href;
    }
    EXPECT_GT(checked, texts.size() / 10);
}

}  // namespace
