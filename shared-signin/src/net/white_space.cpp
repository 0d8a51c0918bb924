#include "shared-signin/src/net/white_space.h"

#include <array>

namespace telvo::signin {

namespace {

// Every White_Space code point above ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class Match>
std::size_t wide_space_length(Match&& match) {
    for (std::string_view s : kWideSpaces) {
        if (match(s)) return s.size();
    }
    return 0;
}

std::size_t space_at_front(std::string_view t) {
    if (t.empty()) return 0;
    if (is_ascii_space(t.front())) return 1;
    return wide_space_length([&](std::string_view s) { return t.starts_with(s); });
}

std::size_t space_at_back(std::string_view t) {
    if (t.empty()) return 0;
    if (is_ascii_space(t.back())) return 1;
    return wide_space_length([&](std::string_view s) { return t.ends_with(s); });
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
    return text;
}

}  // namespace telvo::signin
