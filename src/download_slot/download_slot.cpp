#include "src/download_slot/download_slot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "framework/glib_ptr.h"
#include "framework/unique_fd.h"
#include "src/download_slot/base64.h"
#include "src/download_slot/installer_name.h"

namespace telvo {
namespace {

namespace fs = std::filesystem;
using trellis::err;
using trellis::Result;

using trellis::system_error;
using trellis::UniqueFd;

struct DownloadDir {
    std::string path;
    UniqueFd fd;
};

// TMPDIR, else /tmp; unlike std::filesystem::temp_directory_path it need not exist yet.
fs::path system_temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

trellis::Error unsafe_dir(const std::string& path) {
    return err("unsafe download directory " + path_text(path));
}

// The download directory under the system temporary directory (made with its missing parents),
// private to us: created 0700; an existing one must be a real directory owned by us and is
// brought back to 0700.
Result<DownloadDir> open_download_dir(std::string_view dir_name) {
    const fs::path base = system_temp_dir();
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return err(ec.message());
    std::string path = (base / dir_name).string();

    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return system_error(errno);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == ELOOP || e == ENOTDIR) return unsafe_dir(path);
        return system_error(e);
    }
    DownloadDir dir{path, UniqueFd(fd)};
    struct stat st {};
    if (::fstat(dir.fd.get(), &st) != 0) return system_error(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return unsafe_dir(path);
    if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.fd.get(), 0700) != 0)
        return system_error(errno);
    return dir;
}

// One write(2) for the whole chunk; more only after a short write or a signal.
int write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::string path_text(std::string_view path) {
    trellis::GCharPtr valid(g_utf8_make_valid(path.data(), static_cast<gssize>(path.size())));
    return valid.get();
}

Result<std::string> begin_download(DownloadSlot& slot, std::string_view dir_name,
                                   std::string_view filename, std::optional<std::uint64_t> total) {
    auto name = TRY(sanitize_installer_name(filename));
    auto dir = TRY(open_download_dir(dir_name));

    UniqueFd file(::openat(dir.fd.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return system_error(errno);
    if (int e = file.close()) return system_error(e);

    std::string path = dir.path + "/" + name;
    TRY(slot.locked([&](Download& d) -> trellis::Status {
        d = Download{path, total.value_or(0), 0};
        return {};
    }));
    return path_text(path);
}

Result<ChunkResult> append_chunk(DownloadSlot& slot, std::string_view base64) {
    // One buffer per thread: fresh megabytes for every chunk cost more than decoding them.
    thread_local std::string bytes;
    TRY(decode_base64_into(base64, bytes));

    return slot.locked([&](Download& d) -> Result<ChunkResult> {
        if (!d.path) return err("no download in progress");
        UniqueFd file(::open(d.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (!file.valid()) return system_error(errno);
        if (int e = write_all(file.get(), bytes)) {
            // Drop a partial write so that the file stays as long as `written` says.
            (void)!::ftruncate(file.get(), static_cast<off_t>(d.written));
            return system_error(e);
        }
        if (int e = file.close()) return system_error(e);
        d.written += bytes.size();
        return ChunkResult{d.written, d.total};
    });
}

trellis::Status cancel_download(DownloadSlot& slot) {
    return slot.locked([](Download& d) -> trellis::Status {
        if (d.path) ::unlink(d.path->c_str());
        d = Download{};
        return {};
    });
}

std::int32_t progress_percent(std::uint64_t written, std::uint64_t total) {
    if (total == 0) return -1;
    double percent = std::round(static_cast<double>(written) / static_cast<double>(total) * 100.0);
    return static_cast<std::int32_t>(std::min(percent, 100.0));
}

std::string update_progress_json(std::uint64_t received, std::uint64_t total,
                                 std::int32_t percent) {
    return "{\"received\":" + std::to_string(received) + ",\"total\":" + std::to_string(total) +
           ",\"percent\":" + std::to_string(percent) + "}";
}

}  // namespace telvo
