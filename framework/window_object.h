#pragma once
// A window and what it is made of: its GTK window, the box that holds its menu bar and web view,
// its web view with its content manager, and its signal connections. Main thread only; other
// threads reach it through a WindowHandle.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/glib_ptr.h"
#include "framework/signal.h"
#include "framework/window.h"

namespace trellis {

struct AppShared;

class Window {  // main thread only
  public:
    // Builds the window with its scripts and handlers; nothing is shown or loaded yet.
    static std::unique_ptr<Window> create(AppShared& app, const WindowOptions& options);
    // Destroys the GTK window if it is still there.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return m_label; }
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* view() const { return m_view; }

    // Loads the first address and shows the window.
    void open(const std::string& uri, bool focus);
    // Puts `bar` above the web view, in place of an earlier one.
    void set_menu_bar(GtkWidget* bar);
    // Keeps a connection for as long as the window lives.
    void keep(SignalConnection connection);
    void add_event_handler(std::function<void(const WindowEvent&)> handler);
    void fire(WindowEventKind kind);

  private:
    explicit Window(std::string label) : m_label(std::move(label)) {}

    std::string m_label;
    GtkWindow* m_window = nullptr;  // owned by GTK's toplevel list until destroyed
    GtkBox* m_chrome = nullptr;
    WebKitWebView* m_view = nullptr;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<GtkWidget> m_menu_bar;
    std::vector<SignalConnection> m_signals;
    std::vector<std::function<void(const WindowEvent&)>> m_handlers;
};

}  // namespace trellis
