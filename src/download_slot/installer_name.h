#pragma once
// The name a download file gets: a cleaned installer name of a known kind.

#include <string>
#include <string_view>

#include "framework/result.h"
#include "framework/text.h"

namespace telvo {

// Keeps the last path part (after "/" or "\"), only ASCII letters, digits, "-", "." and "_",
// without leading or trailing dots; 1-128 bytes ("bad installer name") ending in .exe, .msi,
// .appimage or .deb in any case ("unsupported installer kind").
trellis::Result<std::string> sanitize_installer_name(std::string_view name);

// ASCII-only lower-casing, as installer kinds are told apart by their name.
using trellis::ascii_lower;

}  // namespace telvo
