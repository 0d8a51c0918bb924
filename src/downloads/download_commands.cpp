#include "src/downloads/download_commands.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <memory>

#include "framework/args.h"
#include "src/download_slot/download_slot.h"
#include "src/downloads/update_install.h"

namespace telvo {

namespace {

template <class Slot>
void begin(trellis::Invocation& inv, std::string_view dir_name) {
    auto slot = trellis::arg_state<Slot>(inv, "slot");
    if (!slot) return inv.responder.reject(slot.error());
    auto filename = trellis::arg_text(inv, "filename");
    if (!filename) return inv.responder.reject(filename.error());
    auto total = trellis::arg_optional_u64(inv, "total");
    if (!total) return inv.responder.reject(total.error());
    auto path = begin_download(**slot, dir_name, *filename, *total);
    if (!path) return inv.responder.reject(path.error());
    inv.responder.resolve(nlohmann::json(*path));
}

template <class Slot>
trellis::Result<ChunkResult> chunk(trellis::Invocation& inv) {
    auto slot = TRY(trellis::arg_state<Slot>(inv, "slot"));
    return append_chunk(*slot, TRY(trellis::arg_text(inv, "data")));
}

}  // namespace

void telvo_update_begin(trellis::Invocation& inv) {
    begin<UpdateSlot>(inv, update_dir_name);
}

void telvo_brindo_begin(trellis::Invocation& inv) {
    begin<BrindoSlot>(inv, brindo_dir_name);
}

void telvo_update_chunk(trellis::Invocation& inv) {
    auto done = chunk<UpdateSlot>(inv);
    if (!done) return inv.responder.reject(done.error());
    inv.app.emit("telvo://update-progress",
                 update_progress_json(done->written, done->total,
                                      progress_percent(done->written, done->total)));
    inv.responder.resolve_json(std::to_string(done->written));
}

void telvo_brindo_chunk(trellis::Invocation& inv) {
    auto done = chunk<BrindoSlot>(inv);
    if (!done) return inv.responder.reject(done.error());
    inv.responder.resolve_json(std::to_string(done->written));
}

void telvo_brindo_cancel(trellis::Invocation& inv) {
    auto slot = trellis::arg_state<BrindoSlot>(inv, "slot");
    if (!slot) return inv.responder.reject(slot.error());
    auto done = cancel_download(**slot);
    if (!done) return inv.responder.reject(done.error());
    inv.responder.resolve_null();
}

void exit_after_delay(trellis::App app) {
    // A main-loop timer, so that no thread outlives the loop; the reply reaches the page first.
    auto* weak = new std::weak_ptr<trellis::AppShared>(app.weak());
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 900,
        [](gpointer data) -> gboolean {
            if (auto shared = static_cast<std::weak_ptr<trellis::AppShared>*>(data)->lock()) {
                trellis::App(shared).exit(0);
            }
            return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<trellis::AppShared>*>(data); });
}

void telvo_update_install(trellis::Invocation& inv) {
    auto slot = trellis::arg_state<UpdateSlot>(inv, "slot");
    if (!slot) return inv.responder.reject(slot.error());
    auto path = start_update_installer(**slot);
    if (!path) return inv.responder.reject(path.error());
    exit_after_delay(inv.app);
    inv.responder.resolve(nlohmann::json(*path));
}

}  // namespace telvo
