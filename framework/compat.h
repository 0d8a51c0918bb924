#pragma once
// Version-specific WebKitGTK calls and workarounds, each with its reason.

#include <webkit2/webkit2.h>

namespace trellis::compat {

// WebKitGTK 2.40 added reply-able script messages; nothing older is supported.
static_assert(WEBKIT_CHECK_VERSION(2, 40, 0), "WebKitGTK 2.40 or newer is required");

}  // namespace trellis::compat
