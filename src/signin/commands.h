#pragma once
// The page commands of the shared sign-in.

#include "framework/invocation.h"

namespace telvo::signin {

void telvo_signin_state(trellis::Invocation& inv);
void telvo_signin_mint(trellis::Invocation& inv);
void telvo_signin_share(trellis::Invocation& inv);
void telvo_signin_forget(trellis::Invocation& inv);
void telvo_signin_forget_here(trellis::Invocation& inv);

}  // namespace telvo::signin
