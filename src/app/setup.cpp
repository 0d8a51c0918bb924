#include "src/app/setup.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

#include "framework/url.h"
#include "src/app/permission_filter.h"
#include "src/download_slot/download_slot.h"
#include "src/signin/signin_flow.h"
#include "src/signin/watcher.h"
#include "src/startup/desktop_bridge.h"
#include "src/startup/startup_rules.h"

namespace telvo {

namespace {

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Case-insensitive: an accepted start address may be typed "HTTPS://...", and it must still open
// as the panel address rather than the local placeholder page.
bool begins_with_http(std::string_view s) {
    return s.size() >= 4 && g_ascii_strncasecmp(s.data(), "http", 4) == 0;
}

}  // namespace

trellis::Status setup_app(trellis::App& app, const SetupCapture& capture) {
    app.manage(std::make_shared<UpdateSlot>());
    app.manage(std::make_shared<BrindoSlot>());

    // The start-up sign-in runs to its end here, before the window exists.
    std::optional<std::string> handoff;
    if (signin::shared_signin_enabled()) {
        handoff = signin::start_signin(signin::shell_signin_context(), capture.start.text);
    } else {
        signin::signin_log("start: off");
    }

    trellis::WindowOptions options;
    options.label = main_label;
    const std::string& address = handoff ? *handoff : capture.start.text;
    if (begins_with_http(address)) {
        // The start address was read once, at start.
        auto url = handoff ? trellis::read_web_address(*handoff) : capture.start.address;
        if (!url) fatal("invalid start address");
        options.url = url->text;
    } else {
        options.url = "index.html";
        options.local = true;
    }
    options.title = capture.window_title;
    options.inner_size = {1280, 800};
    options.min_inner_size = trellis::Size{480, 360};
    options.init_scripts.push_back(panel_init_script(
        capture.start.text, boot_language(LocaleEnv::from_environment()), desktop_bridge()));

    trellis::WindowHandle window = TRY(app.create_window(std::move(options)));

    (void)window.with_webview([](GtkWindow*, WebKitWebView* v) { enable_media_capture(v); });
    if (begins_with_http(capture.start.text)) {
        std::optional<std::string> host;
        if (capture.start.address) host = capture.start.address->host;
        (void)window.with_webview(
            [&host](GtkWindow*, WebKitWebView* v) { install_permission_filter(v, host); });
    }

    if (signin::shared_signin_enabled()) {
        trellis::WindowHandle main = window;
        std::optional<trellis::WebAddress> wall = capture.start.address;
        // Weak: the window's handlers must not keep the application alive.
        (void)main.on_event([weak = app.weak(), main, wall](const trellis::WindowEvent& event) {
            if (auto shared = weak.lock()) {
                signin::on_main_window_event(trellis::App(shared), main, wall, event);
            }
        });
        try {
            // Kept by the application, which stops and joins it when the loop has ended.
            app.manage(std::make_shared<signin::RemoteSignoutWatcher>(main, wall));
        } catch (const std::system_error&) {
            fatal("failed to spawn thread");
        }
    }
    return {};
}

}  // namespace telvo
