#include "shared-signin/src/url/next_path.h"

#include "shared-signin/src/net/white_space.h"

namespace telvo::signin {

namespace {

// A browser drops these wherever they stand in an address.
bool dropped_by_browsers(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// In an http(s) address a browser reads a backslash as a slash.
bool is_slash(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

std::string next_path_only(std::string_view address) {
    std::string text(trim_white_space(address));
    std::erase_if(text, dropped_by_browsers);
    std::string_view rest = text;
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
    }
    auto start = rest.find_first_of("/?#");
    if (start == std::string_view::npos) return "/";
    std::string path(rest.substr(start));
    if (path.front() != '/') path.insert(path.begin(), '/');
    // Two slashes of either kind at the front would name another host.
    std::size_t drop = 0;
    while (path.size() - drop > 1 && is_slash(path[drop]) && is_slash(path[drop + 1])) ++drop;
    path.erase(0, drop);
    path.front() = '/';
    return path;
}

}  // namespace telvo::signin
