#pragma once
// Starting the installer of a finished update download.

#include <string>
#include <vector>

#include "framework/result.h"
#include "src/download_slot/download_slot.h"

namespace telvo {

// Checks that the update download is complete, chooses its installer by name and starts it
// detached with its output on the null device. Returns the path as text; the caller then schedules
// the delayed exit. Errors: "state poisoned", "no download in progress", "incomplete download",
// "size mismatch", "Failed to start installer: <text>". The slot is left as it is.
trellis::Result<std::string> start_update_installer(UpdateSlot& slot);

// The installer's argv for a download path: .exe/.msi run silently as an update, .appimage runs
// itself, anything else is handed to xdg-open.
std::vector<std::string> update_installer_command(const std::string& path);

}  // namespace telvo
