#pragma once

namespace telvo::signin {

// TELVO_SHARED_SIGNIN trimmed equal to "0" turns the shared sign-in off; unset, not UTF-8 or
// any other value leaves it on.
bool shared_signin_enabled();

}  // namespace telvo::signin
