#include "config/permission_table.h"

#include <algorithm>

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

// One built-in command set: every command it has, and the commands its default set allows, in
// the default set's stored order.
struct PluginManifestData {
    std::string_view plugin;
    std::span<const std::string_view> commands;
    std::span<const std::string_view> default_set;
};

constexpr std::string_view app_commands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    framework_version_command,
    "version",
};
constexpr std::string_view app_defaults[] = {
    "version",
    "name",
    framework_version_command,
    "identifier",
    "bundle_type",
    "register_listener",
    "remove_listener",
    "supports_multiple_windows",
};

constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view event_defaults[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view image_defaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view menu_commands[] = {
    "append",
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
    "text",
};
constexpr std::string_view menu_defaults[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};

constexpr std::string_view path_commands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view path_defaults[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute",
};

constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view resources_defaults[] = {"close"};

constexpr std::string_view tray_commands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr std::string_view tray_defaults[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
constexpr std::string_view webview_defaults[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

constexpr std::string_view window_commands[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
constexpr std::string_view window_defaults[] = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};

// In the order the table is filled; the table is sorted by key, so this order is not visible.
const PluginManifestData plugin_manifests[] = {
    {"app", app_commands, app_defaults},
    {"event", event_commands, event_defaults},
    {"image", image_commands, image_defaults},
    {"menu", menu_commands, menu_defaults},
    {"path", path_commands, path_defaults},
    {"resources", resources_commands, resources_defaults},
    {"tray", tray_commands, tray_defaults},
    {"webview", webview_commands, webview_defaults},
    {"window", window_commands, window_defaults},
};

CommandPermission make_permission(std::string identifier, std::string_view command, bool allow) {
    CommandPermission p;
    p.identifier = std::move(identifier);
    (allow ? p.commands_allow : p.commands_deny).emplace_back(command);
    return p;
}

// Two permissions per command by the naming rule.
void add_command_permissions(PermissionManifest& m, std::span<const std::string_view> commands) {
    for (std::string_view c : commands) {
        std::string allow = allow_permission(c);
        std::string deny = deny_permission(c);
        m.permissions.emplace(allow, make_permission(allow, c, true));
        m.permissions.emplace(deny, make_permission(deny, c, false));
    }
}

PermissionManifest own_manifest() {
    PermissionManifest m;
    add_command_permissions(m, own_command_list);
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

PermissionManifest plugin_manifest(const PluginManifestData& data) {
    PermissionManifest m;
    add_command_permissions(m, data.commands);
    PermissionGroup set;
    set.identifier = "default";
    for (std::string_view c : data.default_set) set.members.push_back(allow_permission(c));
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
    for (const PluginManifestData& data : plugin_manifests) {
        table.emplace("core:" + std::string(data.plugin), plugin_manifest(data));
    }
    return table;
}

}  // namespace telvo
