// Access to the words of the per-camera tables that the caller's thread and a camera's device
// threads both touch (flags, counters, status words): whole-word atomic loads and stores, so a
// value written on one thread is seen complete on the other.
#pragma once

#include <atomic>
#include <cstdint>

namespace OrvelDevice {

template <class Word>
Word LoadShared(Word& word) {
    return std::atomic_ref<Word>(word).load();
}

template <class Word>
void StoreShared(Word& word, Word value) {
    std::atomic_ref<Word>(word).store(value);
}

// Adds one and returns the new value.
template <class Word>
Word IncrementShared(Word& word) {
    return std::atomic_ref<Word>(word).fetch_add(1) + 1;
}

}  // namespace OrvelDevice
