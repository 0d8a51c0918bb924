#pragma once
// The framework's built-in command sets, registered under "plugin:<name>|<command>".

#include <string>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace trellis::plugins {

PluginHandler event();

// Every built-in set, in the order they are registered.
std::vector<std::pair<std::string, PluginHandler>> builtin_command_sets();

}  // namespace trellis::plugins
