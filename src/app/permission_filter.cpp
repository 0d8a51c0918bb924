#include "src/app/permission_filter.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "framework/url.h"

namespace telvo {

bool permission_allowed(std::optional<std::string_view> page_uri,
                        const std::optional<std::string>& allowed_host, PermissionKind kind) {
    if (!page_uri || !allowed_host) return false;
    auto url = trellis::read_web_address(*page_uri);
    if (!url || url->host != *allowed_host) return false;
    return kind == PermissionKind::Geolocation || kind == PermissionKind::UserMedia;
}

namespace {

gboolean on_permission_request(WebKitWebView* webview, WebKitPermissionRequest* request,
                               gpointer data) {
    const auto* allowed_host = static_cast<const std::optional<std::string>*>(data);
    PermissionKind kind = PermissionKind::Other;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::Geolocation;
    } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::UserMedia;
    }
    const char* uri = webkit_web_view_get_uri(webview);
    std::optional<std::string_view> page;
    if (uri) page = uri;
    if (permission_allowed(page, *allowed_host, kind)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;  // always decided here; WebKit's default handling never runs
}

void free_allowed_host(gpointer data, GClosure*) {
    std::unique_ptr<std::optional<std::string>>(static_cast<std::optional<std::string>*>(data));
}

}  // namespace

void enable_media_capture(WebKitWebView* webview) {
    WebKitSettings* settings = webkit_web_view_get_settings(webview);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
}

void install_permission_filter(WebKitWebView* webview, std::optional<std::string> allowed_host) {
    // The host lives as long as the connection: its destroy notification frees it.
    auto boxed = std::make_unique<std::optional<std::string>>(std::move(allowed_host));
    g_signal_connect_data(webview, "permission-request", G_CALLBACK(on_permission_request),
                          boxed.release(), free_allowed_host, GConnectFlags{});
}

}  // namespace telvo
