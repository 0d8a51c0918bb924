#include "framework/window_object.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "framework/app_shared.h"
#include "framework/loggable_address.h"
#include "framework/main_thread.h"
#include "framework/owned.h"

namespace trellis {

namespace {

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

void add_script(WebKitUserContentManager* content, const std::string& source) {
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

std::unique_ptr<Window> Window::create(AppShared& app, const WindowOptions& o) {
    assert_main_thread();
    std::unique_ptr<Window> w(new Window(o.label));
    w->m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (!app.page_api.empty()) add_script(w->m_content.get(), app.page_api);
    for (const auto& source : o.init_scripts) add_script(w->m_content.get(), source);

    w->m_view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                                     "user-content-manager", w->m_content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->m_view);
    if (app.mock_capture) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

    w->m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->m_window, o.title.c_str());
    gtk_window_set_default_size(w->m_window, static_cast<int>(o.inner_size.width),
                                static_cast<int>(o.inner_size.height));
    if (o.min_inner_size) {
        // The only minimum that also holds with a header bar.
        gtk_widget_set_size_request(GTK_WIDGET(w->m_view),
                                    static_cast<int>(o.min_inner_size->width),
                                    static_cast<int>(o.min_inner_size->height));
    }
    // In a box, so that a menu bar can go above the web view.
    w->m_chrome = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_box_pack_end(w->m_chrome, GTK_WIDGET(w->m_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->m_window), GTK_WIDGET(w->m_chrome));

    std::weak_ptr<AppShared> weak = app.weak_from_this();
    Window* self = w.get();
    w->keep(connect_signal<void(GtkWidget*)>(w->m_window, "destroy",
                                             [self, weak, label = o.label](GtkWidget*) {
                                                 self->m_window = nullptr;
                                                 // Last: the application lets go of this window
                                                 // here.
                                                 window_destroyed(weak, label);
                                             }));
    w->keep(connect_signal<gboolean(GtkWidget*, GdkEvent*)>(
        w->m_window, "focus-in-event", [self](GtkWidget*, GdkEvent*) -> gboolean {
            self->fire(WindowEventKind::Focused);
            return FALSE;
        }));
    w->keep(connect_signal<gboolean(GtkWidget*, GdkEvent*)>(
        w->m_window, "focus-out-event", [self](GtkWidget*, GdkEvent*) -> gboolean {
            self->fire(WindowEventKind::Unfocused);
            return FALSE;
        }));
    w->keep(connect_signal<gboolean(WebKitWebView*, WebKitLoadEvent, gchar*, GError*)>(
        w->m_view, "load-failed",
        [label = o.label](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error) -> gboolean {
            if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
                std::fprintf(stderr, "[shell] %s: cannot load %s: %s\n", label.c_str(),
                             loggable_address(uri).c_str(), error->message);
            }
            return FALSE;
        }));
    connect_ipc(app, *w);
    return w;
}

Window::~Window() {
    m_signals.clear();
    if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window));
}

void Window::open(const std::string& uri, bool focus) {
    webkit_web_view_load_uri(m_view, uri.c_str());
    gtk_widget_show_all(GTK_WIDGET(m_window));
    if (focus) gtk_window_present(m_window);
}

void Window::set_menu_bar(GtkWidget* bar) {
    if (m_menu_bar) gtk_widget_destroy(m_menu_bar.get());
    gtk_box_pack_start(m_chrome, bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(m_chrome, bar, 0);
    gtk_widget_show_all(bar);
    m_menu_bar = GObjectPtr<GtkWidget>::ref(bar);
}

void Window::keep(SignalConnection connection) {
    m_signals.push_back(std::move(connection));
}

void Window::add_event_handler(std::function<void(const WindowEvent&)> handler) {
    m_handlers.push_back(std::move(handler));
}

void Window::fire(WindowEventKind kind) {
    auto handlers = m_handlers;  // a handler may register another
    for (auto& h : handlers) h(WindowEvent{kind});
}

}  // namespace trellis
