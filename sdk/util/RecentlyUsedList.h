// A short list of entries kept in the order of their last use, for caches that keep the last few
// results of costly work and let the one used longest ago give way to a new one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <utility>

namespace OrvelUtility {

// Holds at most `Capacity` entries, the one used last first. It takes no lock: the cache that
// owns it decides what its lock covers (some keep it over the costly work, some drop it there).
// Pointers to entries stay valid until that entry gives way or is removed.
template <class Entry, std::size_t Capacity>
class RecentlyUsedList {
    static_assert(Capacity > 0, "a list that keeps nothing has no entry to give way");

public:
    // The first entry that `matches`, moved to the front as used now; null when none matches.
    template <class Predicate>
    Entry* Find(Predicate matches) {
        const auto found = std::ranges::find_if(mEntries, matches);
        if (found == mEntries.end()) {
            return nullptr;
        }
        mEntries.splice(mEntries.begin(), mEntries, found);
        return &mEntries.front();
    }

    // Puts `entry` in front; when the list is full, the entry used longest ago gives way first.
    Entry& Add(Entry entry) {
        if (mEntries.size() == Capacity) {
            mEntries.pop_back();
        }
        return mEntries.emplace_front(std::move(entry));
    }

    // Removes every entry that `matches`.
    template <class Predicate>
    void RemoveIf(Predicate matches) {
        mEntries.remove_if(matches);
    }

private:
    std::list<Entry> mEntries;  // the one used last first
};

}  // namespace OrvelUtility
