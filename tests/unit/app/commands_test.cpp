#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "src/app/dispatcher.h"
#include "src/app/permission_filter.h"
#include "src/speech/speech.h"
#include "src/window/window_commands.h"
#include "support/address_pieces.h"
#include "support/whatwg_oracle.h"

namespace {

TEST(Dispatcher, MatchesWholeNamesOnly) {
    const std::vector<std::string> known = {"tts_stop",
                                            "tts_speak",
                                            "tts_available",
                                            "telvo_gate_open",
                                            "telvo_gate_show",
                                            "telvo_app_ready",
                                            "telvo_window_ctl",
                                            "telvo_open_window",
                                            "telvo_open_app_window",
                                            "telvo_signin_state",
                                            "telvo_signin_mint",
                                            "telvo_signin_share",
                                            "telvo_signin_forget",
                                            "telvo_signin_forget_here",
                                            "telvo_update_begin",
                                            "telvo_update_chunk",
                                            "telvo_update_install",
                                            "telvo_brindo_begin",
                                            "telvo_brindo_chunk",
                                            "telvo_brindo_cancel",
                                            "telvo_brindo_install",
                                            "telvo_brindo_installed",
                                            "telvo_brindo_launch"};
    for (const auto& name : known) {
        const auto* entry = telvo::find_command(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->name, name);
    }
    for (const char* unknown :
         {"tts_stop ", "TTS_STOP", "tts_sto", "telvo_signin_forget_her", "feyo_devtools",
          "feyo_set_options", "feyo_private_window", "", "telvo_brindo_installed_"}) {
        EXPECT_EQ(telvo::find_command(unknown), nullptr) << unknown;
    }
}

TEST(Dispatcher, RunModesFollowTheCommandTable) {
    using telvo::RunMode;
    const std::vector<std::pair<std::string, RunMode>> modes = {
        {"tts_stop", RunMode::OnMainThread},
        {"telvo_gate_show", RunMode::OnMainThread},
        {"telvo_window_ctl", RunMode::DetachedTask},
        {"telvo_open_app_window", RunMode::OnMainThread},
        {"telvo_signin_state", RunMode::OnMainThread},
        {"telvo_signin_forget_here", RunMode::DetachedTask},
        {"telvo_update_chunk", RunMode::OnMainThread},
        {"telvo_brindo_installed", RunMode::DetachedTask},
        {"telvo_brindo_launch", RunMode::OnMainThread},
        {"telvo_update_install", RunMode::OnMainThread}};
    for (const auto& [name, mode] : modes) EXPECT_EQ(telvo::find_command(name)->mode, mode) << name;
}

TEST(Dispatcher, UnknownNameLeavesTheInvocationUnanswered) {
    trellis::Invocation inv;
    inv.command = "tts_stop ";
    EXPECT_FALSE(telvo::dispatch_command(inv));
    EXPECT_EQ(inv.command, "tts_stop ");
}

TEST(SpeakCommand, ArgumentTable) {
    struct Case {
        std::string text;
        std::optional<std::string> lang;
        float rate;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {"hi", std::nullopt, 1.0f, {"spd-say", "-r", "0", "--", "hi"}},
        {"hi", "fa-IR", 0.5f, {"spd-say", "-r", "-50", "-l", "fa", "--", "hi"}},
        {"hi", "en_US", 2.0f, {"spd-say", "-r", "100", "-l", "en", "--", "hi"}},
        {"hi", "-x", 5.0f, {"spd-say", "-r", "100", "-l", "", "--", "hi"}},
        {"hi", "", 0.1f, {"spd-say", "-r", "-90", "-l", "", "--", "hi"}},
        {" -n text ", std::nullopt, 0.0f, {"spd-say", "-r", "-90", "--", " -n text "}},
        {"x", std::nullopt, 1.5f, {"spd-say", "-r", "50", "--", "x"}},
        {"x", std::nullopt, 0.25f, {"spd-say", "-r", "-75", "--", "x"}},
        {"x", std::nullopt, -3.0f, {"spd-say", "-r", "-90", "--", "x"}},
    };
    for (const auto& c : cases) {
        auto argv = telvo::speak_command(c.text, c.lang, c.rate);
        ASSERT_TRUE(argv) << c.text;
        EXPECT_EQ(*argv, c.argv) << c.text << " " << c.rate;
    }
    EXPECT_FALSE(telvo::speak_command("   \t\n ", std::nullopt, 1.0f));
    // Every Unicode white space counts, also vertical tab, next line and ideographic space.
    EXPECT_FALSE(telvo::speak_command("\v\u0085\u3000\u2028\f\r", std::nullopt, 1.0f));
    EXPECT_TRUE(telvo::speak_command("\v.\u0085", std::nullopt, 1.0f));
    EXPECT_FALSE(telvo::speak_command("", "fa", 1.0f));
}

TEST(SpeakCommand, CutsCodePointsNotBytes) {
    std::string persian;
    for (int i = 0; i < 500; ++i) persian += "ب";
    auto argv = telvo::speak_command(persian, std::nullopt, 1.0f);
    ASSERT_TRUE(argv);
    EXPECT_EQ(argv->back().size(), 400u * 2);
}

TEST(WindowRules, SizesClampAndDefault) {
    auto s = telvo::window_ctl_size(100, std::nullopt);
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 800);
    s = telvo::window_ctl_size(10000, 5000);
    EXPECT_EQ(s.width, 7680);
    EXPECT_EQ(s.height, 4320);
    s = telvo::window_ctl_size(std::nullopt, 10);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 240);
    s = telvo::panel_window_size(100, 100);
    EXPECT_EQ(s.width, 480);
    EXPECT_EQ(s.height, 360);
    s = telvo::panel_window_size(std::nullopt, 9999);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 4320);
}

TEST(WindowRules, LabelRule) {
    EXPECT_EQ(telvo::panel_window_label("game 1/ä"), "game1");
    EXPECT_EQ(telvo::panel_window_label(std::string(60, 'a')), std::string(48, 'a'));
    EXPECT_EQ(telvo::panel_window_label("!!!..."), "telvo-game");
    EXPECT_EQ(telvo::panel_window_label(""), "telvo-game");
    EXPECT_EQ(telvo::panel_window_label(std::nullopt), "telvo-game");
    EXPECT_EQ(telvo::panel_window_label("telvo-battle_7"), "telvo-battle_7");
}

TEST(WindowRules, PanelAddressCheck) {
    using telvo::AddressCheck;
    struct Case {
        std::string url;
        AddressCheck answer;
        std::string handed_on;  // when Ok
    };
    const std::vector<Case> cases = {
        {"https://panel.telvo.example/app/x", AddressCheck::Ok,
         "https://panel.telvo.example/app/x"},
        {"HTTPS://Panel.Telvo.Example:443", AddressCheck::Ok, "https://panel.telvo.example/"},
        {"https://panel.telvo.example:8443/x?y#z", AddressCheck::Ok,
         "https://panel.telvo.example:8443/x?y#z"},
        {"http://panel.telvo.example/", AddressCheck::ForeignHost, ""},
        {"https://x.telvo.example/", AddressCheck::ForeignHost, ""},
        // The engine reads these as other hosts, or the shell cannot be sure which host it reads.
        {"https://evil.example\\@panel.telvo.example/app/x", AddressCheck::ForeignHost, ""},
        {"https://127.0.0.2:9\\@panel.telvo.example:9/app/x", AddressCheck::ForeignHost, ""},
        {"https://evil.example\t@panel.telvo.example/", AddressCheck::ForeignHost, ""},
        {"https://evil.example@panel.telvo.example@panel.telvo.example/", AddressCheck::BadAddress,
         ""},
        {"https:panel.telvo.example/app/x", AddressCheck::ForeignHost, ""},
        {"https:///panel.telvo.example/app/x", AddressCheck::ForeignHost, ""},
        {"https://%70anel.telvo.example/", AddressCheck::ForeignHost, ""},
        {" https://panel.telvo.example/", AddressCheck::BadAddress, ""},
        {"https://panel.telvo.example/\n", AddressCheck::ForeignHost, ""},
        {"https://panel.telvo.example:0443/", AddressCheck::ForeignHost, ""},
        {"file:///etc/passwd", AddressCheck::ForeignHost, ""},
        {"no address", AddressCheck::BadAddress, ""},
        {"https://a b/", AddressCheck::BadAddress, ""},
        {"", AddressCheck::BadAddress, ""},
    };
    for (const auto& c : cases) {
        std::optional<trellis::WebAddress> parsed;
        EXPECT_EQ(telvo::check_panel_address(c.url, parsed), c.answer) << c.url;
        if (c.answer == AddressCheck::Ok) {
            EXPECT_EQ(parsed->text, c.handed_on) << c.url;
        }
    }
}

// The host the check accepts is the engine's host of the address, and of what is handed on.
TEST(WindowRules, PanelAddressCheckAcceptsOnlyWhatTheEngineReadsOnThePanelHost) {
    std::mt19937_64 rng(testsupport::address_seed());
    auto texts = testsupport::tricky_addresses("panel.telvo.example", "evil.example");
    for (int i = 0; i < 20000; ++i) {
        texts.push_back(
            testsupport::random_tricky_address(rng, "panel.telvo.example", "evil.example"));
    }
    std::vector<std::string> accepted, handed_on;
    for (const auto& t : texts) {
        std::optional<trellis::WebAddress> parsed;
        if (telvo::check_panel_address(t, parsed) != telvo::AddressCheck::Ok) continue;
        accepted.push_back(t);
        handed_on.push_back(parsed->text);
    }
    auto engine = testsupport::whatwg_read(accepted);
    auto again = testsupport::whatwg_read(handed_on);
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        for (const auto& r : {engine[i], again[i]}) {
            EXPECT_TRUE(r && r->protocol == "https:" && r->hostname == "panel.telvo.example")
                << accepted[i] << " read as " << (r ? r->href : "nothing")
                << "; replay with TELVO_ADDRESS_SEED=" << testsupport::address_seed();
        }
    }
    EXPECT_FALSE(accepted.empty());
}

TEST(PermissionFilter, HostOfTheTopPageDecides) {
    using telvo::PermissionKind;
    const std::optional<std::string> host = "panel.telvo.example";
    struct Case {
        std::optional<std::string> uri;
        std::optional<std::string> allowed;
        PermissionKind kind;
        bool allow;
    };
    const std::vector<Case> cases = {
        {"https://panel.telvo.example/app", host, PermissionKind::UserMedia, true},
        {"https://panel.telvo.example:9/app", host, PermissionKind::Geolocation, true},
        {"http://panel.telvo.example/app", host, PermissionKind::Geolocation, true},
        {"https://panel.telvo.example/app", host, PermissionKind::Other, false},
        {"https://elsewhere.example/", host, PermissionKind::UserMedia, false},
        {std::nullopt, host, PermissionKind::UserMedia, false},
        {"garbage", host, PermissionKind::UserMedia, false},
        {"https://panel.telvo.example/app", std::nullopt, PermissionKind::UserMedia, false},
        {"file:///etc/passwd", host, PermissionKind::Geolocation, false},
        {"https://evil.example\\@panel.telvo.example/", host, PermissionKind::UserMedia, false},
        {"HTTPS://PANEL.TELVO.EXAMPLE/", host, PermissionKind::UserMedia, true},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> uri;
        if (c.uri) uri = *c.uri;
        EXPECT_EQ(telvo::permission_allowed(uri, c.allowed, c.kind), c.allow)
            << c.uri.value_or("-");
    }
}

}  // namespace
