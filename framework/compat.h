#pragma once
// Version-specific WebKitGTK calls and workarounds, each with its reason.

#include <webkit2/webkit2.h>

namespace trellis::compat {

// The web process extension reads typed arrays through JavaScriptCore's GLib API (2.38) and
// talks to the view with user messages (2.28); nothing older than 2.40 is tested.
static_assert(WEBKIT_CHECK_VERSION(2, 40, 0), "WebKitGTK 2.40 or newer is required");

}  // namespace trellis::compat
