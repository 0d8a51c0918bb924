#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/permission_table.h"

namespace {

using trellis::PermissionManifest;
using trellis::PermissionTable;

const PermissionTable& table() {
    static const PermissionTable t = telvo::build_permission_table();
    return t;
}

const PermissionManifest& manifest(const std::string& key) {
    return table().at(key);
}

TEST(ConfigPermissionTable, ManifestKeysAndSizes) {
    struct Size {
        std::string key;
        std::size_t permissions;
        int default_members;  // -1: no default set
    };
    const std::vector<Size> sizes = {
        {"__app-acl__", 52, -1}, {"core", 0, 9},           {"core:app", 30, 8},
        {"core:event", 8, 4},    {"core:image", 10, 5},    {"core:menu", 44, 22},
        {"core:path", 16, 8},    {"core:resources", 2, 1}, {"core:tray", 24, 12},
        {"core:webview", 36, 4}, {"core:window", 156, 28},
    };
    ASSERT_EQ(table().size(), sizes.size());
    auto it = table().begin();
    for (const Size& s : sizes) {
        ASSERT_NE(it, table().end());
        EXPECT_EQ(it->first, s.key);
        const PermissionManifest& m = it->second;
        EXPECT_EQ(m.permissions.size(), s.permissions) << s.key;
        if (s.default_members < 0) {
            EXPECT_FALSE(m.default_set.has_value()) << s.key;
        } else {
            ASSERT_TRUE(m.default_set.has_value()) << s.key;
            EXPECT_EQ(m.default_set->identifier, "default");
            EXPECT_EQ(m.default_set->description, "");
            EXPECT_EQ(m.default_set->members.size(), static_cast<std::size_t>(s.default_members))
                << s.key;
        }
        EXPECT_TRUE(m.permission_sets.empty()) << s.key;
        EXPECT_FALSE(m.global_scope_schema.has_value()) << s.key;
        ++it;
    }
}

TEST(ConfigPermissionTable, CoreDefaultSetNamesThePluginSetsInOrder) {
    const std::vector<std::string> expected = {
        "core:path:default",      "core:event:default", "core:window:default",
        "core:webview:default",   "core:app:default",   "core:image:default",
        "core:resources:default", "core:menu:default",  "core:tray:default",
    };
    EXPECT_EQ(manifest("core").default_set->members, expected);
}

TEST(ConfigPermissionTable, StoredDefaultSetOrderIsKept) {
    const auto& app = manifest("core:app").default_set->members;
    EXPECT_EQ(app, (std::vector<std::string>{"allow-version", "allow-name", "allow-trellis-version",
                                             "allow-identifier", "allow-bundle-type",
                                             "allow-register-listener", "allow-remove-listener",
                                             "allow-supports-multiple-windows"}));
    const auto& window = manifest("core:window").default_set->members;
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window[1], "allow-scale-factor");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
    EXPECT_EQ(manifest("core:path").default_set->members.front(), "allow-resolve-directory");
    EXPECT_EQ(manifest("core:webview").default_set->members,
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                        "allow-webview-size", "allow-internal-toggle-devtools"}));
}

TEST(ConfigPermissionTable, EveryPermissionFollowsTheNamingRule) {
    for (const auto& [key, m] : table()) {
        std::map<std::string, int> allow_count, deny_count;
        for (const auto& [id, p] : m.permissions) {
            SCOPED_TRACE(key + " " + id);
            EXPECT_EQ(p.identifier, id);
            EXPECT_FALSE(p.version || p.description || p.scope_allow || p.scope_deny ||
                         p.platforms);
            ASSERT_EQ(p.commands_allow.size() + p.commands_deny.size(), 1u);
            if (!p.commands_allow.empty()) {
                EXPECT_EQ(id, telvo::allow_permission(p.commands_allow[0]));
                ++allow_count[p.commands_allow[0]];
            } else {
                EXPECT_EQ(id, telvo::deny_permission(p.commands_deny[0]));
                ++deny_count[p.commands_deny[0]];
            }
        }
        // Every command in exactly two permissions: once allowed, once denied.
        EXPECT_EQ(allow_count.size(), m.permissions.size() / 2) << key;
        for (const auto& [command, n] : allow_count) {
            EXPECT_EQ(n, 1) << key << " " << command;
            EXPECT_EQ(deny_count[command], 1) << key << " " << command;
            EXPECT_EQ(command.find('-'), std::string::npos) << "snake case kept: " << command;
        }
        EXPECT_EQ(deny_count.size(), allow_count.size()) << key;
    }
}

TEST(ConfigPermissionTable, DefaultSetsNameOnlyAllowPermissionsOfTheirManifest) {
    for (const auto& [key, m] : table()) {
        if (!m.default_set || key == "core") continue;
        for (const std::string& member : m.default_set->members) {
            SCOPED_TRACE(key + " " + member);
            EXPECT_TRUE(member.starts_with("allow-"));
            auto p = m.permissions.find(member);
            ASSERT_NE(p, m.permissions.end());
            EXPECT_TRUE(p->second.commands_deny.empty());
        }
        std::set<std::string> unique(m.default_set->members.begin(), m.default_set->members.end());
        EXPECT_EQ(unique.size(), m.default_set->members.size()) << key;
    }
}

TEST(ConfigPermissionTable, SortedOrderEdgeCases) {
    auto position = [](const PermissionManifest& m, const std::string& id) {
        auto it = m.permissions.find(id);
        EXPECT_NE(it, m.permissions.end()) << id;
        return std::distance(m.permissions.begin(), it);
    };
    const auto& menu = manifest("core:menu");
    EXPECT_EQ(position(menu, "allow-remove") + 1, position(menu, "allow-remove-at"));
    EXPECT_EQ(position(menu, "allow-set-as-window-menu") + 1,
              position(menu, "allow-set-as-windows-menu-for-nsapp"));
    const auto& event = manifest("core:event");
    EXPECT_EQ(position(event, "allow-emit") + 1, position(event, "allow-emit-to"));

    // The framework-version command sits between supports_multiple_windows and version.
    const auto& app = manifest("core:app");
    EXPECT_EQ(position(app, "allow-supports-multiple-windows") + 1,
              position(app, "allow-trellis-version"));
    EXPECT_EQ(position(app, "allow-trellis-version") + 1, position(app, "allow-version"));
    EXPECT_EQ(position(app, "deny-trellis-version") + 1, position(app, "deny-version"));

    // All allow permissions before all deny permissions.
    for (const auto& [key, m] : table()) {
        bool seen_deny = false;
        for (const auto& [id, p] : m.permissions) {
            if (id.starts_with("deny-")) seen_deny = true;
            EXPECT_FALSE(seen_deny && id.starts_with("allow-")) << key << " " << id;
        }
    }

    // Longest and shortest window identifiers, over all permissions and over the default set.
    const auto& window = manifest("core:window");
    std::string longest, shortest = std::string(100, 'x');
    for (const auto& [id, p] : window.permissions) {
        if (id.size() > longest.size()) longest = id;
        if (id.size() < shortest.size()) shortest = id;
    }
    EXPECT_EQ(longest, "allow-set-visible-on-all-workspaces");
    EXPECT_EQ(shortest, "deny-hide");
    EXPECT_EQ(window.permissions.count("deny-show"), 1u);
    std::string longest_member, shortest_member = std::string(100, 'x');
    for (const std::string& m : window.default_set->members) {
        if (m.size() > longest_member.size()) longest_member = m;
        if (m.size() < shortest_member.size()) shortest_member = m;
    }
    EXPECT_EQ(longest_member, "allow-internal-toggle-maximize");
    EXPECT_EQ(longest_member.size(), 30u);
    EXPECT_EQ(shortest_member, "allow-title");  // stored before "allow-theme", also 11 bytes
    EXPECT_EQ(window.permissions.count("deny-theme") + window.permissions.count("deny-title"), 2u);
    EXPECT_EQ(window.permissions.begin()->first, "allow-activity-name");
    EXPECT_EQ(window.permissions.rbegin()->first, "deny-unminimize");
    EXPECT_EQ(std::next(window.permissions.begin(), 77)->first, "allow-unminimize");
    EXPECT_EQ(std::next(window.permissions.begin(), 78)->first, "deny-activity-name");
}

TEST(ConfigPermissionTable, LookUps) {
    struct Lookup {
        std::string manifest;
        std::string id;
        bool found;
        std::string allows;
        std::string denies;
    };
    const std::vector<Lookup> lookups = {
        {"core:resources", "allow-close", true, "close", ""},
        {"core:webview", "allow-close", false, "", ""},
        {"core:webview", "allow-webview-close", true, "webview_close", ""},
        {"core:window", "allow-close", true, "close", ""},
        {"core:window", "deny-close", true, "", "close"},
        {"core:window", "allow-internal-toggle-maximize", true, "internal_toggle_maximize", ""},
        {"core:window", "deny-theme", true, "", "theme"},
        {"core:window", "deny-title", true, "", "title"},
        {"core:window", "allow-", false, "", ""},
        {"core:window", "close", false, "", ""},
        {"core:window", "Allow-close", false, "", ""},
        {"core:window", "allow_close", false, "", ""},
        {"core:event", "deny-emit", true, "", "emit"},
        {"core:app", "allow-app-hide", true, "app_hide", ""},
        {"core:tray", "allow-set-show-menu-on-left-click", true, "set_show_menu_on_left_click", ""},
        {"core:image", "allow-new", true, "new", ""},
        {"core:menu", "allow-new", true, "new", ""},
        {"core:tray", "allow-new", true, "new", ""},
        {"core:path", "allow-new", false, "", ""},
        {"__app-acl__", "allow-telvo-signin-forget-here", true, "telvo_signin_forget_here", ""},
        {"__app-acl__", "deny-tts-speak", true, "", "tts_speak"},
        {"__app-acl__", "allow-tts_speak", false, "", ""},
        {"core", "allow-close", false, "", ""},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.manifest + " " + l.id);
        const auto& perms = manifest(l.manifest).permissions;
        auto it = perms.find(l.id);
        ASSERT_EQ(it != perms.end(), l.found);
        if (!l.found) continue;
        EXPECT_EQ(it->second.commands_allow,
                  l.allows.empty() ? std::vector<std::string>{} : std::vector{l.allows});
        EXPECT_EQ(it->second.commands_deny,
                  l.denies.empty() ? std::vector<std::string>{} : std::vector{l.denies});
    }
    EXPECT_EQ(table().count("core:Window"), 0u);
    EXPECT_EQ(table().count("window"), 0u);
}

TEST(ConfigNamingRule, KebabCase) {
    EXPECT_EQ(telvo::kebab_case("set_show_menu_on_left_click"), "set-show-menu-on-left-click");
    EXPECT_EQ(telvo::allow_permission("telvo_window_ctl"), "allow-telvo-window-ctl");
    EXPECT_EQ(telvo::deny_permission("tts_speak"), "deny-tts-speak");
    EXPECT_EQ(telvo::allow_permission("close"), "allow-close");
}

}  // namespace
