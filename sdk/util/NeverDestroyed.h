// An object built in place on first use and never destroyed, for what threads may still use while
// the process exits.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace OrvelUtility {

// Holds a T built by the constructor and never destroys it. The SDK ends its cameras' threads in
// a process-end handler, which is registered when the first camera comes up: the destructors of
// statics made after that run before it, while those threads may still be running. What such a
// thread, or a program's thread still calling in, uses must therefore not be a plain static: it
// is held here, and its memory goes with the process. Meant for function-local statics:
//     static NeverDestroyed<Tables> tables;
//     return tables.Get();
template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(mStorage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    ~NeverDestroyed() = default;

    T& Get() { return *std::launder(reinterpret_cast<T*>(mStorage)); }
    const T& Get() const { return *std::launder(reinterpret_cast<const T*>(mStorage)); }

private:
    alignas(T) std::byte mStorage[sizeof(T)];
};

}  // namespace OrvelUtility
