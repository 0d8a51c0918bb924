// Events between pages: listening is kept by each page's API; emitting goes through here.

#include <nlohmann/json.hpp>

#include "framework/args.h"
#include "framework/plugins/plugins.h"

namespace trellis::plugins {

namespace {

std::string payload_of(const Invocation& inv) {
    if (inv.payload.is_bytes() || !inv.payload.json().is_object()) return "null";
    auto it = inv.payload.json().find("payload");
    if (it == inv.payload.json().end()) return "null";
    return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

PluginHandler event() {
    return [](std::string_view command, Invocation& inv) -> bool {
        if (command == "listen" || command == "unlisten") {
            inv.responder.resolve_null();
            return true;
        }
        if (command == "emit" || command == "emit_to") {
            auto name = arg_text(inv, "event");
            if (!name) {
                inv.responder.reject(name.error());
                return true;
            }
            if (command == "emit") {
                inv.app.emit(*name, payload_of(inv));
            } else {
                auto target = arg_text(inv, "target");
                if (!target) {
                    inv.responder.reject(target.error());
                    return true;
                }
                inv.app.emit_to(*target, *name, payload_of(inv));
            }
            inv.responder.resolve_null();
            return true;
        }
        return false;
    };
}

}  // namespace trellis::plugins
