/*
 * Carries out page requests to control a window, open another panel window or start another
 * process. Each command reads its arguments in full before acting and rejects on the first error.
 * Both opening commands pass the address through one check and go on with the parsed text rather
 * than the text received. Sizes and labels from the page are first brought into range by small
 * pure functions.
 */
#include "src/window/window_commands.h"

#include <algorithm>

#include "config/settings.h"
#include "framework/args.h"
#include "framework/main_thread.h"
#include "framework/process.h"
#include "src/startup/desktop_bridge.h"
#include "src/startup/startup_rules.h"

namespace telvo {

// Missing values become 1280 by 800 and the rest is held in range: 100 by 9000 gives 320 by 4320.
trellis::Size window_ctl_size(std::optional<double> width, std::optional<double> height) {
    return {std::clamp(width.value_or(1280), 320.0, 7680.0),
            std::clamp(height.value_or(800), 240.0, 4320.0)};
}

// The floor is higher than for resizing: 100 by 100 gives 480 by 360 here and 320 by 240 there.
trellis::Size panel_window_size(std::optional<double> width, std::optional<double> height) {
    return {std::clamp(width.value_or(1280), 480.0, 7680.0),
            std::clamp(height.value_or(800), 360.0, 4320.0)};
}

std::string panel_window_label(const std::optional<std::string>& label) {
    std::string kept;
    if (label) {
        // The limit counts kept characters, not those read: "my game#1" gives "mygame1". Bytes are
        // taken as unsigned because std::isalnum is undefined for negative values, and the ASCII
        // test drops the bytes of accented letters whatever the C locale says.
        for (unsigned char c : *label) {
            if (kept.size() == 48) break;
            if ((c < 0x80 && std::isalnum(c)) || c == '_' || c == '-') kept += static_cast<char>(c);
        }
    }
    return kept.empty() ? std::string(default_window_label) : kept;
}

// `parsed` is left filled in some refused cases too, such as an http address on the right host, so
// it may be used only after Ok. A default address that does not read is reported ahead of any
// fault in `url`.
AddressCheck check_panel_address(std::string_view url, std::optional<trellis::WebAddress>& parsed) {
    auto panel = trellis::read_web_address(default_panel_address());
    if (!panel) return AddressCheck::NoPanelAddress;
    parsed = trellis::read_web_address(url);
    if (!parsed) {
        return trellis::is_absolute_url(url) ? AddressCheck::ForeignHost : AddressCheck::BadAddress;
    }
    if (parsed->scheme != "https" || parsed->host != panel->host) return AddressCheck::ForeignHost;
    return AddressCheck::Ok;
}

std::string panel_window_init_script() {
    auto panel = trellis::read_web_address(default_panel_address());
    // A default address that does not read goes in as it stands.
    std::string address = panel ? panel->text : default_panel_address();
    return "window.__TV_PANEL_URL=" + quote_script_string(address) + ";\n" + desktop_bridge();
}

namespace {

trellis::Status window_ctl(trellis::WindowHandle& window, std::string_view op,
                           std::optional<double> width, std::optional<double> height) {
    // Full screen and maximised states are left first, since they would otherwise govern the size.
    // Only a failed resize is reported; the steps around it are best effort.
    if (op == "size") {
        (void)window.set_fullscreen(false);
        (void)window.unmaximize();
        if (auto s = window.set_inner_size(window_ctl_size(width, height)); !s) return s;
        (void)window.center();
        return {};
    }
    if (op == "close") return window.close();
    if (op == "front") {
        (void)window.show();
        return window.set_focus();
    }
    if (op == "framed") return window.set_decorations(true);
    if (op == "frameless") return window.set_decorations(false);
    if (op == "maximize") return window.maximize();
    if (op == "fullscreen") return window.set_fullscreen(true);
    return trellis::err("telvo_window_ctl: unknown op");
}

}  // namespace

void telvo_window_ctl(trellis::Invocation& inv) {
    auto window = trellis::arg_window(inv);
    if (!window) return inv.responder.reject(window.error());
    auto op = trellis::arg_text(inv, "op");
    if (!op) return inv.responder.reject(op.error());
    auto width = trellis::arg_optional_number(inv, "width");
    if (!width) return inv.responder.reject(width.error());
    auto height = trellis::arg_optional_number(inv, "height");
    if (!height) return inv.responder.reject(height.error());

    // All arguments are read by now, so a malformed width rejects even an op that ignores it, such
    // as "close".
    auto done = window_ctl(*window, *op, *width, *height);
    if (!done) return inv.responder.reject(done.error());
    inv.responder.resolve_null();
}

void telvo_open_window(trellis::Invocation& inv) {
    auto url = trellis::arg_text(inv, "url");
    if (!url) return inv.responder.reject(url.error());
    auto width = trellis::arg_optional_number(inv, "width");
    if (!width) return inv.responder.reject(width.error());
    auto height = trellis::arg_optional_number(inv, "height");
    if (!height) return inv.responder.reject(height.error());
    auto label = trellis::arg_optional_text(inv, "label");
    if (!label) return inv.responder.reject(label.error());
    auto title = trellis::arg_optional_text(inv, "title");
    if (!title) return inv.responder.reject(title.error());

    std::optional<trellis::WebAddress> parsed;
    switch (check_panel_address(*url, parsed)) {
        case AddressCheck::NoPanelAddress:
            return inv.responder.reject("telvo_open_window: no panel address");
        case AddressCheck::BadAddress:
            return inv.responder.reject("telvo_open_window: bad address");
        case AddressCheck::ForeignHost:
            return inv.responder.reject("telvo_open_window: foreign host refused");
        case AddressCheck::Ok:
            break;
    }

    trellis::WindowOptions options;
    // Filtered before the lookup, so "game 1" and "game1" name the same window.
    options.label = panel_window_label(*label);
    options.url = parsed->text;
    options.title = title->value_or(std::string(default_window_title));
    options.inner_size = panel_window_size(*width, *height);
    options.init_scripts.push_back(panel_window_init_script());
    // Looked up and built in one step on the main thread, so that two calls for one label in
    // flight together open one window and the later call only focuses it.
    auto opened = trellis::run_on_main([&]() -> trellis::Status {
        auto window = inv.app.get_window(options.label);
        // An existing window keeps its page, title and size; the new options are dropped.
        if (window) {
            (void)window->show();
        } else {
            window = TRY(inv.app.create_window(std::move(options)));
        }
        (void)window->set_focus();
        return {};
    });
    if (!opened) return inv.responder.reject(opened.error());
    inv.responder.resolve_null();
}

void telvo_open_app_window(trellis::Invocation& inv) {
    auto url = trellis::arg_text(inv, "url");
    if (!url) return inv.responder.reject(url.error());

    std::optional<trellis::WebAddress> parsed;
    switch (check_panel_address(*url, parsed)) {
        case AddressCheck::NoPanelAddress:
            return inv.responder.reject("telvo_open_app_window: no panel address");
        case AddressCheck::BadAddress:
            return inv.responder.reject("bad address");
        case AddressCheck::ForeignHost:
            return inv.responder.reject("foreign host refused");
        case AddressCheck::Ok:
            break;
    }
    auto exe = trellis::current_executable();
    if (!exe) return inv.responder.reject(exe.error());
    // The parsed address is the child's first argument, the place where select_start_address looks
    // for one.
    auto started = trellis::spawn_detached({*exe, parsed->text});
    if (!started) return inv.responder.reject(started.error());
    inv.responder.resolve_null();
}

}  // namespace telvo
