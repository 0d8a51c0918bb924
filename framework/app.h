#pragma once
// The application: builder, event loop, windows, managed state, pools and events.

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "framework/context.h"
#include "framework/result.h"
#include "framework/thread_pool.h"
#include "framework/window.h"

namespace trellis {

struct AppShared;
struct Invocation;
class App;

// Returns true when it took the invocation (it answers it, maybe later); false for a name it
// does not serve, and the framework then answers "Command <name> not found".
using InvokeHandler = std::function<bool(Invocation&)>;
using SetupFn = std::function<Status(App&)>;
// A built-in command set: called with the command name after "plugin:<name>|".
using PluginHandler = std::function<bool(std::string_view command, Invocation&)>;

// A cheap, copyable handle to the running application; usable from any thread.
class App {
  public:
    App() = default;
    explicit App(std::shared_ptr<AppShared> shared) : m_shared(std::move(shared)) {}

    // Runs the event loop on this (the main) thread: the setup step once when the loop is ready,
    // then until exit() or the last window closes (code 0). Returns the exit code.
    int run();
    // Asks the loop to end with this code; safe from any thread.
    void exit(int code);

    const AppContext& context() const;

    Result<WindowHandle> create_window(WindowOptions options);
    std::optional<WindowHandle> get_window(const std::string& label) const;
    std::vector<std::string> window_labels() const;

    // Managed state by type: the first registration of a type wins. Released when run() ends.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }

    // Sends an event to every page that listens; safe from any thread.
    void emit(std::string_view event, std::string payload_json);
    // The same, to the pages of one window only.
    void emit_to(std::string_view label, std::string_view event, std::string payload_json);

    ThreadPool& tasks() const;
    ThreadPool& blocking() const;

    std::weak_ptr<AppShared> weak() const { return m_shared; }
    explicit operator bool() const { return m_shared != nullptr; }

  private:
    void manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state_erased(std::type_index type) const;
    std::shared_ptr<AppShared> m_shared;
};

class Builder {
  public:
    Builder();
    ~Builder();
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupFn fn);
    Builder& plugin(std::string name, PluginHandler handler);
    // Trusts this PEM certificate for every host it names (tests and demo only).
    Builder& trust_certificate_file(std::string path);
    Builder& mock_capture_devices(bool on);
    // Initialises GTK on the calling thread, which becomes the main thread.
    Result<App> build(AppContext context);

  private:
    std::shared_ptr<AppShared> m_shared;
};

}  // namespace trellis
