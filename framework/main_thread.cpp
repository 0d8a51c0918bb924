/*
 * Hands callables to GLib's default main context and lets other threads wait for them to finish. A
 * waiting call shares a record with its posted callable, and both change its flags under
 * g_wait_mutex. One condition variable serves all waiters, so each tests its own record after
 * waking. Stopping the loop wakes them too, and those whose callable has not started give up with
 * an error. set_main_thread has to run before on_main_thread can answer true.
 */
#include "framework/main_thread.h"

#include <glib.h>

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace trellis {

namespace {

std::thread::id g_main_id;
std::mutex g_wait_mutex;
std::condition_variable g_wait_cv;
bool g_loop_stopped = false;

struct Posted {
    std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
    static_cast<Posted*>(data)->fn();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
    delete static_cast<Posted*>(data);
}

}  // namespace

void set_main_thread() {
    g_main_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return std::this_thread::get_id() == g_main_id;
}

void assert_main_thread() {
    assert(on_main_thread() && "GTK used off the main thread");
}

void post_to_main(std::function<void()> fn) {
    auto posted = std::make_unique<Posted>(Posted{std::move(fn)});
    // GLib owns the Posted from here and frees it through free_posted. When the calling thread
    // already owns the context, fn runs before this call returns.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, posted.release(),
                               free_posted);
}

void main_loop_started() {
    std::lock_guard lock(g_wait_mutex);
    g_loop_stopped = false;
}

void main_loop_stopped() {
    std::lock_guard lock(g_wait_mutex);
    g_loop_stopped = true;
    g_wait_cv.notify_all();
}

Status detail::run_on_main_void(std::function<void()> fn) {
    // Shared with the posted callable, which may outlive this wait when the loop has stopped;
    // a cancelled one never runs, so fn's captures never dangle.
    struct Pending {
        std::function<void()> fn;
        bool running = false;
        bool done = false;
        bool cancelled = false;
    };
    auto pending = std::make_shared<Pending>();
    pending->fn = std::move(fn);
    {
        std::lock_guard lock(g_wait_mutex);
        if (g_loop_stopped) return err("the application is shutting down");
    }
    post_to_main([pending] {
        {
            std::lock_guard lock(g_wait_mutex);
            // Testing cancelled and setting running under one lock leaves no gap in which the
            // waiter could give up on a callable that is about to start.
            if (pending->cancelled) return;
            pending->running = true;
        }
        pending->fn();
        std::lock_guard lock(g_wait_mutex);
        pending->done = true;
        g_wait_cv.notify_all();
    });
    std::unique_lock lock(g_wait_mutex);
    // Once fn is running, the wait lasts until it is done even if the loop has stopped, because
    // run_on_main's callables write to locals of the waiting caller.
    g_wait_cv.wait(lock, [&] { return pending->done || (g_loop_stopped && !pending->running); });
    if (!pending->done) {
        pending->cancelled = true;
        return err("the application is shutting down");
    }
    return {};
}

}  // namespace trellis
