#pragma once
// One RAII signal connection: keeps the instance and the handler id and disconnects when it dies.

#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

namespace trellis {

class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        // A weak pointer: an instance finalized first leaves nothing to disconnect.
        g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    SignalConnection(SignalConnection&& o) noexcept { *this = std::move(o); }
    SignalConnection& operator=(SignalConnection&& o) noexcept {
        if (this != &o) {
            disconnect();
            if (o.m_instance) {
                g_object_remove_weak_pointer(G_OBJECT(o.m_instance), &o.m_instance);
                m_instance = std::exchange(o.m_instance, nullptr);
                m_id = std::exchange(o.m_id, 0);
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
            }
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (m_instance) {
            g_signal_handler_disconnect(m_instance, m_id);
            forget();
        }
    }
    // Lets the handler live as long as the instance, as a widget's own handlers do.
    void detach() {
        if (m_instance) forget();
    }

  private:
    void forget() {
        g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
        m_instance = nullptr;
    }

    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

namespace detail {
template <class F>
struct SignalThunk;
template <class R, class... A>
struct SignalThunk<R(A...)> {
    static R call(A... a, gpointer data) {
        return (*static_cast<std::function<R(A...)>*>(data))(a...);
    }
    static void destroy(gpointer data, GClosure*) {
        delete static_cast<std::function<R(A...)>*>(data);
    }
};
}  // namespace detail

// Connects a C++ callable; Sig is the handler's signature without the trailing user data, and its
// return type must match the signal's.
template <class Sig, class F>
SignalConnection connect_signal(gpointer instance, const char* signal, F&& fn) {
    auto holder = std::make_unique<std::function<Sig>>(std::forward<F>(fn));
    gulong id = g_signal_connect_data(
        instance, signal, reinterpret_cast<GCallback>(&detail::SignalThunk<Sig>::call),
        holder.release(), &detail::SignalThunk<Sig>::destroy, GConnectFlags{});
    return SignalConnection(instance, id);
}

}  // namespace trellis
