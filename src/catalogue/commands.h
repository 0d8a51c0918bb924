#pragma once
// The catalogue's install, installed-list and launch commands.

#include "framework/invocation.h"

namespace telvo::brindo {

void telvo_brindo_install(trellis::Invocation& inv);
void telvo_brindo_installed(trellis::Invocation& inv);
void telvo_brindo_launch(trellis::Invocation& inv);

}  // namespace telvo::brindo
