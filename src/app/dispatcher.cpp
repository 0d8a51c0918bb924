#include "src/app/dispatcher.h"

#include <algorithm>
#include <array>
#include <memory>

#include "src/catalogue/commands.h"
#include "src/downloads/download_commands.h"
#include "src/signin/commands.h"
#include "src/speech/speech.h"
#include "src/window/gate.h"
#include "src/window/window_commands.h"

namespace telvo {

namespace {

using enum RunMode;

// Sorted by name for the binary search.
constexpr auto commands = [] {
    std::array<CommandEntry, 23> table{{
        {"tts_stop", OnMainThread, tts_stop},
        {"tts_speak", OnMainThread, tts_speak},
        {"tts_available", OnMainThread, tts_available},
        {"telvo_gate_open", OnMainThread, telvo_gate_open},
        {"telvo_gate_show", OnMainThread, telvo_gate_show},
        {"telvo_app_ready", OnMainThread, telvo_app_ready},
        {"telvo_window_ctl", DetachedTask, telvo_window_ctl},
        {"telvo_open_window", DetachedTask, telvo_open_window},
        {"telvo_open_app_window", OnMainThread, telvo_open_app_window},
        {"telvo_signin_state", OnMainThread, signin::telvo_signin_state},
        {"telvo_signin_mint", DetachedTask, signin::telvo_signin_mint},
        {"telvo_signin_share", DetachedTask, signin::telvo_signin_share},
        {"telvo_signin_forget", DetachedTask, signin::telvo_signin_forget},
        {"telvo_signin_forget_here", DetachedTask, signin::telvo_signin_forget_here},
        {"telvo_update_begin", OnMainThread, telvo_update_begin},
        {"telvo_update_chunk", OnMainThread, telvo_update_chunk},
        {"telvo_update_install", OnMainThread, telvo_update_install},
        {"telvo_brindo_begin", OnMainThread, telvo_brindo_begin},
        {"telvo_brindo_chunk", OnMainThread, telvo_brindo_chunk},
        {"telvo_brindo_cancel", OnMainThread, telvo_brindo_cancel},
        {"telvo_brindo_install", DetachedTask, brindo::telvo_brindo_install},
        {"telvo_brindo_installed", DetachedTask, brindo::telvo_brindo_installed},
        {"telvo_brindo_launch", OnMainThread, brindo::telvo_brindo_launch},
    }};
    std::sort(table.begin(), table.end(),
              [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
    return table;
}();

}  // namespace

const CommandEntry* find_command(std::string_view name) {
    auto it =
        std::lower_bound(commands.begin(), commands.end(), name,
                         [](const CommandEntry& e, std::string_view n) { return e.name < n; });
    return it != commands.end() && it->name == name ? &*it : nullptr;
}

bool dispatch_command(trellis::Invocation& inv) {
    const CommandEntry* entry = find_command(inv.command);
    if (!entry) return false;
    if (entry->mode == OnMainThread) {
        entry->run(inv);
        return true;
    }
    // Detached: the task owns the invocation and answers it when done, or hands it on to the
    // continuation of a blocking job that answers it.
    auto owned = std::make_shared<trellis::Invocation>(std::move(inv));
    bool queued = owned->app.tasks().post([owned, run = entry->run] { run(*owned); });
    if (!queued) owned->responder.reject("worker");
    return true;
}

}  // namespace telvo
