// The application's own pages, served from the embedded assets under shell://localhost/.

#include <gio/gio.h>

#include "framework/app_shared.h"

namespace trellis {

namespace {

// The comparison is case-sensitive: "/logo.png" is image/png, but "/LOGO.PNG" falls through to
// application/octet-stream.
const char* mime_type(std::string_view path) {
    auto ends = [&](std::string_view s) {
        return path.size() >= s.size() && path.substr(path.size() - s.size()) == s;
    };
    if (ends(".html") || ends(".htm")) return "text/html";
    if (ends(".js") || ends(".mjs")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".json")) return "application/json";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".ico")) return "image/x-icon";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<AppShared*>(data);
    const char* requested = webkit_uri_scheme_request_get_path(request);
    std::string path = requested ? requested : "";
    // Assets are looked up with their leading slash, so the root maps to "/index.html" and not
    // "index.html".
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<std::string> body;
    if (app->context.assets) body = app->context.assets->get(path);
    if (!body) {
        GErrorPtr error(
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str()));
        // The request does not take over the error; GErrorPtr frees it on return.
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // The size is read before the string is moved out of body.
    auto size = static_cast<gint64>(body->size());
    // The bytes borrow the string's buffer instead of copying it, so the string needs a heap home
    // that outlives this call. Their free function deletes it.
    auto holder = std::make_unique<std::string>(std::move(*body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        holder.get()));
    // From here the bytes own the string; keeping it in holder as well would delete it twice.
    holder.release();
    // The stream holds its own reference to the bytes, so the local one may go when this function
    // returns.
    auto stream =
        GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), size, mime_type(path));
}

}  // namespace

void register_local_protocol(AppShared& app) {
    // The AppShared outlives the web context it owns.
    webkit_web_context_register_uri_scheme(app.web_context.get(), "shell", serve, &app, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(app.web_context.get()), "shell");
}

}  // namespace trellis
