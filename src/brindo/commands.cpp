#include "src/brindo/commands.h"

#include <nlohmann/json.hpp>

#include <exception>

#include "framework/args.h"
#include "src/brindo/catalogue_install.h"
#include "src/brindo/installed_list.h"
#include "src/brindo/launch.h"
#include "src/main/download_slot.h"

namespace telvo::brindo {

namespace {

// Waits for a blocking job; a job that failed or never ran answers its failure's text.
template <class T>
trellis::Result<T> join(std::future<T> job) {
    try {
        return job.get();
    } catch (const std::exception& e) {
        return trellis::err(e.what());
    }
}

}  // namespace

void telvo_brindo_install(trellis::Invocation& inv) {
    auto slot = trellis::arg_state<BrindoSlot>(inv, "slot");
    if (!slot) return inv.responder.reject(slot.error());
    auto kind = trellis::arg_optional_text(inv, "kind");
    if (!kind) return inv.responder.reject(kind.error());

    auto taken = take_download(**slot);
    if (!taken) return inv.responder.reject(taken.error());
    auto installed =
        join(inv.app.blocking().submit([kind = kind->value_or(""), path = taken->path] {
            return install_downloaded_package(kind, path);
        }));
    if (!installed) return inv.responder.reject(installed.error());
    if (!*installed) return inv.responder.reject(installed->error());
    const InstallResult& r = installed->value();
    nlohmann::json reply{{"exit", r.exit}};
    if (r.path) reply["path"] = *r.path;
    inv.responder.resolve(reply);
}

void telvo_brindo_installed(trellis::Invocation& inv) {
    auto listed = join(inv.app.blocking().submit([] { return list_installed_appimages(); }));
    if (!listed) return inv.responder.reject(listed.error());
    nlohmann::json reply = nlohmann::json::array();
    for (const auto& e : *listed) {
        reply.push_back(
            {{"key", e.key}, {"name", e.name}, {"version", e.version}, {"location", e.location}});
    }
    inv.responder.resolve(reply);
}

void telvo_brindo_launch(trellis::Invocation& inv) {
    auto path = trellis::arg_text(inv, "path");
    if (!path) return inv.responder.reject(path.error());
    auto launched = launch_program(*path);
    if (!launched) return inv.responder.reject(launched.error());
    inv.responder.resolve_null();
}

}  // namespace telvo::brindo
