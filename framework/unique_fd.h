#pragma once
// A file descriptor with one owner, and the system error's text as a value.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/owned.h"
#include "framework/result.h"

namespace trellis {

class UniqueFd : public ScopedHandle<int, -1, ::close> {
  public:
    explicit UniqueFd(int fd = -1) : ScopedHandle(fd < 0 ? -1 : fd) {}

    // Closes now; the error number of a failed close, else 0.
    int close() {
        int fd = release();
        return (fd >= 0 && ::close(fd) != 0 && errno != EINTR) ? errno : 0;
    }
};

// "No such file or directory" and the like.
inline Error system_error(int code) {
    return err(std::strerror(code));
}

}  // namespace trellis
