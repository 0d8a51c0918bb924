#pragma once
// The framework's built-in command sets, registered under "plugin:<name>|<command>". Each set
// declares here, once, every command it has permissions for and the commands its default
// permissions allow; the permission manifests and the grants are made from these declarations.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace trellis::plugins {

// What plugin:app|trellis_version answers.
inline constexpr std::string_view framework_version = "0.1.0";
// The app set's command that reports the framework's own version.
inline constexpr std::string_view framework_version_command = "trellis_version";

// Answers one command (the name is passed on for handlers that serve several); false when it
// does not serve it after all.
using CommandHandler = bool (*)(std::string_view command, Invocation& inv);

struct BuiltinCommand {
    std::string_view name;
    // None for a command that has permissions but is not served: its calls are not found.
    CommandHandler handler = nullptr;
};

struct CommandSet {
    std::string_view name;
    // Every command of the set, in byte order.
    std::span<const BuiltinCommand> commands;
    // The commands that the set's default permissions allow, in their stored order.
    std::span<const std::string_view> default_set;
};

extern const CommandSet app_set;
extern const CommandSet event_set;
extern const CommandSet image_set;
extern const CommandSet menu_set;
extern const CommandSet path_set;
extern const CommandSet resources_set;
extern const CommandSet tray_set;
extern const CommandSet webview_set;
extern const CommandSet window_set;

// Every declared set, the tray included, in the order their manifests are made.
std::span<const CommandSet* const> declared_command_sets();

// Serves the commands of `set` that have a handler.
PluginHandler serve(const CommandSet& set);

PluginHandler path();
PluginHandler event();
PluginHandler window();
PluginHandler webview();
PluginHandler app();
PluginHandler resources();
PluginHandler image();
PluginHandler menu();

// Every registered set, in the order they are registered.
std::vector<std::pair<std::string, PluginHandler>> builtin_command_sets();

}  // namespace trellis::plugins
