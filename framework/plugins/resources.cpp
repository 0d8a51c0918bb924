// Dropping a page's hold on a resource.

#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/resource_table.h"

namespace trellis::plugins {

namespace {

// Closing the same id twice rejects the second call, unless the id was filled again in between.
// Only the table's reference goes, so an object shared elsewhere lives on after the page gets its
// null.
bool close(std::string_view, Invocation& inv) {
    auto rid = arg_rid(inv);
    if (!rid) return reject(inv, rid.error());
    if (!resource_table(inv.app)->close(*rid)) return reject(inv, invalid_rid_text(*rid));
    inv.responder.resolve_null();
    return true;
}

constexpr BuiltinCommand commands[] = {{"close", close}};
constexpr std::string_view defaults[] = {"close"};

}  // namespace

const CommandSet resources_set{"resources", commands, defaults};

}  // namespace trellis::plugins
