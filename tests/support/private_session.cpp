/*
 * Builds a throwaway login session out of two child processes and then unwinds it. The constructor
 * starts dbus-daemon, hands the address it prints to gnome-keyring-daemon, and polls over a
 * connection of its own until the keyring's default collection reports itself unlocked; the
 * process environment is switched over after that. The destructor first detaches GLib and
 * libsecret from the bus while the environment still names it, then restores the saved variables,
 * and ends the keyring before the bus it talks to. The D-Bus queries share one helper that turns a
 * failure into null, which the polling loop reads as "not ready yet".
 */
#include "private_session.h"

#include <cstdlib>
#include <thread>

#include <dlfcn.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include "fatal.h"

namespace testsupport {

namespace {

using namespace std::chrono_literals;

struct ConnectionUnref {
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ConnectionUnref>;

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Null stands for any failure, since the error is not collected: no such service, a timeout after
// 2 s, or a reply whose type is not `reply_type`. `args` may be a floating variant; the call
// consumes it. NO_AUTO_START keeps a mere question from making the bus launch a service.
VariantPtr call(GDBusConnection* bus, const char* dest, const char* path, const char* iface,
                const char* method, GVariant* args, const char* reply_type) {
    return VariantPtr(g_dbus_connection_call_sync(
        bus, dest, path, iface, method, args, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr));
}

// The keyring owns its name and its default collection exists and is unlocked.
bool keyring_ready(GDBusConnection* bus) {
    // This one is put to the bus daemon itself, so it can be answered before the keyring has
    // connected.
    auto owned = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), "(b)");
    gboolean has_owner = FALSE;
    if (!owned) return false;
    g_variant_get(owned.get(), "(b)", &has_owner);
    if (!has_owner) return false;

    auto alias =
        call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
             "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (!alias) return false;
    // "&o" borrows the string from the reply, so `path` is valid just as long as `alias` lives.
    const char* path = nullptr;
    g_variant_get(alias.get(), "(&o)", &path);
    // The Secret Service answers "/" when no collection carries the alias, so an object path alone
    // does not prove that a default collection exists.
    if (!path || std::string(path) == "/") return false;

    auto locked =
        call(bus, "org.freedesktop.secrets", path, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
    if (!locked) return false;
    // "(v)" hands out a new reference to the boxed value; `value` takes it over and drops it.
    GVariant* inner = nullptr;
    g_variant_get(locked.get(), "(v)", &inner);
    VariantPtr value(inner);
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
           !g_variant_get_boolean(value.get());
}

// Opens a separate connection instead of GLib's shared one, so polling leaves the process-wide
// connection alone. MESSAGE_BUS_CONNECTION makes GLib perform the Hello exchange that a bus
// requires before it passes on other calls. Null on failure.
ConnectionPtr connect(const std::string& address) {
    return ConnectionPtr(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
}

}  // namespace

// The two path members are derived from `m_dir`, which therefore has to stay declared before them.
PrivateSession::PrivateSession()
    : m_dir("telvo-session-"),
      m_data_home(m_dir.file("data")),
      m_runtime_dir(m_dir.file("runtime")) {
    if (mkdir(m_data_home.c_str(), 0700) != 0 || mkdir(m_runtime_dir.c_str(), 0700) != 0)
        fatal("cannot make the session directories in " + m_dir.path());

    m_bus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                           "--address=unix:path=" + m_dir.file("bus"),
                                           "--print-address=1"});
    // The newline marks a complete address; without waiting for it, half an address could be read.
    // It is cut off below, and the "guid=" part that remains is what the destructor compares.
    if (!m_bus->wait_for_stdout("\n", 20s))
        fatal("dbus-daemon did not start: " + m_bus->stderr_text());
    m_address = m_bus->stdout_text();
    m_address.erase(m_address.find('\n'));

    const EnvOverrides session_env = {{"DBUS_SESSION_BUS_ADDRESS", m_address},
                                      {"XDG_DATA_HOME", m_data_home},
                                      {"XDG_RUNTIME_DIR", m_runtime_dir}};
    // The password arrives on standard input, where --unlock reads it. The session variables go to
    // this child explicitly because the process's own environment has not been changed yet.
    m_keyring.emplace(std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock",
                                               "--components=secrets"},
                      session_env, std::string("pw"));

    ConnectionPtr bus = connect(m_address);
    if (!bus) fatal("cannot connect to the private bus " + m_address);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // A keyring that has exited ends the wait at once instead of using up the 20 s.
    while (!keyring_ready(bus.get())) {
        if (!m_keyring->running() || std::chrono::steady_clock::now() >= deadline)
            fatal("gnome-keyring did not come up unlocked: " + m_keyring->stderr_text());
        std::this_thread::sleep_for(20ms);
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);

    for (const auto& [name, value] : session_env) {
        const char* old = std::getenv(name.c_str());
        // nullopt records "was not set", which the destructor must tell apart from an empty value:
        // the first is undone with unsetenv, the second with setenv.
        m_saved_env.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value->c_str(), 1);
    }
}

PrivateSession::~PrivateSession() {
    // GLib's shared session connection raises SIGTERM in this process when its bus goes away,
    // and libsecret keeps its proxies on it: drop libsecret's caches (the backend cache has
    // only a private entry point in libsecret 0.20) and close the connection quietly first.
    secret_service_disconnect();
    using Uncache = void (*)();
    // Looked up by name at run time, so the program still links and runs with a libsecret that
    // lacks the symbol; the step is then skipped.
    if (auto uncache =
            reinterpret_cast<Uncache>(dlsym(RTLD_DEFAULT, "_secret_backend_uncache_instance")))
        uncache();
    // Returns the shared connection if there is one and may otherwise open one to the bus the
    // environment names. It adds a reference that has to be dropped on each path below.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const char* guid = g_dbus_connection_get_guid(shared);
        // The guid identifies the bus instance. A shared connection that belongs to some other bus
        // is left open and merely unreferenced.
        if (guid && m_address.find(std::string("guid=") + guid) != std::string::npos) {
            g_dbus_connection_set_exit_on_close(shared, FALSE);
            g_dbus_connection_close_sync(shared, nullptr, nullptr);
            // Callbacks queued on the default main context still hold the connection; run them
            // until it is gone, so the next session gets a fresh shared connection.
            GWeakRef weak;
            g_weak_ref_init(&weak, shared);
            g_object_unref(shared);
            // Cleared so that the unref at the end does not drop the same reference twice.
            shared = nullptr;
            // Fails when another thread owns the default context; that thread then runs the
            // callbacks, and the wait is skipped.
            if (g_main_context_acquire(nullptr)) {
                auto deadline = std::chrono::steady_clock::now() + 1s;
                for (;;) {
                    while (g_main_context_iteration(nullptr, FALSE)) {
                    }
                    // A weak reference yields a strong one while the object lives. It must be
                    // released again, or this loop would itself keep the connection alive.
                    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&weak));
                    if (!alive) break;
                    g_object_unref(alive);
                    // Something else in the process may hold a reference for good, so the wait is
                    // capped at 1 s.
                    if (std::chrono::steady_clock::now() >= deadline) break;
                    std::this_thread::sleep_for(5ms);
                }
                g_main_context_release(nullptr);
            }
            g_weak_ref_clear(&weak);
        }
        if (shared) g_object_unref(shared);
    }
    for (const auto& [name, value] : m_saved_env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // The keyring is a client of the bus and goes first. `m_dir` is destroyed after both, so
    // neither process is still using the directories when they are removed.
    m_keyring.reset();
    m_bus.reset();
}

std::vector<std::pair<std::string, std::string>> PrivateSession::env() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", m_address},
            {"XDG_DATA_HOME", m_data_home},
            {"XDG_RUNTIME_DIR", m_runtime_dir}};
}

}  // namespace testsupport
