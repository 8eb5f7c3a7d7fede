// Typed little-endian writes into one block of the head structure, for the page encoders: the
// mirror of THeadStructureReader. The encoder checks once that the block holds every byte its
// layout writes; the writes then stay inside it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "util/ByteOrder.h"

class THeadStructureWriter {
public:
    explicit THeadStructureWriter(std::span<uint8_t> block) : mBlock(block) {}

    // True when the block holds at least `count` bytes.
    bool Holds(std::size_t count) const { return mBlock.size() >= count; }

    // Stores `value` at `offset` in the width of Value: integers little-endian, floats as
    // IEEE-754 single precision bit for bit. Narrower stores take the caller's explicit Value.
    template <typename Value>
    void Write(std::size_t offset, Value value) const {
        uint8_t* bytes = mBlock.data() + offset;
        if constexpr (sizeof(Value) == 1) {
            bytes[0] = static_cast<uint8_t>(value);
        } else if constexpr (std::is_same_v<Value, float>) {
            OrvelUtility::StoreLittleEndian32(bytes, std::bit_cast<uint32_t>(value));
        } else if constexpr (sizeof(Value) == 2) {
            OrvelUtility::StoreLittleEndian16(bytes, static_cast<uint16_t>(value));
        } else {
            static_assert(sizeof(Value) == 4, "head structure values are 1, 2 or 4 bytes wide");
            OrvelUtility::StoreLittleEndian32(bytes, static_cast<uint32_t>(value));
        }
    }

    // Stores a table of any rank as consecutive values from `offset`, last index fastest.
    template <typename Element, std::size_t Count>
    void WriteTable(const Element (&table)[Count], std::size_t offset) const {
        for (std::size_t i = 0; i < Count; ++i) {
            if constexpr (std::is_array_v<Element>) {
                WriteTable(table[i], offset + i * sizeof(Element));
            } else {
                Write<Element>(offset + i * sizeof(Element), table[i]);
            }
        }
    }

    // Copies the first `Width` bytes of the text unchanged (NULs included).
    template <std::size_t Width, std::size_t Size>
    void WriteText(const char (&text)[Size], std::size_t offset) const {
        static_assert(Width <= Size, "a field is never wider than its text");
        std::memcpy(mBlock.data() + offset, text, Width);
    }

    // Copies the text up to its first NUL (at most `Width` characters) and fills the rest of the
    // `Width` bytes with NULs.
    template <std::size_t Width, std::size_t Size>
    void WriteString(const char (&text)[Size], std::size_t offset) const {
        static_assert(Width <= Size, "a field is never wider than its text");
        const std::size_t length = ::strnlen(text, Width);
        std::memset(mBlock.data() + offset, 0, Width);
        std::memcpy(mBlock.data() + offset, text, length);
    }

private:
    std::span<uint8_t> mBlock;
};
