#include "src/access/own_page.h"

#include "config/settings.h"
#include "framework/url.h"

namespace telvo {

bool is_own_page(std::string_view webview_label, std::optional<std::string_view> document_url) {
    auto panel = trellis::read_web_address(default_panel_address());
    if (!panel || !document_url) return false;
    auto here = trellis::read_web_address(*document_url);
    return here && here->scheme == "https" && here->host == panel->host && webview_label == "main";
}

bool is_own_page(const trellis::Invocation& inv) {
    std::optional<std::string_view> document;
    if (!inv.page_url.empty()) document = inv.page_url;
    return is_own_page(inv.webview_label, document);
}

}  // namespace telvo
