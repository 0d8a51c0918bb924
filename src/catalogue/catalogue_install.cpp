#include "src/catalogue/catalogue_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/process.h"
#include "framework/unique_fd.h"
#include "src/download_slot/installer_name.h"

namespace telvo::brindo {
namespace {

namespace fs = std::filesystem;
using trellis::err;
using trellis::Result;

using trellis::system_error;
using trellis::UniqueFd;

int copy_contents(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            done += w;
        }
    }
}

// Copies a regular file to `dest` with mode 0755, replacing what is there. The copy is written
// under a temporary name in the same folder and renamed at the end, so a failed copy never
// leaves a partial file under the final name.
trellis::Status copy_as_program(const std::string& source, const fs::path& dest) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid()) return system_error(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return system_error(errno);
    if (!S_ISREG(st.st_mode)) return system_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

    std::string temp = (dest.parent_path() / ("." + dest.filename().string() + ".XXXXXX")).string();
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.valid()) return system_error(errno);
    int e = copy_contents(in.get(), out.get());
    if (!e && ::fchmod(out.get(), 0755) != 0) e = errno;
    if (!e && ::fsync(out.get()) != 0) e = errno;
    if (!e) e = out.close();
    if (!e && ::rename(temp.c_str(), dest.c_str()) != 0) e = errno;
    if (e) {
        ::unlink(temp.c_str());
        return system_error(e);
    }
    return {};
}

Result<InstallResult> install_appimage(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (!home) return err("no home");
    const fs::path apps = fs::path(home) / "Applications";
    std::error_code ec;
    fs::create_directories(apps, ec);
    if (ec) return err(ec.message());

    const fs::path name = fs::path(path).filename();
    if (name.empty() || name == "." || name == "..") return err("bad name");
    const fs::path dest = apps / name;
    TRY(copy_as_program(path, dest));
    ::unlink(path.c_str());
    return InstallResult{0, path_text(dest.string())};
}

Result<InstallResult> install_deb(const std::string& path) {
    int code = TRY(trellis::run_and_wait({"pkexec", "apt-get", "install", "-y", path}));
    ::unlink(path.c_str());
    return InstallResult{code, std::nullopt};
}

}  // namespace

Result<TakenDownload> take_download(BrindoSlot& slot) {
    Download taken = TRY(slot.locked([](Download& d) -> Result<Download> {
        if (!d.path) return err("no download in progress");
        return std::exchange(d, Download{});
    }));
    std::string path = std::move(*taken.path);

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0 ||
        static_cast<std::uint64_t>(st.st_size) != taken.written ||
        (taken.total != 0 && taken.total != taken.written)) {
        ::unlink(path.c_str());
        return err("incomplete download");
    }
    return TakenDownload{std::move(path)};
}

Result<InstallResult> install_downloaded_package(std::string_view kind, const std::string& path) {
    const std::string lower = ascii_lower(path);
    if (lower.ends_with(".appimage") || ascii_lower(kind) == "appimage")
        return install_appimage(path);
    if (lower.ends_with(".deb")) return install_deb(path);
    return err("unknown package kind");
}

}  // namespace telvo::brindo
