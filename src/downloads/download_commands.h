#pragma once
// The page commands of update and catalogue downloads.

#include "framework/invocation.h"

namespace telvo {

void telvo_update_begin(trellis::Invocation& inv);
void telvo_update_chunk(trellis::Invocation& inv);
void telvo_update_install(trellis::Invocation& inv);
void telvo_brindo_begin(trellis::Invocation& inv);
void telvo_brindo_chunk(trellis::Invocation& inv);
void telvo_brindo_cancel(trellis::Invocation& inv);

// In 900 ms, so the reply reaches the page first, asks the event loop to end with code 0.
void exit_after_delay(trellis::App app);

}  // namespace telvo
