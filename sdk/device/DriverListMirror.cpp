// The mirror of the driver library's device list (DriverListMirror.h).
#include "device/DriverListMirror.h"

#include <algorithm>
#include <iterator>

namespace OrvelUsb {

// Keeps a vector of tokens in the order of the driver's list and a map from open handles to
// tokens. Sync drops tokens whose handle no longer reaches its device, then appends fresh tokens
// or trims until the sizes agree. Refreshed puts a returned device's token back. Opened finds its
// token by position, so it needs a Sync before it.
void TDriverListMirror::Sync(uint32_t count, const HandleReaches& reaches) {
    for (const auto& [handle, token] : mHandles) {
        // Listed goes first, so a token already dropped costs no reach query.
        if (Listed(token) && !reaches(handle)) {
            std::erase(mOrder, token);
        }
    }
    while (mOrder.size() < count) {
        mOrder.push_back(mNextToken++);
    }
    TrimTo(count);
}

std::optional<uint32_t> TDriverListMirror::TokenAt(uint32_t position) const {
    return position < mOrder.size() ? std::optional(mOrder[position]) : std::nullopt;
}

std::optional<uint32_t> TDriverListMirror::PositionOf(uint32_t token) const {
    const auto found = std::ranges::find(mOrder, token);
    return found == mOrder.end()
               ? std::nullopt
               : std::optional(static_cast<uint32_t>(std::distance(mOrder.begin(), found)));
}

std::optional<uint32_t> TDriverListMirror::TokenOfHandle(int32_t handle) const {
    const auto found = mHandles.find(handle);
    return found == mHandles.end() ? std::nullopt : std::optional(found->second);
}

void TDriverListMirror::Opened(int32_t handle, uint32_t position) {
    if (const std::optional<uint32_t> token = TokenAt(position)) {
        mHandles[handle] = *token;
    }
}

// The device came back after it left: a listing meanwhile took it for a new device, whose token
// (the last one no handle holds) gives way to the device's own.
void TDriverListMirror::Refreshed(int32_t handle, uint32_t count) {
    const std::optional<uint32_t> token = TokenOfHandle(handle);
    if (!token || Listed(*token)) {
        return;
    }
    // With 1, 3 listed, 3 held by no handle, and 2 coming back at count 2, the order becomes 1, 3,
    // 2 and the trim removes 3.
    mOrder.push_back(*token);
    TrimTo(count);
}

void TDriverListMirror::Closed(int32_t handle) {
    mHandles.erase(handle);
}

bool TDriverListMirror::Listed(uint32_t token) const {
    return std::ranges::find(mOrder, token) != mOrder.end();
}

bool TDriverListMirror::Held(uint32_t token) const {
    return std::ranges::any_of(mHandles,
                               [token](const auto& open) { return open.second == token; });
}

void TDriverListMirror::TrimTo(uint32_t count) {
    while (mOrder.size() > count) {
        const auto unheld =
            std::find_if(mOrder.rbegin(), mOrder.rend(), [this](uint32_t t) { return !Held(t); });
        // base() lies one past the element a reverse iterator names, hence std::prev; when all
        // tokens are held, the last one goes.
        mOrder.erase(unheld == mOrder.rend() ? std::prev(mOrder.end()) : std::prev(unheld.base()));
    }
}

}  // namespace OrvelUsb
