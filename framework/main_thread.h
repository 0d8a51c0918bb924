#pragma once
// The one GUI thread. Other threads reach GTK only by posting a callable to the main context.

#include <functional>
#include <memory>
#include <optional>

#include "framework/result.h"

namespace trellis {

// Marks the calling thread as the GUI thread (once, before the event loop starts).
void set_main_thread();
bool on_main_thread();
void assert_main_thread();

// Runs fn on the main thread later; never blocks.
void post_to_main(std::function<void()> fn);

// After this, callers waiting in run_on_main() stop waiting: the loop will not serve them.
void main_loop_stopped();
void main_loop_started();

namespace detail {
Status run_on_main_void(std::function<void()> fn);
}

// Runs fn on the main thread and waits for its result. Runs inline when already on the main
// thread, so it can never deadlock; answers an error when the event loop no longer runs.
template <class T>
Result<T> run_on_main(std::function<Result<T>()> fn) {
    if (on_main_thread()) return fn();
    std::optional<Result<T>> out;
    TRY(detail::run_on_main_void([&] { out.emplace(fn()); }));
    return std::move(*out);
}

inline Status run_on_main(std::function<Status()> fn) {
    if (on_main_thread()) return fn();
    Status out;
    Status s = detail::run_on_main_void([&] { out = fn(); });
    if (!s) return s;
    return out;
}

}  // namespace trellis
