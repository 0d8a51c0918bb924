// The application's own facts: name, version, identifier and the framework's version.

#include <nlohmann/json.hpp>

#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"

namespace trellis::plugins {

PluginHandler app() {
    return [](std::string_view command, Invocation& inv) -> bool {
        const AppConfig& config = inv.app.context().config;
        if (command == "name") {
            inv.responder.resolve(config.product_name);
        } else if (command == "version") {
            inv.responder.resolve(config.version);
        } else if (command == "identifier") {
            inv.responder.resolve(config.identifier);
        } else if (command == "trellis_version") {
            inv.responder.resolve(std::string(framework_version));
        } else if (command == "supports_multiple_windows") {
            inv.responder.resolve(true);
        } else if (command == "bundle_type" || command == "register_listener" ||
                   command == "remove_listener") {
            // A plain build has no package format, and no application events are ever sent.
            inv.responder.resolve_null();
        } else {
            return false;
        }
        return true;
    };
}

}  // namespace trellis::plugins
