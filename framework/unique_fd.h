#pragma once
// A file descriptor with one owner, and the system error's text as a value.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "framework/result.h"

namespace trellis {

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    UniqueFd(UniqueFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = std::exchange(o.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now; the error number of a failed close, else 0.
    int close() {
        int fd = std::exchange(m_fd, -1);
        return (fd >= 0 && ::close(fd) != 0 && errno != EINTR) ? errno : 0;
    }

  private:
    int m_fd;
};

// "No such file or directory" and the like.
inline Error system_error(int code) {
    return err(std::strerror(code));
}

}  // namespace trellis
