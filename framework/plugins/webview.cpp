// Web views: each window holds one, under the window's label.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"

namespace trellis::plugins {

namespace {

using json = nlohmann::json;

// Where the web view sits in its window (below a menu bar, say), in physical pixels.
json position(GtkWindow* w, WebKitWebView* v) {
    // Maps the view's top left corner into window coordinates. GTK reports failure when, for
    // example, a widget is not realized, and the answer is then 0, 0. Under a menu bar 30 logical
    // pixels high at scale 2, y is 60.
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(v), GTK_WIDGET(w), 0, 0, &x, &y)) x = y = 0;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(v));
    return json{{"x", x * scale}, {"y", y * scale}};
}

// The window goes unused, but the parameter has to stay so that the function fits the query type
// ask() takes.
json size(GtkWindow*, WebKitWebView* v) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(v));
    return json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(v)) * scale},
                {"height", gtk_widget_get_allocated_height(GTK_WIDGET(v)) * scale}};
}

// With NDEBUG defined the body is empty and the call still succeeds with null, so a page cannot
// tell from the answer whether anything was toggled.
json toggle_devtools([[maybe_unused]] GtkWindow* w, [[maybe_unused]] WebKitWebView* v) {
#ifndef NDEBUG
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(v);
    // The inspector has a view only while it is open.
    if (webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
    } else {
        webkit_web_inspector_show(inspector);
    }
#endif
    return nullptr;
}

bool get_all_webviews(std::string_view, Invocation& inv) {
    json out = json::array();
    for (const auto& label : inv.app.window_labels()) {
        // A window and its web view share one label, so both fields carry the same text.
        out.push_back({{"label", label}, {"windowLabel", label}});
    }
    inv.responder.resolve(out);
    return true;
}

// Asks the target window's web view on the main thread.
template <json (*query)(GtkWindow*, WebKitWebView*)>
bool ask(std::string_view, Invocation& inv) {
    // The query is a template argument, not a captured value, so each instantiation is a plain
    // function whose address fits CommandHandler in the table below.
    auto target = arg_target_window(inv);
    if (!target) return reject(inv, target.error());
    json out;
    // `out` is filled by reference and read right after the status check, so this relies on the
    // callback having finished once with_webview returns success.
    Status s = target->with_webview([&](GtkWindow* w, WebKitWebView* v) { out = query(w, v); });
    if (!s) return reject(inv, s.error());
    inv.responder.resolve(out);
    return true;
}

// An entry without a handler still counts for permissions, but serve() returns false for it.
constexpr BuiltinCommand commands[] = {
    {"clear_all_browsing_data"},
    {"create_webview"},
    {"create_webview_window"},
    {"get_all_webviews", get_all_webviews},
    {"internal_toggle_devtools", ask<toggle_devtools>},
    {"print"},
    {"reparent"},
    {"set_webview_auto_resize"},
    {"set_webview_background_color"},
    {"set_webview_focus"},
    {"set_webview_position"},
    {"set_webview_size"},
    {"set_webview_zoom"},
    {"webview_close"},
    {"webview_hide"},
    {"webview_position", ask<position>},
    {"webview_show"},
    {"webview_size", ask<size>},
};
constexpr std::string_view defaults[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

}  // namespace

const CommandSet webview_set{"webview", commands, defaults};

}  // namespace trellis::plugins
