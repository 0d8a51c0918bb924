// Events between pages: listening is kept by each page's API; emitting goes through here.

#include <nlohmann/json.hpp>

#include "framework/args.h"
#include "framework/plugins/plugins.h"

namespace trellis::plugins {

namespace {

// Gives the event's payload as JSON text. A call made of raw bytes, a payload that is not an
// object and a missing key all give the text "null", so an event can be sent without data.
std::string payload_of(const Invocation& inv) {
    if (inv.payload.is_bytes() || !inv.payload.json().is_object()) return "null";
    auto it = inv.payload.json().find("payload");
    if (it == inv.payload.json().end()) return "null";
    // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
    // would throw instead.
    return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Listening is kept by each page's API.
bool nothing(std::string_view, Invocation& inv) {
    inv.responder.resolve_null();
    return true;
}

// Serves both emit and emit_to, told apart by the command name. The event name is read first, so
// when both arguments are missing the error is about "event". The result is true after a rejection
// as well as after success.
bool emit(std::string_view command, Invocation& inv) {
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

constexpr BuiltinCommand commands[] = {
    {"emit", emit},
    {"emit_to", emit},
    {"listen", nothing},
    {"unlisten", nothing},
};
constexpr std::string_view defaults[] = {"listen", "unlisten", "emit", "emit_to"};

}  // namespace

const CommandSet event_set{"event", commands, defaults};

}  // namespace trellis::plugins
