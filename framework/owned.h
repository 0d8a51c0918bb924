#pragma once
// One owning-handle template for every C handle: a pointer released by its type's free function
// (Owned), or a plain value such as a file descriptor released by its close function
// (ScopedHandle).

#include <memory>
#include <utility>

namespace trellis {

template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* p) const {
        (void)Free(p);
    }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T, T Invalid, auto Free>
class ScopedHandle {
  public:
    ScopedHandle() = default;
    explicit ScopedHandle(T handle) : m_handle(handle) {}
    ScopedHandle(ScopedHandle&& o) noexcept : m_handle(o.release()) {}
    ScopedHandle& operator=(ScopedHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { reset(); }

    T get() const { return m_handle; }
    bool valid() const { return m_handle != Invalid; }
    explicit operator bool() const { return valid(); }
    T release() { return std::exchange(m_handle, Invalid); }
    void reset(T handle = Invalid) {
        T old = std::exchange(m_handle, handle);
        if (old != Invalid) (void)Free(old);
    }

  private:
    T m_handle = Invalid;
};

}  // namespace trellis
