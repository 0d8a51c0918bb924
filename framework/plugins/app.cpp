// The application's own facts: name, version, identifier and the framework's version.

#include <nlohmann/json.hpp>

#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"

namespace trellis::plugins {

namespace {

// Returns a reference into the application's context, so nothing is copied here and the result
// must not be kept beyond the application. The three handlers for name, version and identifier
// read it at the moment of the call.
const AppConfig& config_of(const Invocation& inv) {
    return inv.app.context().config;
}

bool name(std::string_view, Invocation& inv) {
    inv.responder.resolve(config_of(inv).product_name);
    return true;
}

bool version(std::string_view, Invocation& inv) {
    inv.responder.resolve(config_of(inv).version);
    return true;
}

bool identifier(std::string_view, Invocation& inv) {
    inv.responder.resolve(config_of(inv).identifier);
    return true;
}

bool trellis_version(std::string_view, Invocation& inv) {
    // The constant is turned into a std::string of its own before it becomes the reply.
    inv.responder.resolve(std::string(framework_version));
    return true;
}

bool supports_multiple_windows(std::string_view, Invocation& inv) {
    inv.responder.resolve(true);
    return true;
}

// A plain build has no package format, and no application events are ever sent.
bool nothing(std::string_view, Invocation& inv) {
    inv.responder.resolve_null();
    return true;
}

// An entry with only a name carries no handler. Those names are also absent from `defaults`, while
// each entry that has a handler is listed there.
constexpr BuiltinCommand commands[] = {
    {"app_hide"},
    {"app_show"},
    {"bundle_type", nothing},
    {"default_window_icon"},
    {"fetch_data_store_identifiers"},
    {"identifier", identifier},
    {"name", name},
    {"register_listener", nothing},
    {"remove_data_store"},
    {"remove_listener", nothing},
    {"set_app_theme"},
    {"set_dock_visibility"},
    {"supports_multiple_windows", supports_multiple_windows},
    {framework_version_command, trellis_version},
    {"version", version},
};

// Keep this in step with the table above: a command given a handler there joins the defaults only
// when its name is added here too.
constexpr std::string_view defaults[] = {
    "version",
    "name",
    framework_version_command,
    "identifier",
    "bundle_type",
    "register_listener",
    "remove_listener",
    "supports_multiple_windows",
};

}  // namespace

const CommandSet app_set{"app", commands, defaults};

}  // namespace trellis::plugins
