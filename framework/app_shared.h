#pragma once
// The state behind App and WindowHandle. Internal to the framework.

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/app.h"
#include "framework/glib_ptr.h"
#include "framework/signal.h"
#include "framework/window_object.h"

namespace trellis {

struct AppShared : std::enable_shared_from_this<AppShared> {
    AppContext context;
    InvokeHandler invoke;
    SetupFn setup;
    std::map<std::string, PluginHandler, std::less<>> plugins;
    std::vector<std::string> trusted_cert_files;
    bool mock_capture = false;

    std::string page_api;
    GObjectPtr<WebKitWebContext> web_context;
    GMainLoop* loop = nullptr;
    std::atomic<int> exit_code{0};

    // Main thread only.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;

    mutable std::mutex state_mutex;
    std::map<std::type_index, std::shared_ptr<void>> states;

    std::unique_ptr<ThreadPool> task_pool;
    std::unique_ptr<ThreadPool> blocking_pool;

    Window* find_window_on_main(std::string_view label);
};

// Wires a new window's web view to the IPC bridge (ipc_bridge.cpp).
void connect_ipc(AppShared& app, Window& window);
// The window's GTK window is gone: the application lets go of it, and ends its loop after the
// last one (app.cpp).
void window_destroyed(const std::weak_ptr<AppShared>& app, const std::string& label);
// Serves the local frontend from the context's assets (local_protocol.cpp).
void register_local_protocol(AppShared& app);

}  // namespace trellis
