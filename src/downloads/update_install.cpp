#include "src/downloads/update_install.h"

#include <sys/stat.h>

#include "framework/process.h"
#include "src/download_slot/installer_name.h"

namespace telvo {
namespace {

std::string lower_file_name(const std::string& path) {
    auto slash = path.rfind('/');
    return ascii_lower(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::vector<std::string> update_installer_command(const std::string& path) {
    const std::string name = lower_file_name(path);
    if (name.ends_with(".exe") || name.ends_with(".msi")) return {path, "/S", "/UPDATE", "/R"};
    if (name.ends_with(".appimage")) return {path};
    return {"xdg-open", path};
}

trellis::Result<std::string> start_update_installer(UpdateSlot& slot) {
    Download download = TRY(slot.locked([](Download& d) -> trellis::Result<Download> {
        if (!d.path) return trellis::err("no download in progress");
        return d;
    }));
    const std::string& path = *download.path;

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0 ||
        static_cast<std::uint64_t>(st.st_size) != download.written)
        return trellis::err("incomplete download");
    if (download.total != 0 && download.total != download.written)
        return trellis::err("size mismatch");

    if (lower_file_name(path).ends_with(".appimage")) ::chmod(path.c_str(), 0755);
    auto child = trellis::spawn_detached(
        update_installer_command(path),
        {.in = trellis::Stdio::Inherit, .out = trellis::Stdio::Null, .err = trellis::Stdio::Null});
    if (!child) return trellis::err("Failed to start installer: " + child.error());
    return path_text(path);
}

}  // namespace telvo
