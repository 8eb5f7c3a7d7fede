// Per-step command texts of a gate-step series; see DDGCommandList.h.
#include "settings/DDGCommandList.h"

#include <algorithm>

uint32_t TDDGCommandList::GetCount() const {
    // Entry 0 belongs to no step and is left out: Allocate(3) makes 4 entries, and the count is 3.
    return mEntries.empty() ? 0 : static_cast<uint32_t>(mEntries.size() - 1);
}

void TDDGCommandList::Clear() {
    mEntries.clear();
    mEntries.shrink_to_fit();
}

void TDDGCommandList::Allocate(uint32_t count) {
    Clear();
    if (count == 0) {
        return;
    }
    mEntries.assign(static_cast<std::size_t>(count) + 1, Entry{});
}

bool TDDGCommandList::SetEntry(uint32_t index, std::string_view text) {
    if (index >= mEntries.size()) {
        return false;
    }
    Entry& entry = mEntries[index];
    // find gives npos, the largest size_t, when there is no NUL, so it then drops out of the
    // minimum.
    const std::size_t length = std::min({text.size(), kMaxTextLength, text.find('\0')});
    std::copy_n(text.data(), length, entry.data());
    // The whole tail is cleared, not just one terminator, because the defaulted equality compares
    // all 101 bytes, including any left from a longer text.
    std::fill(entry.begin() + static_cast<std::ptrdiff_t>(length), entry.end(), '\0');
    return true;
}

std::string_view TDDGCommandList::GetEntry(uint32_t index) const {
    if (index >= mEntries.size()) {
        return {};
    }
    return std::string_view(mEntries[index].data());
}
