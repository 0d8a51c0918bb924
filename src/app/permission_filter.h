#pragma once
// The main web view's permission requests: geolocation and camera or microphone only for a
// document on the allowed host; everything else denied.

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace telvo {

enum class PermissionKind { Geolocation, UserMedia, Other };

// True to allow. `page_uri` is the address of the top-level document that asks.
bool permission_allowed(std::optional<std::string_view> page_uri,
                        const std::optional<std::string>& allowed_host, PermissionKind kind);

void enable_media_capture(WebKitWebView* webview);
void install_permission_filter(WebKitWebView* webview, std::optional<std::string> allowed_host);

}  // namespace telvo
