#pragma once
// The cross-process lock "device.lock" of the sign-in directory: it serialises every writer of
// the shared session record among the platform's desktop applications of one user.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "shared-signin/src/expected.h"

namespace telvo::signin {

// Every caller waits this long for the lock.
inline constexpr std::chrono::seconds kDeviceLockWait{3};

struct LockError {
    enum class Kind { Timeout, Io };
    Kind kind = Kind::Timeout;
    std::string text;  // Io only
};

// A held lock. It is released when it goes out of scope, so no path can forget it;
// release_device_lock ends it earlier. Move-only.
class DeviceLock {
  public:
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

    const std::string& path() const { return m_path; }
    bool held() const { return m_held; }

  private:
    DeviceLock(std::string dir, std::string path, dev_t dev, ino_t ino, pid_t pid);
    friend Expected<DeviceLock, LockError> acquire_device_lock(const std::string& dir,
                                                               std::chrono::nanoseconds wait);
    friend void release_device_lock(DeviceLock& lock);

    std::string m_dir;
    std::string m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    pid_t m_pid = 0;
    bool m_held = false;
};

// Creates the sign-in directory when needed and takes the lock, breaking a lock file older than
// 20 seconds and otherwise retrying every 40 ms until `wait` has passed. A failed acquire never
// leaves a lock file of its own behind.
Expected<DeviceLock, LockError> acquire_device_lock(const std::string& dir,
                                                    std::chrono::nanoseconds wait);

// Removes the lock file only while it is still the one this lock created and still holds this
// process's id (another application may have broken it meanwhile); clears the held flag.
void release_device_lock(DeviceLock& lock);

}  // namespace telvo::signin
