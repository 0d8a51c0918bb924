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

// Per web view: the allowed host, and the address of the document that last committed, which is
// the one that can ask (while a navigation is pending, the view's own address is the next one).
struct FilterState {
    std::optional<std::string> allowed_host;
    std::optional<std::string> committed;
};

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto& state = *static_cast<FilterState*>(data);
    const char* uri = webkit_web_view_get_uri(webview);
    state.committed = uri ? std::optional<std::string>(uri) : std::nullopt;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    const auto& state = *static_cast<const FilterState*>(data);
    PermissionKind kind = PermissionKind::Other;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::Geolocation;
    } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::UserMedia;
    }
    std::optional<std::string_view> page;
    if (state.committed) page = *state.committed;
    if (permission_allowed(page, state.allowed_host, kind)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;  // always decided here; WebKit's default handling never runs
}

void free_state(gpointer data) {
    std::unique_ptr<FilterState>(static_cast<FilterState*>(data));
}

}  // namespace

void enable_media_capture(WebKitWebView* webview) {
    WebKitSettings* settings = webkit_web_view_get_settings(webview);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
}

void install_permission_filter(WebKitWebView* webview, std::optional<std::string> allowed_host) {
    auto state = std::make_unique<FilterState>(FilterState{std::move(allowed_host), std::nullopt});
    if (const char* uri = webkit_web_view_get_uri(webview)) state->committed = uri;
    FilterState* raw = state.get();
    // The view owns the state; it outlives both handlers.
    g_object_set_data_full(G_OBJECT(webview), "telvo-permission-filter", state.release(),
                           free_state);
    g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(webview, "permission-request", G_CALLBACK(on_permission_request), raw);
}

}  // namespace telvo
