#pragma once
// The framework's built-in command sets, registered under "plugin:<name>|<command>".

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace trellis::plugins {

// What plugin:app|trellis_version answers.
inline constexpr std::string_view framework_version = "0.1.0";

PluginHandler path();
PluginHandler event();
PluginHandler window();
PluginHandler webview();
PluginHandler app();
PluginHandler resources();
PluginHandler image();
PluginHandler menu();

// Every built-in set, in the order they are registered.
std::vector<std::pair<std::string, PluginHandler>> builtin_command_sets();

}  // namespace trellis::plugins
