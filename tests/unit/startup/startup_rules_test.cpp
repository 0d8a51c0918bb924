#include <gtest/gtest.h>

#include <random>

#include "config/settings.h"
#include "src/startup/desktop_bridge.h"
#include "src/startup/startup_rules.h"
#include "support/address_pieces.h"
#include "support/whatwg_oracle.h"

namespace {

using std::nullopt;
using telvo::LocaleEnv;

TEST(WindowTitle, LocaleTable) {
    struct Case {
        LocaleEnv env;
        bool persian;
    };
    const std::vector<Case> cases = {
        {{nullopt, nullopt, "fa_IR.UTF-8", nullopt}, true},
        {{"C.UTF-8", nullopt, nullopt, "fa"}, false},
        {{nullopt, nullopt, "en_US.UTF-8", "fa:en"}, true},
        {{nullopt, nullopt, "fa_IR", ":en"}, false},
        {{nullopt, nullopt, nullopt, "fa"}, false},
        {{nullopt, nullopt, "PES", nullopt}, true},
        {{"", "", "fa_IR.UTF-8", nullopt}, true},  // empty values are skipped
        {{nullopt, "POSIX", "fa_IR.UTF-8", nullopt}, false},
        {{nullopt, nullopt, "C", "fa"}, false},
        {{nullopt, nullopt, "en_US", "::fa"}, true},
        {{nullopt, nullopt, "en_US", ":::"}, false},  // no entry: the locale is the language
        {{nullopt, nullopt, "prs_AF", nullopt}, true},
        {{nullopt, nullopt, "fas@x", nullopt}, true},
        {{nullopt, nullopt, "fan", nullopt}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(telvo::window_title(c.env),
                  c.persian ? telvo::persian_title : telvo::english_title)
            << c.env.lc_all.value_or("-") << " " << c.env.lc_messages.value_or("-") << " "
            << c.env.lang.value_or("-") << " " << c.env.language.value_or("-");
    }
    EXPECT_EQ(telvo::persian_title.size(), 23u);
}

TEST(IsPersianLocale, Tags) {
    for (const char* yes : {"fa", "FA", "fa-IR", "fa.UTF-8", "fa@latin", "per_IR", "Pes", "prs"}) {
        EXPECT_TRUE(telvo::is_persian_locale(yes)) << yes;
    }
    for (const char* no : {"", "f", "far", "en", "faIR", "-fa", "ar_IR"}) {
        EXPECT_FALSE(telvo::is_persian_locale(no)) << no;
    }
}

TEST(BootLanguage, FirstTwoByteCode) {
    struct Case {
        LocaleEnv env;
        std::string lang;
    };
    const std::vector<Case> cases = {
        {{nullopt, "C", "fa_IR.UTF-8", nullopt}, "fa"},
        {{nullopt, nullopt, "C.UTF-8", nullopt}, ""},
        {{nullopt, nullopt, "FA_IR", nullopt}, "fa"},
        {{"de-DE", nullopt, "fa_IR", nullopt}, "de"},
        {{nullopt, nullopt, nullopt, "fa"}, ""},
        {{"POSIX", "en@x", nullopt, nullopt}, "en"},
    };
    for (const auto& c : cases) EXPECT_EQ(telvo::boot_language(c.env), c.lang);
}

TEST(StartAddress, AcceptsOnlyHttpsOnThePanelHost) {
    const std::string fallback =
        "https://panel.telvo.example/app/smart-home-ha?standalone=1&sv=1.2.0.3";
    struct Case {
        std::vector<std::string> args;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"https://panel.telvo.example/app/other?x=1"}, true},
        {{"https://panel.telvo.example:8443/x"}, true},
        {{"HTTPS://PANEL.Telvo.Example/x"}, true},
        {{"https://PANEL.TELVO.EXAMPLE:443/x"}, true},
        {{"https://user@panel.telvo.example/x#frag"}, true},
        {{"http://panel.telvo.example/x"}, false},
        {{"https://other.telvo.example/x"}, false},
        {{"/app/smart-home-ha"}, false},
        {{"::not a url::"}, false},
        {{"--telvo-signout"}, false},
        {{"https://panel.telvo.example.evil/x"}, false},
        // Another host to the engine, or a host the shell cannot be sure of.
        {{"https://evil.example\\@panel.telvo.example/app/x"}, false},
        {{"https://127.0.0.2:9\\@panel.telvo.example:9/app/x"}, false},
        {{"https://evil.example\n@panel.telvo.example/"}, false},
        {{"https:panel.telvo.example/x"}, false},
        {{"https:///panel.telvo.example/x"}, false},
        {{"https://%70anel.telvo.example/x"}, false},
        {{"https://panel.telvo.example /x"}, false},
    };
    for (const auto& c : cases) {
        auto got = telvo::select_start_address(c.args, fallback);
        EXPECT_EQ(got.text, c.accepted ? c.args.front() : fallback)
            << (c.args.empty() ? "" : c.args[0]);
        ASSERT_TRUE(got.address);
        EXPECT_EQ(got.address->host, "panel.telvo.example");
    }
}

// Whatever is accepted as typed is, to the engine, an https address on the panel host.
TEST(StartAddress, AcceptsOnlyWhatTheEngineReadsOnThePanelHost) {
    const std::string fallback = "https://127.0.0.1:8443/app/smart-home-ha?standalone=1";
    std::mt19937_64 rng(testsupport::address_seed());
    auto texts = testsupport::tricky_addresses("127.0.0.1:8443", "127.0.0.2:8443");
    for (int i = 0; i < 20000; ++i) {
        texts.push_back(
            testsupport::random_tricky_address(rng, "127.0.0.1:8443", "127.0.0.2:8443"));
    }
    std::vector<std::string> kept, handed_on;
    for (const auto& t : texts) {
        auto got = telvo::select_start_address({t}, fallback);
        if (got.text == fallback) continue;
        EXPECT_EQ(got.text, t);
        kept.push_back(t);
        handed_on.push_back(got.address->text);
    }
    auto engine = testsupport::whatwg_read(kept);
    auto again = testsupport::whatwg_read(handed_on);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (const auto& r : {engine[i], again[i]}) {
            EXPECT_TRUE(r && r->protocol == "https:" && r->hostname == "127.0.0.1")
                << kept[i] << " read as " << (r ? r->href : "nothing")
                << "; replay with TELVO_ADDRESS_SEED=" << testsupport::address_seed();
        }
    }
    EXPECT_FALSE(kept.empty());
}

TEST(QuoteScriptString, EscapesWhatAScriptNeeds) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"https://h/a?b=1&c=2", "\"https://h/a?b=1&c=2\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
        {std::string("z\0y", 3), "\"z\\0y\""},
        {std::string("z\0"
                     "1",
                     3),
         "\"z\\u{0}1\""},
        {"\x1b[\x7f", "\"\\u{1b}[\\u{7f}\""},
        {"it's", "\"it's\""},
        {"خانه é", "\"خانه é\""},
        {"\xe2\x80\xa8", "\"\\u{2028}\""},
    };
    for (const auto& c : cases) EXPECT_EQ(telvo::quote_script_string(c.in), c.out) << c.in;
}

TEST(PanelInitScript, TwoGlobalsThenTheBridge) {
    std::string script = telvo::panel_init_script("https://h/\"x", "fa", "BRIDGE();");
    EXPECT_EQ(
        script,
        "window.__TV_PANEL_URL=\"https://h/\\\"x\";\nwindow.__TV_BOOT_LANG=\"fa\";\nBRIDGE();");
    EXPECT_EQ(telvo::panel_init_script("x", "", ""),
              "window.__TV_PANEL_URL=\"x\";\nwindow.__TV_BOOT_LANG=\"\";\n");
}

TEST(DesktopBridge, DomainTokenReplacedByALiteral) {
    EXPECT_EQ(telvo::bridge_with_domain("var d = __TELVO_DOMAIN__; f(__TELVO_DOMAIN__)", "a\"b"),
              "var d = \"a\\\"b\"; f(\"a\\\"b\")");
    EXPECT_EQ(telvo::desktop_bridge().find("__TELVO_DOMAIN__"), std::string::npos);
    EXPECT_NE(telvo::desktop_bridge().find("\"" + telvo::settings().domain + "\""),
              std::string::npos);
}

}  // namespace
