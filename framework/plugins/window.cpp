// Window state as GTK and GDK know it: sizes and positions in physical pixels, states as
// booleans, the theme, monitors and the pointer.

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>

#include "framework/glib_ptr.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/screen_rules.h"

namespace trellis::plugins {

namespace {

using json = nlohmann::json;

// GTK's scale factor is a whole number; the window answers use it to turn logical pixels into
// physical ones.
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
    // The GdkWindow exists only once the widget is realized; before that, each state asked for
    // reads as not set.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

json monitor_json(GdkMonitor* monitor) {
    // Lookups that find no monitor can be passed straight in and come out as JSON null.
    if (!monitor) return nullptr;
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    // Position and size are both multiplied by the monitor's own factor: 1920x1080 at x 1920 with
    // scale 2 is answered as 3840x2160 at x 3840.
    LogicalRect g = to_physical({geometry.x, geometry.y, geometry.width, geometry.height}, scale);
    LogicalRect a = to_physical({work.x, work.y, work.width, work.height}, scale);
    const char* model = gdk_monitor_get_model(monitor);
    // Either text may be missing; the manufacturer stands in for the model, and with neither the
    // name is null.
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
    // An unrealized window has no GdkWindow to look up, so the answer is null and not a guess at
    // some monitor.
    if (!gdk) return nullptr;
    return monitor_json(gdk_display_get_monitor_at_window(display_of(w), gdk));
}

json monitor_at(GtkWindow* w, double x, double y) {
    GdkDisplay* display = display_of(w);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        // The point is given in physical pixels, so each monitor is scaled by its own factor
        // before the test. The first match in display order wins. Right edges are outside: with
        // two unscaled monitors 1920 wide side by side, x 1920 belongs to the second.
        LogicalRect physical =
            to_physical({g.x, g.y, g.width, g.height}, gdk_monitor_get_scale_factor(monitor));
        if (contains(physical, x, y)) return monitor_json(monitor);
    }
    return nullptr;
}

json cursor_position(GtkWindow* w) {
    GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
    // Without a seat or a pointer device the position stays 0, 0 and the call still succeeds.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    // The factor is that of the asking window, not of the monitor under the pointer.
    const int scale = scale_of(w);
    return position_json(x * scale, y * scale);
}

json inner_position(GtkWindow* w) {
    int x = 0, y = 0;
    // A realized window gives the origin of its GdkWindow on the screen. Otherwise the position
    // GTK holds for the window is used, so the command has an answer before the window is shown.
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
    // Both outer_size and outer_position read from this one rectangle. Frame extents need a
    // GdkWindow; without one, GTK's own position and size are used and no frame is counted.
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
    // GTK answers in logical pixels: 800x600 at scale 2 becomes 1600x1200.
    gtk_window_get_size(w, &width, &height);
    const int scale = scale_of(w);
    return size_json(width * scale, height * scale);
}

json theme(GtkWindow* w) {
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(w)));
    gboolean prefer_dark = FALSE;
    // g_object_get hands over an allocated copy of the string, which `name` takes into ownership
    // below. theme_text may point into it, so `name` has to live until theme_name() has run.
    gchar* raw_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &raw_name, nullptr);
    GCharPtr name(raw_name);
    // GTK itself lets GTK_THEME win over the settings.
    const char* forced = g_getenv("GTK_THEME");
    // An empty GTK_THEME counts as unset. A value such as "Adwaita:dark" is judged by its suffix,
    // just like a name from the settings, and a missing name becomes "", which alone does not
    // count as dark.
    const char* theme_text = forced && *forced ? forced : (name ? name.get() : "");
    return std::string(theme_name(prefer_dark, theme_text));
}

json toggle_maximize(GtkWindow* w) {
    // A window that may not be resized is left as it is, and the answer is null in either case.
    // This agrees with is_maximizable, which reports the same property.
    if (gtk_window_get_resizable(w)) {
        if (gtk_window_is_maximized(w)) {
            gtk_window_unmaximize(w);
        } else {
            gtk_window_maximize(w);
        }
    }
    return nullptr;
}

using Query = std::function<json(GtkWindow*)>;

const std::map<std::string_view, Query>& queries() {
    // Built once on first use and never changed, so lookups need no lock. The keys are views of
    // string literals, which last as long as the program. The `!= FALSE` comparisons matter: a
    // gboolean is an int and would otherwise be answered as a number instead of true or false.
    static const std::map<std::string_view, Query> table = {
        {"title",
         [](GtkWindow* w) {
             const char* t = gtk_window_get_title(w);
             return json(t ? t : "");
         }},
        {"scale_factor", [](GtkWindow* w) { return json(static_cast<double>(scale_of(w))); }},
        {"inner_size", inner_size},
        {"outer_size",
         [](GtkWindow* w) {
             auto r = outer_rect(w);
             return size_json(r.width, r.height);
         }},
        {"inner_position", inner_position},
        {"outer_position",
         [](GtkWindow* w) {
             auto r = outer_rect(w);
             return position_json(r.x, r.y);
         }},
        {"is_fullscreen",
         [](GtkWindow* w) { return json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); }},
        {"is_minimized",
         [](GtkWindow* w) { return json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); }},
        {"is_maximized", [](GtkWindow* w) { return json(gtk_window_is_maximized(w) != FALSE); }},
        {"is_focused", [](GtkWindow* w) { return json(gtk_window_is_active(w) != FALSE); }},
        {"is_decorated", [](GtkWindow* w) { return json(gtk_window_get_decorated(w) != FALSE); }},
        {"is_resizable", [](GtkWindow* w) { return json(gtk_window_get_resizable(w) != FALSE); }},
        // GTK maximizes only what it may resize, and offers no way to forbid minimizing.
        {"is_maximizable", [](GtkWindow* w) { return json(gtk_window_get_resizable(w) != FALSE); }},
        {"is_minimizable", [](GtkWindow*) { return json(true); }},
        {"is_closable", [](GtkWindow* w) { return json(gtk_window_get_deletable(w) != FALSE); }},
        {"is_visible",
         [](GtkWindow* w) { return json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); }},
        {"is_enabled",
         [](GtkWindow* w) { return json(gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE); }},
        {"is_always_on_top",
         [](GtkWindow* w) { return json(has_state(w, GDK_WINDOW_STATE_ABOVE)); }},
        {"theme", theme},
        {"current_monitor", current_monitor},
        {"primary_monitor",
         [](GtkWindow* w) { return monitor_json(gdk_display_get_primary_monitor(display_of(w))); }},
        {"available_monitors", monitors},
        {"cursor_position", cursor_position},
        {"internal_toggle_maximize", toggle_maximize},
    };
    return table;
}

// Asks the window on the main thread; a window that is gone answers the handle's error.
Result<json> ask(WindowHandle& window, const Query& query) {
    json out;
    // A failed call returns its error from here, so `out` is handed back only after success. The
    // query writes through a reference to this frame and must therefore have run before
    // with_webview returns.
    TRY(window.with_webview([&](GtkWindow* w, WebKitWebView*) { out = query(w); }));
    return out;
}

}  // namespace

PluginHandler window() {
    // Works in three steps: answers that need no window, then the choice of a query, then the
    // target window and the query itself. An unknown command returns false before the label is
    // read, so it is not reported as a bad argument.
    return [](std::string_view command, Invocation& inv) -> bool {
        // Facts of other desktop platforms.
        if (command == "activity_name" || command == "scene_identifier") {
            inv.responder.resolve_null();
            return true;
        }
        if (command == "get_all_windows") {
            inv.responder.resolve(json(inv.app.window_labels()));
            return true;
        }
        Query query;
        // Handled apart from the table because its query depends on arguments of the call. Both
        // numbers are checked here and captured by value, so the query holds no reference to the
        // call.
        if (command == "monitor_from_point") {
            auto x = arg_number(inv, "x");
            if (!x) return reject(inv, x.error());
            auto y = arg_number(inv, "y");
            if (!y) return reject(inv, y.error());
            query = [x = *x, y = *y](GtkWindow* w) { return monitor_at(w, x, y); };
        } else {
            auto it = queries().find(command);
            if (it == queries().end()) return false;
            query = it->second;
        }
        auto target = arg_target_window(inv);
        if (!target) return reject(inv, target.error());
        // The query's value or the window's error becomes the one reply; the command counts as
        // taken either way.
        answer(inv, ask(*target, query));
        return true;
    };
}

}  // namespace trellis::plugins
