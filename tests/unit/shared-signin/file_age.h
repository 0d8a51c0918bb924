#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <string>

namespace signin_test {

// Sets the modification time of `path` itself (a symbolic link is not followed) to `age` ago.
inline bool make_older(const std::string& path, std::chrono::seconds age) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {now, now};
    times[1].tv_sec -= static_cast<time_t>(age.count());
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

inline bool make_newer(const std::string& path, std::chrono::seconds ahead) {
    return make_older(path, -ahead);
}

}  // namespace signin_test
