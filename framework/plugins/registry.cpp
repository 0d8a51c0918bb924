#include "framework/plugins/plugins.h"

namespace trellis::plugins {

std::vector<std::pair<std::string, PluginHandler>> builtin_command_sets() {
    // The tray set is granted but not registered: its calls are answered as not found.
    std::vector<std::pair<std::string, PluginHandler>> sets;
    sets.emplace_back("path", path());
    sets.emplace_back("event", event());
    sets.emplace_back("window", window());
    sets.emplace_back("webview", webview());
    sets.emplace_back("app", app());
    sets.emplace_back("resources", resources());
    sets.emplace_back("image", image());
    sets.emplace_back("menu", menu());
    return sets;
}

}  // namespace trellis::plugins
