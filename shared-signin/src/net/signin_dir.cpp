#include "shared-signin/src/net/signin_dir.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace telvo::signin {

namespace {

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::optional<std::string> env_non_empty(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::string system_temp_dir() {
    return env_non_empty("TMPDIR").value_or("/tmp");
}

// A trailing "/" would make open() follow a final symbolic link despite O_NOFOLLOW.
std::string without_trailing_slashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string failure(const std::string& what, const std::string& dir, int error) {
    return what + " " + dir + ": " + std::strerror(error);
}

}  // namespace

std::string signin_dir_name(std::string_view home) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08" PRIx32,
                  static_cast<std::uint32_t>(fnv1a_64(home) & 0xffffffffU));
    return std::string("telvo-signin-") + digits;
}

std::string shared_signin_dir() {
    if (auto given = env_non_empty("TELVO_SIGNIN_DIR")) return *given;
    std::string base = env_non_empty("XDG_RUNTIME_DIR").value_or(system_temp_dir());
    const char* home = std::getenv("HOME");
    std::string_view hashed =
        home != nullptr && g_utf8_validate(home, -1, nullptr) ? std::string_view(home) : "";
    return (std::filesystem::path(base) / signin_dir_name(hashed)).string();
}

Expected<UniqueFd, std::string> open_signin_dir(const std::string& given, bool create) {
    const std::string dir = without_trailing_slashes(given);
    if (create) {
        std::filesystem::path parent = std::filesystem::path(dir).parent_path();
        std::error_code ec;
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        if (ec) {
            return unexpected("cannot create the parents of the sign-in directory " + dir + ": " +
                              ec.message());
        }
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            return unexpected(failure("cannot create the sign-in directory", dir, errno));
        }
    }
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        int error = errno;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return unexpected("the sign-in directory " + dir +
                              " is a symbolic link; refusing to use it");
        }
        return unexpected(failure("cannot open the sign-in directory", dir, error));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return unexpected(failure("cannot inspect the sign-in directory", dir, errno));
    }
    if (st.st_uid != ::geteuid()) {
        return unexpected("the sign-in directory " + dir +
                          " belongs to another user; refusing to use it");
    }
    if (create) (void)::fchmod(fd.get(), 0700);
    return fd;
}

}  // namespace telvo::signin
