#pragma once
// The sign-in directory that all of the platform's desktop applications of one user share.

#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/expected.h"
#include "shared-signin/src/net/unique_fd.h"

namespace telvo::signin {

// "telvo-signin-" and the low 32 bits of the 64-bit FNV-1a hash of `home`, as 8 hex digits.
std::string signin_dir_name(std::string_view home);

// TELVO_SIGNIN_DIR when set and non-empty; else XDG_RUNTIME_DIR (or the system temporary
// directory) joined with signin_dir_name(HOME). Never fails.
std::string shared_signin_dir();

// Opens the sign-in directory without following a symbolic link and checks that it belongs to
// this user. With `create`, makes it (parents 0777, itself 0700) and sets its mode to 0700.
// The error text names the directory and what is wrong with it.
Expected<UniqueFd, std::string> open_signin_dir(const std::string& dir, bool create);

}  // namespace telvo::signin
