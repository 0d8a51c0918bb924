#pragma once
// The application context of the shell: configuration, package information, default window icon,
// embedded frontend, permission table and resolved grants, made once at start.

#include "config/embedded_assets.h"
#include "framework/context.h"

namespace telvo {

// Builds the whole context from constants, `assets` and the hosts of settings(). A version or
// pattern that does not compile (it cannot with the built-in values) is fatal: the message goes
// to standard error and the process aborts.
trellis::AppContext build_app_context(EmbeddedAssets assets);

}  // namespace telvo
