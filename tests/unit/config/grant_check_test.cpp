// The grant check of page calls against the resolved grants the context carries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/grants.h"
#include "config/permission_table.h"
#include "framework/acl.h"

namespace {

using telvo::GrantHosts;

trellis::ResolvedGrants grants_for(const GrantHosts& hosts) {
    auto g = telvo::resolve_grants(telvo::build_permission_table(), hosts);
    EXPECT_TRUE(g.ok()) << g.error();
    return std::move(g).value();
}

struct CallCase {
    std::string window;
    std::string url;
    std::string key;
    bool allowed;
};

void check_calls(const trellis::ResolvedGrants& grants, const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases) {
        const trellis::CallOrigin origin{c.window, c.window, c.url};
        EXPECT_EQ(trellis::command_allowed(grants, c.key, origin), c.allowed)
            << "window \"" << c.window << "\", page " << c.url << ", key " << c.key;
    }
}

const GrantHosts default_hosts{"panel.telvo.example", "services.telvo.example", "telvo.example"};

GrantHosts default_hosts_with_panel(std::string panel) {
    GrantHosts h = default_hosts;
    h.panel_host = std::move(panel);
    return h;
}

TEST(ConfigGrantCheck, WindowLabelAndPageAddress) {
    const auto grants = grants_for(default_hosts);
    const std::string panel = "https://panel.telvo.example/app/smart-home-ha?standalone=1";
    const std::string local = "shell://localhost/index.html";
    check_calls(grants,
                {
                    // Window labels.
                    {"main", panel, "telvo_gate_show", true},
                    {"telvo-battle-x", panel, "telvo_gate_show", true},
                    {"telvo-battle-", panel, "tts_speak", true},
                    {"private-", panel, "tts_speak", true},
                    {"private-abc", panel, "tts_speak", true},
                    {"private", panel, "tts_speak", false},
                    {"telvo-game", panel, "tts_speak", false},
                    {"telvo-game", local, "tts_speak", false},
                    {"Main", panel, "tts_speak", false},
                    {"main ", panel, "tts_speak", false},
                    {"", panel, "tts_speak", false},
                    // Page addresses.
                    {"main", "http://panel.telvo.example/app", "tts_speak", false},
                    {"main", "https://telvo.example/", "tts_speak", false},
                    {"main", "https://games.telvo.example/x", "tts_speak", true},
                    {"private-", "https://a.b.telvo.example/x?y#z", "tts_speak", true},
                    {"main", "http://games.telvo.example/x", "tts_speak", false},
                    {"main", "https://services.telvo.example/p", "tts_speak", true},
                    {"main", "https://evil.example/", "tts_speak", false},
                    {"main", "https://eviltelvo.example/", "tts_speak", false},
                    {"main", "https://panel.telvo.example.evil.example/", "tts_speak", false},
                    {"main", "https://PANEL.telvo.example/", "tts_speak", true},
                    {"main", "https://panel.telvo.example:8443/", "tts_speak", false},
                    {"main", "https://panel.telvo.example:443/", "tts_speak", true},
                    {"main", "https://a b.telvo.example/", "tts_speak", false},
                    {"main", "", "tts_speak", false},
                    {"main", "about:blank", "tts_speak", false},
                    {"main", local, "telvo_signin_mint", true},
                    {"main", "shell://localhost/", "plugin:window|title", true},
                    {"main", "shell://localhost.evil.example/", "tts_speak", false},
                    // Keys.
                    {"main", panel, "feyo_devtools", true},
                    {"main", panel, "no_such_command", false},
                    {"main", panel, "TTS_SPEAK", false},
                    {"main", panel, "tts_speak ", false},
                    {"main", panel, "plugin:window|title", true},
                    {"main", panel, "plugin:window|inner_size", true},
                    {"main", panel, "plugin:path|join", true},
                    {"main", panel, "plugin:resources|close", true},
                    {"main", panel, "plugin:app|trellis_version", true},
                    {"main", panel, "plugin:window|close", false},
                    {"main", panel, "plugin:window|set_title", false},
                    {"main", panel, "plugin:webview|create_webview_window", false},
                    {"main", panel, "plugin:app|app_hide", false},
                    {"main", panel, "plugin:Window|title", false},
                    {"main", panel, "Plugin:window|title", false},
                    {"main", panel, "plugin:window|Title", false},
                    {"main", panel, "window|title", false},
                    {"main", panel, "title", false},
                    {"main", panel, "", false},
                    {"telvo-game", panel, "plugin:window|title", false},
                });
}

TEST(ConfigGrantCheck, WebviewLabelAloneGrantsNothing) {
    const auto grants = grants_for(default_hosts);
    const trellis::CallOrigin origin{"telvo-game", "main", "https://panel.telvo.example/"};
    EXPECT_FALSE(trellis::command_allowed(grants, "tts_speak", origin));
}

TEST(ConfigGrantCheck, PanelPortMustMatchTheSetting) {
    // A panel host outside the domain, so that only the panel grant can cover it.
    check_calls(grants_for(default_hosts_with_panel("panel.other.example")),
                {
                    {"main", "https://panel.other.example/app", "tts_speak", true},
                    {"main", "https://panel.other.example:443/app", "tts_speak", true},
                    {"main", "https://panel.other.example:8443/app", "tts_speak", false},
                });
    check_calls(grants_for(default_hosts_with_panel("panel.other.example:8443")),
                {
                    {"main", "https://panel.other.example:8443/app", "tts_speak", true},
                    {"main", "https://panel.other.example/app", "tts_speak", false},
                    {"main", "https://panel.other.example:8444/app", "tts_speak", false},
                });
}

TEST(ConfigGrantCheck, LoopbackHostsOfTheTestbedAreDistinct) {
    const auto grants = grants_for({"127.0.0.1:8443", "127.0.0.2:8443", "localhost"});
    check_calls(grants, {
                            {"main", "https://127.0.0.1:8443/app", "tts_speak", true},
                            {"main", "https://127.0.0.2:8443/x", "tts_speak", true},
                            {"main", "https://127.0.0.3:8443/x", "tts_speak", false},
                            {"main", "https://a.localhost/x", "tts_speak", true},
                            {"main", "https://localhost/x", "tts_speak", false},
                        });
}

TEST(ConfigGrantCheck, DeniedGrantOverridesAllowed) {
    auto grants = grants_for(default_hosts);
    grants.denied.emplace("tts_speak", grants.allowed.at("tts_speak"));
    const trellis::CallOrigin origin{"main", "main", "https://panel.telvo.example/"};
    EXPECT_FALSE(trellis::command_allowed(grants, "tts_speak", origin));
    EXPECT_TRUE(trellis::command_allowed(grants, "tts_stop", origin));
}

}  // namespace
