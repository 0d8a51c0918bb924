#pragma once
// Sole ownership of a C handle through its free function, for a library that must not depend on
// the rest of the program.

#include <memory>

namespace telvo::signin {

template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* p) const {
        (void)Free(p);
    }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace telvo::signin
