// An object destroyed only in the process that made it. A child forked from that process gets a
// copy of it but none of the threads that used it: a condition variable they waited on counts
// waiters that never come back, a lock they held stays held, so the child's exit handlers would
// wait for ever in its destructor. The child, which only ends, leaves the copy as it is.
#pragma once

#include <unistd.h>

#include <new>
#include <utility>

namespace OrvelUtility {

template <class T>
class TProcessBound {
public:
    template <class... Arguments>
    explicit TProcessBound(Arguments&&... arguments) : mMaker(::getpid()) {
        ::new (static_cast<void*>(mStorage)) T(std::forward<Arguments>(arguments)...);
    }
    ~TProcessBound() {
        if (::getpid() == mMaker) {
            Get().~T();
        }
    }
    TProcessBound(const TProcessBound&) = delete;
    TProcessBound& operator=(const TProcessBound&) = delete;

    T& Get() { return *std::launder(reinterpret_cast<T*>(mStorage)); }
    T& operator*() { return Get(); }
    T* operator->() { return &Get(); }

private:
    alignas(T) unsigned char mStorage[sizeof(T)];
    const pid_t mMaker;
};

}  // namespace OrvelUtility
