#include "shared-signin/src/net/device_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "shared-signin/src/net/signin_dir.h"

namespace telvo::signin {

namespace {

constexpr const char* kLockName = "device.lock";
constexpr std::int64_t kStaleAfterNanos = 20'000'000'000;
constexpr auto kRetryPause = std::chrono::milliseconds(40);

std::int64_t nanos(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool is_stale(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanos(now) - nanos(st.st_mtim) > kStaleAfterNanos;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string pid_line(pid_t pid) {
    return std::to_string(pid) + "\n";
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool holds_text(int dirfd, const char* name, std::string_view expected) {
    UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    char buf[64];
    std::string content;
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
        if (content.size() > expected.size()) return false;
    }
    return content == expected;
}

// A name beside the lock file that no other remover uses.
std::string aside_name() {
    static std::atomic<unsigned> counter{0};
    return ".device.lock." + std::to_string(::getpid()) + "." + std::to_string(++counter) +
           ".removed";
}

// Moves the lock file aside atomically, so that what is checked is exactly what is removed.
// When `may_remove` refuses the moved file (it changed since the caller looked), it is linked
// back unless a new lock file appeared meanwhile. Residual race: a process that creates a lock
// file in the microseconds while a refused file is aside then shares the lock with that file's
// owner; it needs a holder to change the file between the caller's check and the move.
// Returns false when the lock file could not be moved for another reason than its absence.
template <class Keep>
bool remove_if(int dirfd, Keep&& may_remove) {
    const std::string aside = aside_name();
    if (::renameat(dirfd, kLockName, dirfd, aside.c_str()) != 0) return errno == ENOENT;
    struct stat moved {};
    bool removable = ::fstatat(dirfd, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                     may_remove(moved, aside.c_str());
    if (!removable) (void)::linkat(dirfd, aside.c_str(), dirfd, kLockName, 0);
    (void)::unlinkat(dirfd, aside.c_str(), 0);
    return true;
}

}  // namespace

DeviceLock::DeviceLock(std::string dir, std::string path, dev_t dev, ino_t ino, pid_t pid)
    : m_dir(std::move(dir)),
      m_path(std::move(path)),
      m_dev(dev),
      m_ino(ino),
      m_pid(pid),
      m_held(true) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : m_dir(std::move(other.m_dir)),
      m_path(std::move(other.m_path)),
      m_dev(other.m_dev),
      m_ino(other.m_ino),
      m_pid(other.m_pid),
      m_held(std::exchange(other.m_held, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release_device_lock(*this);
        m_dir = std::move(other.m_dir);
        m_path = std::move(other.m_path);
        m_dev = other.m_dev;
        m_ino = other.m_ino;
        m_pid = other.m_pid;
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

DeviceLock::~DeviceLock() {
    release_device_lock(*this);
}

Expected<DeviceLock, LockError> acquire_device_lock(const std::string& dir,
                                                    std::chrono::nanoseconds wait) {
    auto opened = open_signin_dir(dir, true);
    if (!opened) return unexpected(LockError{LockError::Kind::Io, opened.error()});
    const int dirfd = opened->get();
    const std::string path = dir + "/" + kLockName;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        UniqueFd fd(
            ::openat(dirfd, kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            const pid_t pid = ::getpid();
            write_all(fd.get(), pid_line(pid));
            struct stat st {};
            (void)::fstat(fd.get(), &st);
            return DeviceLock(dir, path, st.st_dev, st.st_ino, pid);
        }
        if (errno == EINTR) continue;
        if (errno != EEXIST) {
            return unexpected(LockError{LockError::Kind::Io,
                                        "cannot create " + path + ": " + std::strerror(errno)});
        }
        struct stat seen {};
        if (::fstatat(dirfd, kLockName, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
        } else if (S_ISREG(seen.st_mode) && is_stale(seen)) {
            // Left by a crashed holder: break it, but only if it is still that same file.
            bool moved = remove_if(dirfd, [&](const struct stat& moved_st, const char*) {
                return same_file(seen, moved_st);
            });
            if (moved) continue;
        }
        if (std::chrono::steady_clock::now() - start >= wait) {
            return unexpected(LockError{LockError::Kind::Timeout, {}});
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

void release_device_lock(DeviceLock& lock) {
    if (!lock.m_held) return;
    lock.m_held = false;
    if (::getpid() != lock.m_pid) return;  // a forked child never removes its parent's lock
    auto opened = open_signin_dir(lock.m_dir, false);
    if (!opened) return;
    const int dirfd = opened->get();
    const std::string ours = pid_line(lock.m_pid);
    auto is_ours = [&](const struct stat& st, const char* name) {
        return S_ISREG(st.st_mode) && st.st_dev == lock.m_dev && st.st_ino == lock.m_ino &&
               holds_text(dirfd, name, ours);
    };
    struct stat now {};
    if (::fstatat(dirfd, kLockName, &now, AT_SYMLINK_NOFOLLOW) != 0 || !is_ours(now, kLockName)) {
        return;
    }
    (void)remove_if(dirfd, is_ours);
}

}  // namespace telvo::signin
