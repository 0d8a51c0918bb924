/*
 * Builds the application state once, runs the GLib main loop over it, then takes it apart in a
 * fixed order. The builder fills one shared object, and the App and window handles made from it
 * point back to it. The build step has to come before the loop, because it creates the web context
 * and both thread pools. Windows belong to the main thread, so calls about them are carried there
 * as jobs, while managed state is guarded by a mutex instead. Jobs posted for exit and for events
 * hold the state weakly and do nothing once it is gone.
 */
#include "framework/app.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

#include "framework/app_shared.h"
#include "framework/compat.h"
#include "framework/ipc_wire.h"
#include "framework/loggable_address.h"
#include "framework/main_thread.h"

namespace trellis {

namespace {

// The web process extension sits beside the program, in "web-extensions".
Result<std::string> web_extensions_directory() {
    // The link is resolved so that the folder is found next to the real program file, whatever the
    // working directory is.
    GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
    if (!self) return err("cannot find the program's own path");
    GCharPtr dir(g_path_get_dirname(self.get()));
    GCharPtr extensions(g_build_filename(dir.get(), "web-extensions", nullptr));
    GCharPtr file(g_build_filename(extensions.get(), ipc_wire::extension_file, nullptr));
    // Checking for the file itself turns an incomplete installation into a build error that names
    // the path.
    if (!g_file_test(file.get(), G_FILE_TEST_IS_REGULAR)) {
        return err(std::string("the web process extension is missing: ") + file.get());
    }
    return std::string(extensions.get());
}

// Registers one certificate for each DNS name and IP address it lists. A file that cannot be read
// is reported and skipped, so the build goes on without it.
void trust_certificate(WebKitWebContext* ctx, const std::string& file) {
    GError* raw = nullptr;
    GObjectPtr<GTlsCertificate> cert =
        GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(file.c_str(), &raw));
    GErrorPtr error(raw);
    if (!cert) {
        std::fprintf(stderr, "cannot read certificate %s: %s\n", file.c_str(),
                     error ? error->message : "unknown error");
        return;
    }
    if (GPtrArray* names = g_tls_certificate_get_dns_names(cert.get())) {
        for (guint i = 0; i < names->len; ++i) {
            auto* bytes = static_cast<GBytes*>(g_ptr_array_index(names, i));
            gsize len = 0;
            auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &len));
            // GBytes carries a length and no terminating zero, so the name is copied into a string
            // before its c_str() is used.
            std::string host(data, len);
            webkit_web_context_allow_tls_certificate_for_host(ctx, cert.get(), host.c_str());
        }
        // The caller owns the returned array and has to release it; the same holds for the address
        // array below.
        g_ptr_array_unref(names);
    }
    if (GPtrArray* ips = g_tls_certificate_get_ip_addresses(cert.get())) {
        for (guint i = 0; i < ips->len; ++i) {
            GCharPtr host(g_inet_address_to_string(G_INET_ADDRESS(g_ptr_array_index(ips, i))));
            webkit_web_context_allow_tls_certificate_for_host(ctx, cert.get(), host.get());
        }
        g_ptr_array_unref(ips);
    }
}

void set_default_icon(const Icon& icon) {
    // The pixels must be exactly four bytes each: a 32 by 32 icon needs 32 * 32 * 4 = 4096 bytes.
    // Any other size leaves the default icon unset, since the pixbuf would otherwise read past the
    // buffer. The cast comes first so that the product is computed in size_t.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return;
    }
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's own buffer.
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
    gtk_window_set_default_icon(pixbuf.get());
}

}  // namespace

Window* AppShared::find_window_on_main(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

// Does nothing when the application state is gone or the label is no longer in the map, so a
// second call for the same window is harmless.
void window_destroyed(const std::weak_ptr<AppShared>& weak, const std::string& label) {
    auto s = weak.lock();
    if (!s) return;
    auto it = s->windows.find(label);
    if (it == s->windows.end()) return;
    // Ownership leaves the map before the event fires. Handlers that look the label up no longer
    // find it, yet the Window object stays alive until this function returns.
    std::unique_ptr<Window> window = std::move(it->second);
    s->windows.erase(it);
    window->fire(WindowEventKind::Destroyed);
    // The loop pointer is null before run() and after it, hence the test.
    if (s->windows.empty() && s->loop) g_main_loop_quit(s->loop);
}

// ---- Builder ----

Builder::Builder() : m_shared(std::make_shared<AppShared>()) {}
Builder::~Builder() = default;

Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_shared->invoke = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupFn fn) {
    m_shared->setup = std::move(fn);
    return *this;
}

Builder& Builder::plugin(std::string name, PluginHandler handler) {
    // emplace keeps the first handler registered under a name; a later one with the same name is
    // dropped.
    m_shared->plugins.emplace(std::move(name), std::move(handler));
    return *this;
}

Builder& Builder::trust_certificate_file(std::string path) {
    if (!path.empty()) m_shared->trusted_cert_files.push_back(std::move(path));
    return *this;
}

Builder& Builder::mock_capture_devices(bool on) {
    m_shared->mock_capture = on;
    return *this;
}

// Each step relies on earlier ones: GTK first, then the context, whose identifier names the data
// and cache folders, then the web context that certificates and the local protocol are attached
// to. An early error returns before the context is moved in.
Result<App> Builder::build(AppContext context) {
    if (!gtk_init_check(nullptr, nullptr)) return err("cannot open display");
    set_main_thread();
    auto& s = *m_shared;
    std::string extensions = TRY(web_extensions_directory());
    s.context = std::move(context);
    // The scripts are joined in list order, so a later one can use what an earlier one defined.
    for (std::string_view script : s.context.global_api_scripts) s.page_api += script;

    GCharPtr data_dir(
        g_build_filename(g_get_user_data_dir(), s.context.config.identifier.c_str(), nullptr));
    GCharPtr cache_dir(
        g_build_filename(g_get_user_cache_dir(), s.context.config.identifier.c_str(), nullptr));
    auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    s.web_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // WebKit reads this folder when it starts a web process, so it must be set before any page
    // loads.
    webkit_web_context_set_web_extensions_directory(s.web_context.get(), extensions.c_str());
    GCharPtr cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(
        webkit_web_context_get_cookie_manager(s.web_context.get()), cookies.get(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    for (const auto& file : s.trusted_cert_files) trust_certificate(s.web_context.get(), file);
    register_local_protocol(s);
    set_default_icon(s.context.default_window_icon);

    s.task_pool = std::make_unique<ThreadPool>("shell-task", 16);
    s.blocking_pool = std::make_unique<ThreadPool>("shell-blocking", 64);
    return App(m_shared);
}

// ---- App ----

const AppContext& App::context() const {
    return m_shared->context;
}

// The pools exist from build() until run() tears them down; outside that span there is nothing to
// dereference.
ThreadPool& App::tasks() const {
    return *m_shared->task_pool;
}
ThreadPool& App::blocking() const {
    return *m_shared->blocking_pool;
}

int App::run() {
    auto& s = *m_shared;
    assert_main_thread();
    main_loop_started();
    s.loop = g_main_loop_new(nullptr, FALSE);
    // Setup is queued instead of called, so it runs inside the loop and can itself create windows
    // or post jobs. A failed setup ends the process through abort(), and run() then returns no
    // code.
    post_to_main([app = *this]() mutable {
        if (!app.m_shared->setup) return;
        Status status = app.m_shared->setup(app);
        if (!status) {
            std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
            std::abort();
        }
    });
    g_main_loop_run(s.loop);
    main_loop_stopped();

    // Windows still open when exit() was asked for.
    std::vector<GtkWindow*> open;
    // The GTK pointers are collected first because destroying a window removes its entry from the
    // map, which would invalidate an iterator over it. The loop object is still allocated here, as
    // the last window to go asks it to quit once more.
    for (auto& [label, window] : s.windows) open.push_back(window->gtk_window());
    for (GtkWindow* w : open) gtk_widget_destroy(GTK_WIDGET(w));
    // A blocking job may still hand its result to the task pool: both stop before either goes.
    s.task_pool->stop();
    s.blocking_pool->stop();
    s.task_pool.reset();
    s.blocking_pool.reset();
    // What setup kept (a watcher thread, say) ends with the loop, outside the lock.
    std::map<std::type_index, std::shared_ptr<void>> states;
    {
        std::lock_guard lock(s.state_mutex);
        // Swapping takes the values out while locked and leaves their destructors for later. A
        // destructor that called state() under this lock would deadlock, since the mutex is not
        // recursive.
        states.swap(s.states);
    }
    states.clear();
    g_main_loop_unref(s.loop);
    // Cleared so that a late quit request sees null and leaves the freed loop alone.
    s.loop = nullptr;
    return s.exit_code.load();
}

void App::exit(int code) {
    // The code is stored before the quit is posted, so run() finds it when the loop ends. With
    // several calls, the last stored value is returned.
    m_shared->exit_code = code;
    post_to_main([weak = weak()] {
        if (auto s = weak.lock(); s && s->loop) g_main_loop_quit(s->loop);
    });
}

void App::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(m_shared->state_mutex);
    m_shared->states.emplace(type, std::move(value));
}

std::shared_ptr<void> App::state_erased(std::type_index type) const {
    std::lock_guard lock(m_shared->state_mutex);
    auto it = m_shared->states.find(type);
    // The shared pointer is copied under the lock, so the caller's value survives even if the
    // table is emptied afterwards. An unknown type gives null.
    return it == m_shared->states.end() ? nullptr : it->second;
}

std::optional<WindowHandle> App::get_window(const std::string& label) const {
    auto shared = m_shared;
    auto found = run_on_main<bool>(
        [&]() -> Result<bool> { return shared->find_window_on_main(label) != nullptr; });
    // A failed trip to the main thread counts as no window. The handle carries the label, and the
    // window may close after this check.
    if (!found || !*found) return std::nullopt;
    return WindowHandle(m_shared, label);
}

std::vector<std::string> App::window_labels() const {
    auto shared = m_shared;
    auto labels = run_on_main<std::vector<std::string>>([&]() -> Result<std::vector<std::string>> {
        std::vector<std::string> out;
        for (auto& [label, entry] : shared->windows) out.push_back(label);
        return out;
    });
    return labels ? std::move(labels).value() : std::vector<std::string>{};
}

namespace {

// Builds the script on the calling thread and evaluates it on the main one. The event name is
// quoted as JSON, but the payload is inserted unchanged and so must already be JSON text: event
// tick with payload 5 ends in dispatchEvent("tick",5). Invalid UTF-8 in the name is replaced,
// where the default dump would throw.
void emit_script(const std::weak_ptr<AppShared>& weak, std::optional<std::string> label,
                 std::string_view event, const std::string& payload_json) {
    std::string script = "window.__SHELL_INTERNALS__&&window.__SHELL_INTERNALS__.dispatchEvent(" +
                         nlohmann::json(std::string(event))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                         "," + payload_json + ");";
    post_to_main([weak, label = std::move(label), script = std::move(script)] {
        auto s = weak.lock();
        if (!s) return;
        for (auto& [name, window] : s->windows) {
            // Without a label every window gets the script; an unknown label reaches none.
            if (label && name != *label) continue;
            webkit_web_view_evaluate_javascript(window->view(), script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    });
}

}  // namespace

void App::emit(std::string_view event, std::string payload_json) {
    emit_script(weak(), std::nullopt, event, payload_json);
}

void App::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    emit_script(weak(), std::string(label), event, payload_json);
}

// ---- windows ----

namespace {

Result<WindowHandle> create_window_on_main(const std::shared_ptr<AppShared>& shared,
                                           WindowOptions o) {
    auto& s = *shared;
    // Tested before anything is built: emplace would keep the old entry, and the open call below
    // would then navigate the existing window.
    if (s.find_window_on_main(o.label)) {
        return err("a window with label `" + o.label + "` already exists");
    }
    std::string uri = o.local ? std::string(local_origin) + "/" + o.url : o.url;
    Window& placed = *s.windows.emplace(o.label, Window::create(s, o)).first->second;
    // The page is opened only after the map owns the window, so a lookup by label during loading
    // succeeds.
    placed.open(uri, o.focus);
    return WindowHandle(shared, o.label);
}

}  // namespace

Result<WindowHandle> App::create_window(WindowOptions options) {
    auto shared = m_shared;
    return run_on_main<WindowHandle>([&]() -> Result<WindowHandle> {
        return create_window_on_main(shared, std::move(options));
    });
}

}  // namespace trellis
