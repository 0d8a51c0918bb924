#include "src/download_slot/installer_name.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace telvo {
namespace {

bool is_kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

trellis::Result<std::string> sanitize_installer_name(std::string_view name) {
    if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos)
        name.remove_prefix(cut + 1);

    std::string cleaned;
    cleaned.reserve(name.size());
    std::copy_if(name.begin(), name.end(), std::back_inserter(cleaned), is_kept);

    auto first = cleaned.find_first_not_of('.');
    if (first == std::string::npos) return trellis::err("bad installer name");
    cleaned = cleaned.substr(first, cleaned.find_last_not_of('.') - first + 1);
    if (cleaned.size() > 128) return trellis::err("bad installer name");

    const std::string lower = ascii_lower(cleaned);
    constexpr std::array<std::string_view, 4> kinds = {".exe", ".msi", ".appimage", ".deb"};
    for (auto kind : kinds) {
        if (lower.ends_with(kind)) return cleaned;
    }
    return trellis::err("unsupported installer kind");
}

}  // namespace telvo
