// Build-time writer of the configuration archive, made to the SDK reader's needs: every member
// deflated, sizes and CRC-32 in the local header (no data descriptor), bare member names, and
// fixed time stamps so the same files always give the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ZipWriter {
public:
    // Appends a member. Returns false with `error` set when the name is empty, longer than 259
    // characters, holds a folder part or differs only in case from an earlier one, or when the
    // archive would outgrow 32-bit sizes.
    bool Add(std::string_view name, std::span<const std::uint8_t> content, std::string& error);

    // The complete archive: the members, then the central directory and its end record.
    std::vector<std::uint8_t> Finish() const;

private:
    struct Entry {
        std::string name;
        std::uint32_t crc32 = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t localHeaderOffset = 0;
    };

    bool IsNameTaken(std::string_view name) const;

    std::vector<std::uint8_t> mMembers;
    std::vector<Entry> mEntries;
};
