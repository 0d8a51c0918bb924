#pragma once
// Lexical operations on POSIX paths, as the path commands answer them. Nothing here touches the
// file system except resolve(), which starts from the working directory it is given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis::path_ops {

bool is_absolute(std::string_view path);
// Drops empty and "." segments and folds ".." lexically; ".." above the root is dropped, above a
// relative start is kept. No trailing "/" except for the root; "" becomes ".".
std::string normalize(std::string_view path);
// The non-empty segments joined with "/", normalized; no segment at all gives ".".
std::string join(const std::vector<std::string>& paths);
// Like join, but from `cwd`, and an absolute segment starts over.
std::string resolve(const std::vector<std::string>& paths, std::string_view cwd);
// The path without its last segment: "/a/b/" -> "/a", "a" -> ".", "/" -> "/".
std::string dirname(std::string_view path);
// The last segment, without `ext` when it ends with it and is longer: ("/a/b.txt", ".txt") -> "b".
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
// The extension of the last segment without the dot: "a/b.tar.gz" -> "gz"; "" when it has
// none (".bashrc" and "name." have none).
std::string extname(std::string_view path);

}  // namespace trellis::path_ops
