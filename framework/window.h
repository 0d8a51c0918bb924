#pragma once
// Windows by label. A handle may be used from any thread: every operation is carried out on the
// main thread, a caller on another thread waits for it, and a window that is gone answers an error.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace trellis {

struct AppShared;
class Window;

struct Size {
    double width = 0;
    double height = 0;
};

struct WindowOptions {
    std::string label;
    std::string url;     // an external address, or the local page's path when `local`
    bool local = false;  // serve `url` from the application's own assets
    std::string title;
    Size inner_size{800, 600};
    std::optional<Size> min_inner_size;
    std::vector<std::string> init_scripts;  // main frame only, at document start
    bool focus = true;
};

enum class WindowEventKind { Focused, Unfocused, Destroyed };
struct WindowEvent {
    WindowEventKind kind;
};

class WindowHandle {
  public:
    WindowHandle() = default;
    WindowHandle(std::weak_ptr<AppShared> app, std::string label);

    const std::string& label() const { return m_label; }
    bool exists() const;

    Status show();
    Status set_focus();
    Status close();
    Status set_decorations(bool on);
    Status maximize();
    Status unmaximize();
    Status set_fullscreen(bool on);
    Status set_inner_size(Size logical);
    Status center();
    Status navigate(const std::string& url);
    // Clears every kind of website data (cookies included). Off the main thread it waits until
    // the data is gone; on the main thread it starts the clearing and returns.
    Status clear_browsing_data();
    // Runs fn with the platform objects on the main thread.
    Status with_webview(std::function<void(GtkWindow*, WebKitWebView*)> fn);
    // Registers a handler of the window's events (called on the main thread).
    Status on_event(std::function<void(const WindowEvent&)> handler);
    // Runs fn with the window itself on the main thread (framework/window_object.h).
    Status with_window(std::function<void(Window&)> fn);

  private:
    Status run(std::function<Status(GtkWindow*, WebKitWebView*)> fn) const;
    std::weak_ptr<AppShared> m_app;
    std::string m_label;
};

}  // namespace trellis
