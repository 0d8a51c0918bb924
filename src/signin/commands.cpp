#include "src/signin/commands.h"

namespace telvo::signin {

void telvo_signin_state(trellis::Invocation& inv) { inv.responder.resolve_json("{\"signed_in\":false}"); }
void telvo_signin_mint(trellis::Invocation& inv) { inv.responder.resolve_json("false"); }
void telvo_signin_share(trellis::Invocation& inv) { inv.responder.resolve_json("false"); }
void telvo_signin_forget(trellis::Invocation& inv) { inv.responder.resolve_json("false"); }
void telvo_signin_forget_here(trellis::Invocation& inv) { inv.responder.resolve_json("false"); }

}  // namespace telvo::signin
