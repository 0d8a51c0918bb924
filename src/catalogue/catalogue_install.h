#pragma once
// Installing the catalogue download: an AppImage into ~/Applications, a Debian package through
// the system package tool.

#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "src/download_slot/download_slot.h"

namespace telvo::brindo {

struct TakenDownload {
    std::string path;
};

// Takes the download out of the slot (the slot is empty afterwards, whatever follows) and checks
// that the file is complete; an incomplete file is deleted. Errors: "state poisoned",
// "no download in progress", "incomplete download".
trellis::Result<TakenDownload> take_download(BrindoSlot& slot);

// {"exit":n} for a Debian package (-1 when the tool was ended by a signal), or
// {"exit":0,"path":...} for an AppImage.
struct InstallResult {
    int exit;
    std::optional<std::string> path;
};

// Blocking. A name ending in .appimage (any case) or kind "appimage" (any case) is copied into
// $HOME/Applications with mode 0755; a .deb goes through `pkexec apt-get install -y <path>`.
// The download is deleted once installed, or after the package tool ran.
// Errors: "no home", "bad name", "unknown package kind", or the system error's text.
trellis::Result<InstallResult> install_downloaded_package(std::string_view kind,
                                                          const std::string& path);

}  // namespace telvo::brindo
