#pragma once
// Ownership of GLib memory and GObjects, visible where a pointer enters.

#include <glib-object.h>

#include <utility>

#include "framework/owned.h"

namespace trellis {

using GCharPtr = Owned<char, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GUriPtr = Owned<GUri, g_uri_unref>;

// A shared reference to a GObject: adopt() takes a reference we already own, ref() adds one to a
// borrowed pointer. Floating references are sunk.
template <class T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* p) {
        GObjectPtr r;
        r.m_p = p;
        if (p && g_object_is_floating(p)) g_object_ref_sink(p);
        return r;
    }
    static GObjectPtr ref(T* p) {
        GObjectPtr r;
        r.m_p = p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr;
        return r;
    }
    GObjectPtr(const GObjectPtr& o) : m_p(o.m_p) {
        if (m_p) g_object_ref(m_p);
    }
    GObjectPtr(GObjectPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~GObjectPtr() {
        if (m_p) g_object_unref(m_p);
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset() { GObjectPtr().swap_with(*this); }

  private:
    void swap_with(GObjectPtr& o) { std::swap(m_p, o.m_p); }
    T* m_p = nullptr;
};

}  // namespace trellis
