/*
 * Works on path text alone, by splitting at "/", folding the pieces and putting them together
 * again. join() and resolve() only glue their inputs into one raw string and leave the cleaning to
 * normalize(), which is built on segments(). dirname() and basename() instead cut at the last
 * slash once trailing slashes are gone, without folding dots, and extname() starts from the answer
 * of basename().
 */
#include "framework/plugins/path_ops.h"

namespace trellis::path_ops {

namespace {

// The views point into the caller's text, which must outlive them. Empty pieces are skipped:
// "/a//b/" gives "a" and "b".
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// The path without trailing slashes; the root stays "/".
std::string_view trim_trailing(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
    const bool absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    for (std::string_view seg : segments(path)) {
        if (seg == ".") continue;
        if (seg == "..") {
            // A kept ".." cannot be cancelled by the next one: "a/../../b" drops "a", keeps the
            // second ".." and ends as "../b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(seg);
            }
            continue;
        }
        kept.push_back(seg);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out.append(kept[i]);
    }
    return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& paths) {
    std::string joined;
    for (const auto& p : paths) {
        // An empty first entry must not leave a leading slash: {"", "a"} is "a", not "/a".
        if (p.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& paths, std::string_view cwd) {
    std::string joined(cwd);
    for (const auto& p : paths) {
        if (p.empty()) continue;
        if (is_absolute(p)) {
            // From "/w", {"a", "/b", "../c"} starts over at "/b", grows to "/b/../c" and
            // normalizes to "/c".
            joined = p;
        } else {
            joined += '/';
            joined += p;
        }
    }
    return normalize(joined);
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    std::string_view trimmed = trim_trailing(path);
    if (trimmed == "/") return "/";
    std::size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Doubled slashes go too: "a//b" is cut to "a/" and then "a". An empty head means the only
    // slash led the path, as in "/a".
    std::string_view head = trim_trailing(trimmed.substr(0, slash));
    if (head.empty()) return "/";
    return std::string(head);
}

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
    std::string_view trimmed = trim_trailing(path);
    if (trimmed == "/") return "";
    std::size_t slash = trimmed.rfind('/');
    std::string_view base = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (ext && !ext->empty() && base.size() > ext->size() &&
        base.substr(base.size() - ext->size()) == *ext) {
        base.remove_suffix(ext->size());
    }
    return std::string(base);
}

std::string extname(std::string_view path) {
    std::string base = basename(path);
    std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == base.size()) return "";
    return base.substr(dot + 1);
}

}  // namespace trellis::path_ops
