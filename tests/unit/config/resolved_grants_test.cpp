#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/grants.h"
#include "config/permission_table.h"

namespace {

using trellis::ExecutionContext;

const telvo::GrantHosts hosts{"panel.telvo.example", "services.telvo.example", "telvo.example"};

const trellis::ResolvedGrants& grants() {
    static const trellis::ResolvedGrants g = [] {
        auto r = telvo::resolve_grants(telvo::build_permission_table(), hosts);
        if (!r) ADD_FAILURE() << r.error();
        return r ? std::move(r).value() : trellis::ResolvedGrants{};
    }();
    return g;
}

// The built-in commands pages may call, by plugin, in key order.
const std::map<std::string, std::vector<std::string>> expected_builtin = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "trellis_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

TEST(ConfigResolvedGrants, KeysAreTheOwnAndTheDefaultSetCommands) {
    std::set<std::string> expected;
    for (std::string_view c : telvo::own_commands()) expected.emplace(c);
    EXPECT_EQ(expected.size(), 26u);
    std::size_t builtin = 0;
    for (const auto& [plugin, commands] : expected_builtin) {
        for (const std::string& c : commands) expected.insert("plugin:" + plugin + "|" + c);
        builtin += commands.size();
    }
    EXPECT_EQ(builtin, 92u);

    std::set<std::string> actual;
    for (const auto& [key, list] : grants().allowed) actual.insert(key);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(grants().allowed.size(), 118u);
}

TEST(ConfigResolvedGrants, CommandsOutsideTheDefaultSetsAreAbsent) {
    for (const std::string key :
         {"plugin:window|close", "plugin:window|set_title", "plugin:window|start_dragging",
          "plugin:window|show", "plugin:webview|create_webview_window", "plugin:webview|print",
          "plugin:app|app_hide", "plugin:app|default_window_icon", "plugin:core|default",
          "plugin:window|Title", "Plugin:window|title"}) {
        EXPECT_EQ(grants().allowed.count(key), 0u) << key;
    }
    for (const std::string key :
         {"plugin:resources|close", "plugin:window|title", "plugin:menu|remove",
          "plugin:menu|remove_at", "plugin:app|remove_listener", "plugin:event|unlisten",
          "plugin:menu|set_as_help_menu_for_nsapp", "plugin:tray|set_icon_as_template",
          "plugin:window|activity_name", "plugin:window|scene_identifier"}) {
        EXPECT_EQ(grants().allowed.count(key), 1u) << key;
    }
}

TEST(ConfigResolvedGrants, EveryKeyHasItsOwnFourGrants) {
    const std::vector<std::string> remote = {
        "https://panel.telvo.example",
        "https://services.telvo.example",
        "https://*.telvo.example",
    };
    const std::vector<std::string> windows = {"main", "telvo-battle-*", "private-*"};
    std::set<const trellis::UrlPattern*> seen_patterns;
    for (const auto& [key, list] : grants().allowed) {
        SCOPED_TRACE(key);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[0].context.kind, ExecutionContext::Kind::Local);
        EXPECT_EQ(list[0].context.pattern, nullptr);
        for (std::size_t i = 0; i < 4; ++i) {
            const trellis::CommandGrant& g = list[i];
            if (i > 0) {
                EXPECT_EQ(g.context.kind, ExecutionContext::Kind::Remote);
                ASSERT_NE(g.context.pattern, nullptr);
                EXPECT_EQ(g.context.pattern->text(), remote[i - 1]);
                EXPECT_TRUE(seen_patterns.insert(g.context.pattern.get()).second);
            }
            std::vector<std::string> texts;
            for (const auto& w : g.windows) texts.push_back(w.text());
            EXPECT_EQ(texts, windows);
            EXPECT_TRUE(g.webviews.empty());
            EXPECT_FALSE(g.scope_id.has_value());
        }
    }
    EXPECT_TRUE(grants().denied.empty());
    EXPECT_TRUE(grants().command_scopes.empty());
    EXPECT_TRUE(grants().global_scopes.empty());
}

TEST(ConfigResolvedGrants, FaultyDataOrHostsAreErrors) {
    auto table = telvo::build_permission_table();
    table.erase("core:tray");
    auto missing = telvo::resolve_grants(table, hosts);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("core:tray"), std::string::npos) << missing.error();

    auto table2 = telvo::build_permission_table();
    table2.at("core:path").default_set->members.push_back("allow-no-such");
    auto unknown = telvo::resolve_grants(table2, hosts);
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().find("allow-no-such"), std::string::npos) << unknown.error();

    auto table3 = telvo::build_permission_table();
    table3.at("core:path").default_set->members.push_back("core:default");
    EXPECT_FALSE(telvo::resolve_grants(table3, hosts).ok());  // a cycle

    const auto table4 = telvo::build_permission_table();
    for (const telvo::GrantHosts& bad : {
             telvo::GrantHosts{"pa nel.telvo.example", "s.example", "telvo.example"},
             telvo::GrantHosts{"panel.telvo.example/app", "s.example", "telvo.example"},
             telvo::GrantHosts{"panel.telvo.example", "", "telvo.example"},
             telvo::GrantHosts{"panel.telvo.example", "s.example", ""},
             telvo::GrantHosts{"panel.telvo.example:99999", "s.example", "telvo.example"},
         }) {
        auto r = telvo::resolve_grants(table4, bad);
        EXPECT_FALSE(r.ok()) << bad.panel_host << " " << bad.service_host << " " << bad.domain;
    }
}

}  // namespace
