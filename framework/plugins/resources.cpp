// Dropping a page's hold on a resource.

#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/resource_table.h"

namespace trellis::plugins {

PluginHandler resources() {
    return [](std::string_view command, Invocation& inv) -> bool {
        if (command != "close") return false;
        auto rid = arg_rid(inv);
        if (!rid) return reject(inv, rid.error());
        if (!resource_table(inv.app)->close(*rid)) return reject(inv, invalid_rid_text(*rid));
        inv.responder.resolve_null();
        return true;
    };
}

}  // namespace trellis::plugins
