// Window state as GTK and GDK know it: sizes and positions in physical pixels, states as
// booleans, the theme, monitors and the pointer.

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "framework/glib_ptr.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/screen_rules.h"

namespace trellis::plugins {

namespace {

using json = nlohmann::json;

int scale_of(GtkWindow* w) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(w));
}

json size_json(int width, int height) {
    return json{{"width", width}, {"height", height}};
}
json position_json(int x, int y) {
    return json{{"x", x}, {"y", y}};
}

bool has_state(GtkWindow* w, GdkWindowState state) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    LogicalRect g = to_physical({geometry.x, geometry.y, geometry.width, geometry.height}, scale);
    LogicalRect a = to_physical({work.x, work.y, work.width, work.height}, scale);
    const char* model = gdk_monitor_get_model(monitor);
    if (!model) model = gdk_monitor_get_manufacturer(monitor);
    return json{
        {"name", model ? json(model) : json(nullptr)},
        {"size", size_json(g.width, g.height)},
        {"position", position_json(g.x, g.y)},
        {"scaleFactor", static_cast<double>(scale)},
        {"workArea",
         {{"position", position_json(a.x, a.y)}, {"size", size_json(a.width, a.height)}}},
    };
}

GdkDisplay* display_of(GtkWindow* w) {
    return gtk_widget_get_display(GTK_WIDGET(w));
}

json monitors(GtkWindow* w) {
    GdkDisplay* display = display_of(w);
    json out = json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return out;
}

json current_monitor(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (!gdk) return nullptr;
    return monitor_json(gdk_display_get_monitor_at_window(display_of(w), gdk));
}

json monitor_at(GtkWindow* w, double x, double y) {
    GdkDisplay* display = display_of(w);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        LogicalRect physical =
            to_physical({g.x, g.y, g.width, g.height}, gdk_monitor_get_scale_factor(monitor));
        if (contains(physical, x, y)) return monitor_json(monitor);
    }
    return nullptr;
}

json cursor_position(GtkWindow* w) {
    GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    const int scale = scale_of(w);
    return position_json(x * scale, y * scale);
}

json inner_position(GtkWindow* w) {
    int x = 0, y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) {
        gdk_window_get_origin(gdk, &x, &y);
    } else {
        gtk_window_get_position(w, &x, &y);
    }
    const int scale = scale_of(w);
    return position_json(x * scale, y * scale);
}

// The window with its frame, where the window manager reports one.
LogicalRect outer_rect(GtkWindow* w) {
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        return to_physical({frame.x, frame.y, frame.width, frame.height}, scale_of(w));
    }
    LogicalRect r;
    gtk_window_get_position(w, &r.x, &r.y);
    gtk_window_get_size(w, &r.width, &r.height);
    return to_physical(r, scale_of(w));
}

json inner_size(GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    const int scale = scale_of(w);
    return size_json(width * scale, height * scale);
}

json theme(GtkWindow* w) {
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(w)));
    gboolean prefer_dark = FALSE;
    gchar* raw_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &raw_name, nullptr);
    GCharPtr name(raw_name);
    // GTK itself lets GTK_THEME win over the settings.
    const char* forced = g_getenv("GTK_THEME");
    const char* theme_text = forced && *forced ? forced : (name ? name.get() : "");
    return std::string(theme_name(prefer_dark, theme_text));
}

json toggle_maximize(GtkWindow* w) {
    if (gtk_window_get_resizable(w)) {
        if (gtk_window_is_maximized(w)) {
            gtk_window_unmaximize(w);
        } else {
            gtk_window_maximize(w);
        }
    }
    return nullptr;
}

json title(GtkWindow* w) {
    const char* t = gtk_window_get_title(w);
    return json(t ? t : "");
}
json scale_factor(GtkWindow* w) {
    return json(static_cast<double>(scale_of(w)));
}
json outer_size(GtkWindow* w) {
    auto r = outer_rect(w);
    return size_json(r.width, r.height);
}
json outer_position(GtkWindow* w) {
    auto r = outer_rect(w);
    return position_json(r.x, r.y);
}
json is_fullscreen(GtkWindow* w) {
    return json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN));
}
json is_minimized(GtkWindow* w) {
    return json(has_state(w, GDK_WINDOW_STATE_ICONIFIED));
}
json is_maximized(GtkWindow* w) {
    return json(gtk_window_is_maximized(w) != FALSE);
}
json is_focused(GtkWindow* w) {
    return json(gtk_window_is_active(w) != FALSE);
}
json is_decorated(GtkWindow* w) {
    return json(gtk_window_get_decorated(w) != FALSE);
}
json is_resizable(GtkWindow* w) {
    return json(gtk_window_get_resizable(w) != FALSE);
}
// GTK maximizes only what it may resize, and offers no way to forbid minimizing.
json is_maximizable(GtkWindow* w) {
    return json(gtk_window_get_resizable(w) != FALSE);
}
json is_minimizable(GtkWindow*) {
    return json(true);
}
json is_closable(GtkWindow* w) {
    return json(gtk_window_get_deletable(w) != FALSE);
}
json is_visible(GtkWindow* w) {
    return json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE);
}
json is_enabled(GtkWindow* w) {
    return json(gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE);
}
json is_always_on_top(GtkWindow* w) {
    return json(has_state(w, GDK_WINDOW_STATE_ABOVE));
}
json primary_monitor(GtkWindow* w) {
    return monitor_json(gdk_display_get_primary_monitor(display_of(w)));
}

using Query = std::function<json(GtkWindow*)>;

// Asks the window on the main thread; a window that is gone answers the handle's error.
bool ask_window(Invocation& inv, const Query& query) {
    auto target = arg_target_window(inv);
    if (!target) return reject(inv, target.error());
    json out;
    Status s = target->with_webview([&](GtkWindow* w, WebKitWebView*) { out = query(w); });
    if (!s) return reject(inv, s.error());
    inv.responder.resolve(out);
    return true;
}

template <json (*query)(GtkWindow*)>
bool ask(std::string_view, Invocation& inv) {
    return ask_window(inv, query);
}

bool monitor_from_point(std::string_view, Invocation& inv) {
    auto x = arg_number(inv, "x");
    if (!x) return reject(inv, x.error());
    auto y = arg_number(inv, "y");
    if (!y) return reject(inv, y.error());
    return ask_window(inv, [x = *x, y = *y](GtkWindow* w) { return monitor_at(w, x, y); });
}

bool get_all_windows(std::string_view, Invocation& inv) {
    inv.responder.resolve(json(inv.app.window_labels()));
    return true;
}

// Facts of other desktop platforms.
bool nothing(std::string_view, Invocation& inv) {
    inv.responder.resolve_null();
    return true;
}

constexpr BuiltinCommand commands[] = {
    {"activity_name", nothing},
    {"available_monitors", ask<monitors>},
    {"center"},
    {"close"},
    {"create"},
    {"current_monitor", ask<current_monitor>},
    {"cursor_position", ask<cursor_position>},
    {"destroy"},
    {"get_all_windows", get_all_windows},
    {"hide"},
    {"inner_position", ask<inner_position>},
    {"inner_size", ask<inner_size>},
    {"internal_toggle_maximize", ask<toggle_maximize>},
    {"is_always_on_top", ask<is_always_on_top>},
    {"is_closable", ask<is_closable>},
    {"is_decorated", ask<is_decorated>},
    {"is_enabled", ask<is_enabled>},
    {"is_focused", ask<is_focused>},
    {"is_fullscreen", ask<is_fullscreen>},
    {"is_maximizable", ask<is_maximizable>},
    {"is_maximized", ask<is_maximized>},
    {"is_minimizable", ask<is_minimizable>},
    {"is_minimized", ask<is_minimized>},
    {"is_resizable", ask<is_resizable>},
    {"is_visible", ask<is_visible>},
    {"maximize"},
    {"minimize"},
    {"monitor_from_point", monitor_from_point},
    {"outer_position", ask<outer_position>},
    {"outer_size", ask<outer_size>},
    {"primary_monitor", ask<primary_monitor>},
    {"request_user_attention"},
    {"scale_factor", ask<scale_factor>},
    {"scene_identifier", nothing},
    {"set_always_on_bottom"},
    {"set_always_on_top"},
    {"set_background_color"},
    {"set_badge_count"},
    {"set_badge_label"},
    {"set_closable"},
    {"set_content_protected"},
    {"set_cursor_grab"},
    {"set_cursor_icon"},
    {"set_cursor_position"},
    {"set_cursor_visible"},
    {"set_decorations"},
    {"set_effects"},
    {"set_enabled"},
    {"set_focus"},
    {"set_focusable"},
    {"set_fullscreen"},
    {"set_icon"},
    {"set_ignore_cursor_events"},
    {"set_max_size"},
    {"set_maximizable"},
    {"set_min_size"},
    {"set_minimizable"},
    {"set_overlay_icon"},
    {"set_position"},
    {"set_progress_bar"},
    {"set_resizable"},
    {"set_shadow"},
    {"set_simple_fullscreen"},
    {"set_size"},
    {"set_size_constraints"},
    {"set_skip_taskbar"},
    {"set_theme"},
    {"set_title"},
    {"set_title_bar_style"},
    {"set_visible_on_all_workspaces"},
    {"show"},
    {"start_dragging"},
    {"start_resize_dragging"},
    {"theme", ask<theme>},
    {"title", ask<title>},
    {"toggle_maximize"},
    {"unmaximize"},
    {"unminimize"},
};

constexpr std::string_view defaults[] = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};

}  // namespace

const CommandSet window_set{"window", commands, defaults};

}  // namespace trellis::plugins
