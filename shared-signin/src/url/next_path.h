#pragma once

#include <string>
#include <string_view>

namespace telvo::signin {

// Keeps only a same-site path (with query and fragment) of an address or a path, so a hand-off
// can never lead to another site: "https://h/a?b#c" gives "/a?b#c", "h" gives "/", "////a" "/a".
// Read as a browser reads it: tabs and line breaks dropped, a backslash at the front a slash.
std::string next_path_only(std::string_view text);

}  // namespace telvo::signin
