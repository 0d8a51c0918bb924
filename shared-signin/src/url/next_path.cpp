#include "shared-signin/src/url/next_path.h"

#include "shared-signin/src/net/white_space.h"

namespace telvo::signin {

std::string next_path_only(std::string_view text) {
    text = trim_white_space(text);
    if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
        text.remove_prefix(scheme_end + 3);
    }
    auto start = text.find_first_of("/?#");
    if (start == std::string_view::npos) return "/";
    std::string path(text.substr(start));
    if (path.front() != '/') path.insert(path.begin(), '/');
    std::string_view rest = path;
    while (rest.size() > 1 && rest.starts_with("//")) rest.remove_prefix(1);
    return rest.empty() ? "/" : std::string(rest);
}

}  // namespace telvo::signin
