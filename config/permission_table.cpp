#include "config/permission_table.h"

#include <algorithm>

#include "framework/plugins/plugins.h"

namespace telvo {

namespace {

using trellis::CommandPermission;
using trellis::PermissionGroup;
using trellis::PermissionManifest;

constexpr std::string_view own_command_list[] = {
    "telvo_window_ctl",
    "telvo_open_window",
    "telvo_open_app_window",
    "telvo_gate_open",
    "telvo_gate_show",
    "telvo_app_ready",
    "tts_speak",
    "tts_stop",
    "tts_available",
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
    "telvo_brindo_launch",
    "feyo_set_options",
    "feyo_private_window",
    "feyo_devtools",
};

// Members of the "core" default set, in their stored order.
constexpr std::string_view core_default_members[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

CommandPermission make_permission(std::string identifier, std::string_view command, bool allow) {
    CommandPermission p;
    p.identifier = std::move(identifier);
    (allow ? p.commands_allow : p.commands_deny).emplace_back(command);
    return p;
}

// Two permissions per command by the naming rule.
void add_command_permission(PermissionManifest& m, std::string_view c) {
    std::string allow = allow_permission(c);
    std::string deny = deny_permission(c);
    m.permissions.emplace(allow, make_permission(allow, c, true));
    m.permissions.emplace(deny, make_permission(deny, c, false));
}

PermissionManifest own_manifest() {
    PermissionManifest m;
    for (std::string_view c : own_command_list) add_command_permission(m, c);
    return m;
}

PermissionManifest core_manifest() {
    PermissionManifest m;
    PermissionGroup set;
    set.identifier = "default";
    set.members.assign(std::begin(core_default_members), std::end(core_default_members));
    m.default_set = std::move(set);
    return m;
}

PermissionManifest plugin_manifest(const trellis::plugins::CommandSet& commands) {
    PermissionManifest m;
    for (const trellis::plugins::BuiltinCommand& c : commands.commands) {
        add_command_permission(m, c.name);
    }
    PermissionGroup set;
    set.identifier = "default";
    for (std::string_view c : commands.default_set) set.members.push_back(allow_permission(c));
    m.default_set = std::move(set);
    return m;
}

}  // namespace

std::span<const std::string_view> own_commands() {
    return own_command_list;
}

std::string kebab_case(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string allow_permission(std::string_view command) {
    return "allow-" + kebab_case(command);
}

std::string deny_permission(std::string_view command) {
    return "deny-" + kebab_case(command);
}

trellis::PermissionTable build_permission_table() {
    trellis::PermissionTable table;
    table.emplace(own_manifest_key, own_manifest());
    table.emplace(core_manifest_key, core_manifest());
    for (const trellis::plugins::CommandSet* set : trellis::plugins::declared_command_sets()) {
        table.emplace("core:" + std::string(set->name), plugin_manifest(*set));
    }
    return table;
}

}  // namespace telvo
