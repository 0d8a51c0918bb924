#pragma once
// The own-page rule: a command is privileged only for the panel page in the main window.

#include <optional>
#include <string_view>

#include "framework/invocation.h"

namespace telvo {

// True when the web view labelled "main" shows an https page on the default panel host.
bool is_own_page(std::string_view webview_label, std::optional<std::string_view> document_url);
// The same for a page call, judged by the address of the document that made it: what the view
// shows now may already be the next page.
bool is_own_page(const trellis::Invocation& inv);

}  // namespace telvo
