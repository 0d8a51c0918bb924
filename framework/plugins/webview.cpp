// Web views: each window holds one, under the window's label.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"

namespace trellis::plugins {

namespace {

using json = nlohmann::json;

using Query = std::function<json(GtkWindow*, WebKitWebView*)>;

// Where the web view sits in its window (below a menu bar, say), in physical pixels.
json position(GtkWindow* w, WebKitWebView* v) {
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(v), GTK_WIDGET(w), 0, 0, &x, &y)) x = y = 0;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(v));
    return json{{"x", x * scale}, {"y", y * scale}};
}

json size(GtkWindow*, WebKitWebView* v) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(v));
    return json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(v)) * scale},
                {"height", gtk_widget_get_allocated_height(GTK_WIDGET(v)) * scale}};
}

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

}  // namespace

PluginHandler webview() {
    return [](std::string_view command, Invocation& inv) -> bool {
        if (command == "get_all_webviews") {
            json out = json::array();
            for (const auto& label : inv.app.window_labels()) {
                out.push_back({{"label", label}, {"windowLabel", label}});
            }
            inv.responder.resolve(out);
            return true;
        }
        Query query;
        if (command == "webview_position") {
            query = position;
        } else if (command == "webview_size") {
            query = size;
        } else if (command == "internal_toggle_devtools") {
            query = toggle_devtools;
        } else {
            return false;
        }
        auto target = arg_target_window(inv);
        if (!target) return reject(inv, target.error());
        json out;
        Status s = target->with_webview([&](GtkWindow* w, WebKitWebView* v) { out = query(w, v); });
        if (!s) return reject(inv, s.error());
        inv.responder.resolve(out);
        return true;
    };
}

}  // namespace trellis::plugins
