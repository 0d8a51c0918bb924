// The tray set: its commands have permissions and are granted, but no tray is served here.

#include "framework/plugins/plugins.h"

namespace trellis::plugins {

namespace {

constexpr BuiltinCommand commands[] = {
    {"get_by_id"},
    {"new"},
    {"remove_by_id"},
    {"set_icon"},
    {"set_icon_as_template"},
    {"set_icon_with_as_template"},
    {"set_menu"},
    {"set_show_menu_on_left_click"},
    {"set_temp_dir_path"},
    {"set_title"},
    {"set_tooltip"},
    {"set_visible"},
};

constexpr std::string_view defaults[] = {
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

}  // namespace

const CommandSet tray_set{"tray", commands, defaults};

}  // namespace trellis::plugins
