/*
 * Answers page commands that show the window or report readiness, after checking that the call
 * comes from the application's own page. The window argument is read first, so a failure there is
 * reported before the page check.
 */
#include "src/window/gate.h"

#include "framework/args.h"
#include "src/access/own_page.h"

namespace telvo {

namespace {

void show_if_own_page(trellis::Invocation& inv) {
    auto window = trellis::arg_window(inv);
    if (!window) return inv.responder.reject(window.error());
    if (!is_own_page(inv)) return inv.responder.reject("gate: not the application's own page");
    if (auto shown = window->show(); !shown) return inv.responder.reject(shown.error());
    inv.responder.resolve_null();
}

}  // namespace

void telvo_gate_open(trellis::Invocation& inv) {
    show_if_own_page(inv);
}

void telvo_gate_show(trellis::Invocation& inv) {
    show_if_own_page(inv);
}

void telvo_app_ready(trellis::Invocation& inv) {
    auto window = trellis::arg_window(inv);
    if (!window) return inv.responder.reject(window.error());
    if (!is_own_page(inv)) return inv.responder.reject("ready: not the application's own page");
    // Readiness changes nothing here; the page only gets null back.
    inv.responder.resolve_null();
}

}  // namespace telvo
