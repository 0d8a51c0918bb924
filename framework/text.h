#pragma once
#include <string>
#include <string_view>

namespace trellis {

// Lower-casing of "A"-"Z" only, whatever the locale: for schemes, hosts, names and kinds.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// `text` with every occurrence of `token` replaced by `value`.
inline std::string replace_all(std::string_view text, std::string_view token,
                               std::string_view value) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0;;) {
        std::size_t hit = text.find(token, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos)).append(value);
        pos = hit + token.size();
    }
}

}  // namespace trellis
