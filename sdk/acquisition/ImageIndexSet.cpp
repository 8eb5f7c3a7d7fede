// The runs of an image-number set: inserting joins a number to the runs it touches, erasing
// splits the run that holds it.
#include "acquisition/ImageIndexSet.h"

#include <iterator>
#include <limits>

namespace {

// Stores numbers as a map from each run's first number to its last. Lookups need only the run that
// starts at or before the number, and Insert and Erase keep a gap between neighbouring runs.
// Nothing here locks, so threads that share a set must take turns.
constexpr uint32_t kLastImage = std::numeric_limits<uint32_t>::max();

}  // namespace

bool TImageIndexSet::Contains(uint32_t image) const {
    auto after = mRuns.upper_bound(image);
    if (after == mRuns.begin()) {
        return false;
    }
    return std::prev(after)->second >= image;
}

void TImageIndexSet::Insert(uint32_t image) {
    if (Contains(image)) {
        return;
    }
    auto next = mRuns.upper_bound(image);
    uint32_t first = image;
    uint32_t last = image;
    if (next != mRuns.begin()) {
        auto before = std::prev(next);
        if (before->second + 1 == image) {
            first = before->first;
            mRuns.erase(before);
        }
    }
    // The kLastImage test keeps image + 1 from wrapping to 0. Inserting 4 between runs 1-3 and 5-7
    // leaves the single run 1-7.
    if (image != kLastImage && next != mRuns.end() && next->first == image + 1) {
        last = next->second;
        mRuns.erase(next);
    }
    mRuns[first] = last;
}

void TImageIndexSet::Erase(uint32_t image) {
    auto after = mRuns.upper_bound(image);
    if (after == mRuns.begin()) {
        return;
    }
    const auto run = std::prev(after);
    const uint32_t first = run->first;
    const uint32_t last = run->second;
    if (last < image) {
        return;
    }
    // Both ends were copied first because erasing invalidates run. Erasing 5 from 3-8 leaves 3-4
    // and 6-8.
    mRuns.erase(run);
    if (first < image) {
        mRuns[first] = image - 1;
    }
    if (image < last) {
        mRuns[image + 1] = last;
    }
}
