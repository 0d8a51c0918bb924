#include "src/main/gate.h"

#include "config/settings.h"
#include "framework/args.h"
#include "framework/url.h"

namespace telvo {

bool is_own_page(std::string_view webview_label, std::optional<std::string_view> current_url) {
    auto panel = trellis::read_web_address(default_panel_address());
    if (!panel || !current_url) return false;
    auto here = trellis::read_web_address(*current_url);
    return here && here->scheme == "https" && here->host == panel->host && webview_label == "main";
}

bool is_own_page(const trellis::Invocation& inv) {
    std::optional<std::string_view> document;
    if (!inv.page_url.empty()) document = inv.page_url;
    return is_own_page(inv.webview_label, document);
}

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
    inv.responder.resolve_null();
}

}  // namespace telvo
