#pragma once
// The gate and ready commands: they answer only the application's own page.

#include "framework/invocation.h"

namespace telvo {

void telvo_gate_open(trellis::Invocation& inv);
void telvo_gate_show(trellis::Invocation& inv);
void telvo_app_ready(trellis::Invocation& inv);

}  // namespace telvo
