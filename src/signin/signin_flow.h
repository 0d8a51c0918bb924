#pragma once
// The shell's side of the shared sign-in: its context, the start-up flow, signing out on every
// device and the command-line flags.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared-signin/src/shared_signin.h"

namespace telvo::signin {

// Made once from the settings, on first use.
const SigninContext& shell_signin_context();

// Writes "[telvo-signin] " + message + a line feed on standard error.
void signin_log(std::string_view message);

// At start: refreshes the shared session and gives the hand-off address that carries a fresh
// panel ticket to `start_address`'s path; none when the page must sign in by itself.
std::optional<std::string> start_signin(const SigninContext& ctx, const std::string& start_address);

// True when a record was removed, false when there was none; else the error word or text.
Expected<bool, std::string> sign_out_everywhere(const SigninContext& ctx);

// Answers "--telvo-signin-state" or "--telvo-signout" when either is anywhere on the command
// line and gives the exit code; none when neither is there.
std::optional<int> answer_signin_flags(const std::vector<std::string>& args);

}  // namespace telvo::signin
