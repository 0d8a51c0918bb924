#pragma once
#include <optional>
#include <string>
#include <vector>

namespace telvo {
// Answers "--telvo-signin-state" or "--telvo-signout" when present anywhere on the command line
// (the program path included) and gives the process's exit code; none when neither is there.
std::optional<int> answer_signin_flags(const std::vector<std::string>& args);
}  // namespace telvo
