#include "src/catalogue/commands.h"

#include <nlohmann/json.hpp>

#include "framework/args.h"
#include "framework/await_job.h"
#include "src/catalogue/catalogue_install.h"
#include "src/catalogue/installed_list.h"
#include "src/catalogue/launch.h"
#include "src/download_slot/download_slot.h"

namespace telvo::brindo {

namespace {

void answer_install(trellis::Invocation& inv,
                    trellis::Result<trellis::Result<InstallResult>> installed) {
    if (!installed) return inv.responder.reject(installed.error());
    if (!*installed) return inv.responder.reject(installed->error());
    const InstallResult& r = installed->value();
    nlohmann::json reply{{"exit", r.exit}};
    if (r.path) reply["path"] = *r.path;
    inv.responder.resolve(reply);
}

void answer_list(trellis::Invocation& inv, trellis::Result<std::vector<InstalledAppEntry>> listed) {
    if (!listed) return inv.responder.reject(listed.error());
    inv.responder.resolve_json(installed_list_json(*listed));
}

}  // namespace

void telvo_brindo_install(trellis::Invocation& inv) {
    auto slot = trellis::arg_state<BrindoSlot>(inv, "slot");
    if (!slot) return inv.responder.reject(slot.error());
    auto kind = trellis::arg_optional_text(inv, "kind");
    if (!kind) return inv.responder.reject(kind.error());

    auto taken = take_download(**slot);
    if (!taken) return inv.responder.reject(taken.error());
    // A job that failed or never ran answers its failure's text.
    trellis::await_blocking(
        inv,
        [kind = kind->value_or(""), path = taken->path] {
            return install_downloaded_package(kind, path);
        },
        answer_install);
}

void telvo_brindo_installed(trellis::Invocation& inv) {
    trellis::await_blocking(inv, list_installed_appimages, answer_list);
}

void telvo_brindo_launch(trellis::Invocation& inv) {
    auto path = trellis::arg_text(inv, "path");
    if (!path) return inv.responder.reject(path.error());
    auto launched = launch_program(*path);
    if (!launched) return inv.responder.reject(launched.error());
    inv.responder.resolve_null();
}

}  // namespace telvo::brindo
