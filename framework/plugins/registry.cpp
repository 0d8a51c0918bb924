/*
 * Turns the declared command tables into handlers that look a command up by name. Two separate
 * lists name the sets: one covers every declared set for the manifests, the other holds the
 * registered ones in registration order. A new set that is to be served has to go into both.
 */
#include "framework/plugins/plugins.h"

#include <algorithm>

namespace trellis::plugins {

namespace {

constexpr const CommandSet* declared[] = {
    &app_set,       &event_set, &image_set,   &menu_set,   &path_set,
    &resources_set, &tray_set,  &webview_set, &window_set,
};

}  // namespace

std::span<const CommandSet* const> declared_command_sets() {
    return declared;
}

PluginHandler serve(const CommandSet& set) {
    // Only the span is captured, not the set, so the command array must outlive the handler; the
    // sets keep theirs in static storage. The search is linear, and an entry without a handler
    // ends like an unknown name, with false.
    return [commands = set.commands](std::string_view command, Invocation& inv) -> bool {
        auto it = std::find_if(commands.begin(), commands.end(),
                               [command](const BuiltinCommand& c) { return c.name == command; });
        if (it == commands.end() || !it->handler) return false;
        return it->handler(command, inv);
    };
}

PluginHandler path() {
    return serve(path_set);
}
PluginHandler event() {
    return serve(event_set);
}
PluginHandler window() {
    return serve(window_set);
}
PluginHandler webview() {
    return serve(webview_set);
}
PluginHandler app() {
    return serve(app_set);
}
PluginHandler resources() {
    return serve(resources_set);
}
PluginHandler image() {
    return serve(image_set);
}
PluginHandler menu() {
    return serve(menu_set);
}

std::vector<std::pair<std::string, PluginHandler>> builtin_command_sets() {
    // The tray set is granted but not registered: its calls are answered as not found.
    constexpr const CommandSet* registered[] = {
        &path_set, &event_set,     &window_set, &webview_set,
        &app_set,  &resources_set, &image_set,  &menu_set,
    };
    std::vector<std::pair<std::string, PluginHandler>> sets;
    for (const CommandSet* set : registered) sets.emplace_back(std::string(set->name), serve(*set));
    return sets;
}

}  // namespace trellis::plugins
