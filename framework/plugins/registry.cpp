#include "framework/plugins/plugins.h"

namespace trellis::plugins {

std::vector<std::pair<std::string, PluginHandler>> builtin_command_sets() {
    std::vector<std::pair<std::string, PluginHandler>> sets;
    sets.emplace_back("event", event());
    return sets;
}

}  // namespace trellis::plugins
