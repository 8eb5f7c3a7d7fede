// Per-step command texts of a gate-step series, prepared by the command generator of the
// camera's delay generator: entry k holds the commands of step k (1 to the count); entry 0
// exists but holds no step's commands. An empty list has count 0 and no entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class TDDGCommandList {
public:
    static constexpr std::size_t kMaxTextLength = 100;

    uint32_t GetCount() const;

    // Releases every entry: count 0, no entries. Nothing happens to an empty list.
    void Clear();
    // Releases the old entries and makes count + 1 empty ones (none for a count of 0).
    void Allocate(uint32_t count);
    // Stores `text` in entry `index`, cut to 100 characters (at its first NUL, if any earlier).
    // Returns false, storing nothing, when the list has no entry `index`.
    bool SetEntry(uint32_t index, std::string_view text);
    // The text of entry `index`; empty when the list has no such entry.
    std::string_view GetEntry(uint32_t index) const;

    // Copies are deep; every entry is always terminated, so a copy holds the same texts.
    friend bool operator==(const TDDGCommandList&, const TDDGCommandList&) = default;

private:
    using Entry = std::array<char, kMaxTextLength + 1>;

    std::vector<Entry> mEntries;  // empty, or count + 1 entries
};
