#include "shared-signin/src/net/signout_marker.h"

#include <fcntl.h>
#include <glib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>

#include "shared-signin/src/net/signin_dir.h"
#include "shared-signin/src/net/unique_fd.h"
#include "shared-signin/src/net/white_space.h"

namespace telvo::signin {

namespace {

constexpr const char* kMarkerName = "signed-out-at";

std::optional<std::int64_t> parse_stamp(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> read_all(int fd) {
    std::string content;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return content;
        content.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::int64_t now_millis() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::int64_t read_signed_out_at(const std::string& dir) {
    auto opened = open_signin_dir(dir, false);
    if (!opened) return 0;
    UniqueFd fd(::openat(opened->get(), kMarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return 0;
    auto content = read_all(fd.get());
    if (!content || !g_utf8_validate_len(content->data(), content->size(), nullptr)) return 0;
    return parse_stamp(trim_white_space(*content)).value_or(0);
}

std::optional<std::int64_t> write_signed_out_marker(const std::string& dir) {
    auto opened = open_signin_dir(dir, true);
    if (!opened) return std::nullopt;
    const std::int64_t current = read_signed_out_at(dir);
    const std::int64_t above =
        current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
    const std::int64_t stamp = std::max(now_millis(), above);
    UniqueFd fd(::openat(opened->get(), kMarkerName,
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return std::nullopt;
    std::string text = std::to_string(stamp) + "\n";
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return stamp;
}

}  // namespace telvo::signin
