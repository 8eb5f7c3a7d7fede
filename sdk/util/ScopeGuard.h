// Runs an action when the scope ends, on every way out (return or exception), so state changed
// for one scope is put back even when the work in between throws.
#pragma once

#include <utility>

template <class Action>
class TScopeGuard {
public:
    explicit TScopeGuard(Action action) : mAction(std::move(action)) {}
    ~TScopeGuard() { mAction(); }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

private:
    Action mAction;
};
