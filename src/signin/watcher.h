#pragma once
// Noticing a sign-out made by another of the platform's applications: the marker's stamp rose.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/app.h"
#include "framework/url.h"
#include "framework/window.h"

namespace telvo::signin {

// The newest sign-out stamp already acted upon, process-wide.
std::atomic<std::int64_t>& last_signed_out_at();

// True exactly once per new stamp across every caller: claims `stamp` when it is newer.
bool claim_signout_stamp(std::int64_t stamp);

// The wall: the start address as read at start, none when it did not read.
using WallAddress = std::optional<trellis::WebAddress>;

// On a new stamp: clears the window's browsing data and shows the wall address; returns
// whether to keep watching (the window still exists).
bool check_remote_signout(trellis::WindowHandle& window, const WallAddress& wall);

// The watcher thread: checks every 1.5 s until the window is gone, or until this is destroyed,
// which stops and joins it.
class RemoteSignoutWatcher {
  public:
    // Throws std::system_error when no thread can be started.
    RemoteSignoutWatcher(trellis::WindowHandle window, WallAddress wall);
    ~RemoteSignoutWatcher();
    RemoteSignoutWatcher(const RemoteSignoutWatcher&) = delete;
    RemoteSignoutWatcher& operator=(const RemoteSignoutWatcher&) = delete;

  private:
    // False once stopped.
    bool sleep_unless_stopped();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once the rest is ready
};

// Runs the check when the window gains focus.
void on_main_window_event(trellis::App app, trellis::WindowHandle window, WallAddress wall,
                          const trellis::WindowEvent& event);

}  // namespace telvo::signin
