/*
 * Reacts to a sign-out stamp that has risen: a background thread polls for it, and a focus event
 * posts the same check. Both go through one process-wide atomic, so whichever caller claims a
 * stamp first clears the browsing data and loads the wall, and the other does nothing.
 */
#include "src/signin/watcher.h"

#include <chrono>

#include "framework/app.h"
#include "src/signin/signin_flow.h"

namespace telvo::signin {

std::atomic<std::int64_t>& last_signed_out_at() {
    static std::atomic<std::int64_t> stamp{0};
    return stamp;
}

bool claim_signout_stamp(std::int64_t stamp) {
    auto& last = last_signed_out_at();
    std::int64_t seen = last.load();
    while (stamp > seen) {
        // A failed exchange reloads `seen`, so the loop compares again with what another thread
        // just stored: 7 gives up once 9 is in.
        if (last.compare_exchange_weak(seen, stamp)) return true;
    }
    return false;
}

bool check_remote_signout(trellis::WindowHandle& window, const WallAddress& wall) {
    std::int64_t stamp = read_signed_out_at(shell_signin_context().dir);
    if (!claim_signout_stamp(stamp)) return window.exists();
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    (void)window.clear_browsing_data();
    if (wall) return window.navigate(wall->text).ok();
    return window.exists();
}

RemoteSignoutWatcher::RemoteSignoutWatcher(trellis::WindowHandle window, WallAddress wall)
    : m_thread([this, window = std::move(window), wall = std::move(wall)]() mutable {
          while (sleep_unless_stopped() && check_remote_signout(window, wall)) {
          }
      }) {}

RemoteSignoutWatcher::~RemoteSignoutWatcher() {
    {
        // Set under the mutex, or the notify could fall between the thread's test of the flag and
        // its wait and be missed.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool RemoteSignoutWatcher::sleep_unless_stopped() {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(1500), [this] { return m_stop; });
}

void on_main_window_event(trellis::App app, trellis::WindowHandle window, WallAddress wall,
                          const trellis::WindowEvent& event) {
    if (event.kind != trellis::WindowEventKind::Focused) return;
    // Off the main thread, so the cookies are gone before the wall loads.
    app.tasks().post([window, wall]() mutable { (void)check_remote_signout(window, wall); });
}

}  // namespace telvo::signin
