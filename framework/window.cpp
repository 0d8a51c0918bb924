#include "framework/window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "framework/app_shared.h"
#include "framework/main_thread.h"

namespace trellis {

WindowHandle::WindowHandle(std::weak_ptr<AppShared> app, std::string label)
    : m_app(std::move(app)), m_label(std::move(label)) {}

Status WindowHandle::run(std::function<Status(GtkWindow*, WebKitWebView*)> fn) const {
    auto app = m_app.lock();
    if (!app) return err("window not found");
    return run_on_main([&]() -> Status {
        Window* w = app->find_window_on_main(m_label);
        if (!w) return err("window not found");
        return fn(w->gtk_window(), w->view());
    });
}

bool WindowHandle::exists() const {
    return run([](GtkWindow*, WebKitWebView*) { return Status{}; }).ok();
}

Status WindowHandle::show() {
    return run([](GtkWindow* w, WebKitWebView*) {
        gtk_widget_show(GTK_WIDGET(w));
        return Status{};
    });
}

Status WindowHandle::set_focus() {
    return run([](GtkWindow* w, WebKitWebView*) {
        gtk_window_present(w);
        return Status{};
    });
}

Status WindowHandle::close() {
    return run([](GtkWindow* w, WebKitWebView*) {
        gtk_window_close(w);
        return Status{};
    });
}

Status WindowHandle::set_decorations(bool on) {
    return run([on](GtkWindow* w, WebKitWebView*) {
        gtk_window_set_decorated(w, on);
        return Status{};
    });
}

Status WindowHandle::maximize() {
    return run([](GtkWindow* w, WebKitWebView*) {
        gtk_window_maximize(w);
        return Status{};
    });
}

Status WindowHandle::unmaximize() {
    return run([](GtkWindow* w, WebKitWebView*) {
        gtk_window_unmaximize(w);
        return Status{};
    });
}

Status WindowHandle::set_fullscreen(bool on) {
    return run([on](GtkWindow* w, WebKitWebView*) {
        if (on) {
            gtk_window_fullscreen(w);
        } else {
            gtk_window_unfullscreen(w);
        }
        return Status{};
    });
}

namespace {

// A resize that GTK applies only when the window system confirms it; until then
// gtk_window_get_size still gives the size from before.
struct PendingSize {
    int width, height;
};

constexpr const char* pending_size_key = "trellis-pending-size";

// The size the window is about to have after set_inner_size (once), else the size it has.
void take_target_size(GtkWindow* w, int& width, int& height) {
    gtk_window_get_size(w, &width, &height);
    auto* pending = static_cast<PendingSize*>(g_object_get_data(G_OBJECT(w), pending_size_key));
    if (!pending) return;
    // GTK keeps the window at least at its minimum size.
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(GTK_WIDGET(w), &minimum, nullptr);
    width = std::max(pending->width, minimum.width);
    height = std::max(pending->height, minimum.height);
    g_object_set_data(G_OBJECT(w), pending_size_key, nullptr);
}

}  // namespace

Status WindowHandle::set_inner_size(Size logical) {
    return run([logical](GtkWindow* w, WebKitWebView*) -> Status {
        if (!(logical.width >= 1 && logical.height >= 1)) return err("invalid window size");
        auto pending = std::make_unique<PendingSize>(
            PendingSize{static_cast<int>(logical.width), static_cast<int>(logical.height)});
        g_object_set_data_full(G_OBJECT(w), pending_size_key, pending.release(),
                               [](gpointer p) { delete static_cast<PendingSize*>(p); });
        gtk_window_resize(w, static_cast<int>(logical.width), static_cast<int>(logical.height));
        return Status{};
    });
}

Status WindowHandle::center() {
    return run([](GtkWindow* w, WebKitWebView*) -> Status {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
        GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                         : gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return err("no monitor");
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        take_target_size(w, width, height);
        gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
        return Status{};
    });
}

Status WindowHandle::navigate(const std::string& url) {
    return run([&url](GtkWindow*, WebKitWebView* v) {
        webkit_web_view_load_uri(v, url.c_str());
        return Status{};
    });
}

namespace {

struct ClearWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

void on_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<ClearWait>> wait(
        static_cast<std::shared_ptr<ClearWait>*>(data));
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
    if (!*wait) return;
    std::lock_guard lock((*wait)->mutex);
    (*wait)->done = true;
    (*wait)->cv.notify_all();
}

}  // namespace

Status WindowHandle::clear_browsing_data() {
    std::shared_ptr<ClearWait> wait = on_main_thread() ? nullptr : std::make_shared<ClearWait>();
    Status s = run([wait](GtkWindow*, WebKitWebView* v) {
        WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(v);
        auto data = std::make_unique<std::shared_ptr<ClearWait>>(wait);
        webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared,
                                          data.release());
        return Status{};
    });
    if (!s || !wait) return s;
    std::unique_lock lock(wait->mutex);
    // The clearing takes milliseconds; never hold a caller forever on a wedged network process.
    if (!wait->cv.wait_for(lock, std::chrono::seconds(10), [&] { return wait->done; })) {
        return err("clearing the browsing data timed out");
    }
    return Status{};
}

Status WindowHandle::with_webview(std::function<void(GtkWindow*, WebKitWebView*)> fn) {
    return run([&fn](GtkWindow* w, WebKitWebView* v) {
        fn(w, v);
        return Status{};
    });
}

Status WindowHandle::on_event(std::function<void(const WindowEvent&)> handler) {
    auto app = m_app.lock();
    if (!app) return err("window not found");
    return run_on_main([&]() -> Status {
        Window* w = app->find_window_on_main(m_label);
        if (!w) return err("window not found");
        w->add_event_handler(std::move(handler));
        return Status{};
    });
}

Status WindowHandle::with_window(std::function<void(Window&)> fn) {
    auto app = m_app.lock();
    if (!app) return err("window not found");
    return run_on_main([&]() -> Status {
        Window* w = app->find_window_on_main(m_label);
        if (!w) return err("window not found");
        fn(*w);
        return Status{};
    });
}

}  // namespace trellis
