#pragma once

#include <string>
#include <string_view>

namespace telvo::signin {

// Keeps only a same-site path (with query and fragment) of an address or a path, so a hand-off
// can never lead to another site: "https://h/a?b#c" gives "/a?b#c", "h" gives "/", "////a" "/a".
std::string next_path_only(std::string_view text);

}  // namespace telvo::signin
