#include "src/main/signin_flags.h"

#include <algorithm>
#include <cstdio>

namespace telvo {

std::optional<int> answer_signin_flags(const std::vector<std::string>& args) {
    auto has = [&](const char* flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
    if (!has("--telvo-signin-state") && !has("--telvo-signout")) return std::nullopt;
    std::fprintf(stderr, "shared sign-in: not available in this build\n");
    return 2;
}

}  // namespace telvo
