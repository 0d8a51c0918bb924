#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace testsupport {

// A private D-Bus session bus (its socket in a temporary directory) with an unlocked
// gnome-keyring (secrets component) and temporary XDG_DATA_HOME and XDG_RUNTIME_DIR. While it
// lives, DBUS_SESSION_BUS_ADDRESS and the two XDG variables of this process point at it; the
// destructor restores them, stops the keyring and the bus, and removes the directories.
// Make one at a time, before this process starts threads that read the environment.
// GLib keeps one shared session connection per process and libsecret keeps its proxies on it.
// The destructor detaches them so that this process is not sent SIGTERM when the bus goes
// away (running the default main context briefly when this thread can acquire it); a later
// session in the same process usually gets a fresh connection, but in-process libsecret calls
// there may fail with "The connection is closed". For in-process Secret Service use, keep to
// one session per test process (every CTest case is its own process); children are unaffected.
class PrivateSession {
  public:
    PrivateSession();
    ~PrivateSession();
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    const std::string& bus_address() const { return m_address; }
    // The variables a child needs to use this session.
    std::vector<std::pair<std::string, std::string>> env() const;
    const std::string& data_home() const { return m_data_home; }
    const std::string& runtime_dir() const { return m_runtime_dir; }

  private:
    TempDir m_dir;
    std::string m_data_home;
    std::string m_runtime_dir;
    std::string m_address;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved_env;
    std::optional<ChildProcess> m_bus;
    std::optional<ChildProcess> m_keyring;
};

}  // namespace testsupport
