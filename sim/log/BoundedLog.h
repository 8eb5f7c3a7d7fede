// A thread-safe record of the simulator's traffic that tests read back, kept to a fixed number
// of entries (the oldest go first), so that a long-running program's simulated camera does not
// grow without bound.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace OrvelSim {

template <class Entry>
class BoundedLog {
public:
    explicit BoundedLog(std::size_t capacity) : mCapacity(capacity) {}

    // Appends `entry`, dropping the oldest when full; a log of capacity 0 keeps nothing.
    void Add(Entry entry) {
        std::lock_guard lock(mMutex);
        if (mCapacity == 0) {
            return;
        }
        if (mEntries.size() == mCapacity) {
            mEntries.pop_front();
        }
        mEntries.push_back(std::move(entry));
    }

    // A copy of the entries, oldest first.
    std::vector<Entry> Entries() const {
        std::lock_guard lock(mMutex);
        return {mEntries.begin(), mEntries.end()};
    }

    void Clear() {
        std::lock_guard lock(mMutex);
        mEntries.clear();
    }

private:
    const std::size_t mCapacity;
    mutable std::mutex mMutex;
    std::deque<Entry> mEntries;
};

}  // namespace OrvelSim
