// Typed little-endian reads from one block of the head structure, for the page decoders. The
// decoder checks once that the block holds every byte its layout reads; the reads then stay
// inside it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "util/ByteOrder.h"

class THeadStructureReader {
public:
    explicit THeadStructureReader(std::span<const uint8_t> block) : mBlock(block) {}

    // True when the block holds at least `count` bytes.
    bool Holds(std::size_t count) const { return mBlock.size() >= count; }

    // The value at `offset`: integers little-endian (signed ones two's complement), floats as
    // IEEE-754 single precision copied bit for bit.
    template <typename Value>
    Value Read(std::size_t offset) const {
        const uint8_t* bytes = mBlock.data() + offset;
        if constexpr (sizeof(Value) == 1) {
            return static_cast<Value>(bytes[0]);
        } else if constexpr (std::is_same_v<Value, float>) {
            return std::bit_cast<float>(OrvelUtility::LoadLittleEndian32(bytes));
        } else if constexpr (sizeof(Value) == 2) {
            return static_cast<Value>(OrvelUtility::LoadLittleEndian16(bytes));
        } else {
            static_assert(sizeof(Value) == 4, "head structure values are 1, 2 or 4 bytes wide");
            return static_cast<Value>(OrvelUtility::LoadLittleEndian32(bytes));
        }
    }

    // Fills a table of any rank from consecutive values at `offset`, last index fastest.
    template <typename Element, std::size_t Count>
    void ReadTable(Element (&table)[Count], std::size_t offset) const {
        for (std::size_t i = 0; i < Count; ++i) {
            if constexpr (std::is_array_v<Element>) {
                ReadTable(table[i], offset + i * sizeof(Element));
            } else {
                table[i] = Read<Element>(offset + i * sizeof(Element));
            }
        }
    }

    // Clears the text and copies all `Width` bytes at `offset` into it unchanged (NULs included);
    // the text keeps at least one terminating NUL.
    template <std::size_t Width, std::size_t Size>
    void ReadText(char (&text)[Size], std::size_t offset) const {
        static_assert(Width < Size, "a text needs room for its terminator");
        std::memset(text, 0, Size);
        std::memcpy(text, mBlock.data() + offset, Width);
    }

    // Copies the text stored in `Width` bytes at `offset` up to its first NUL and fills the rest
    // of the field with NULs; the text keeps at least one terminating NUL.
    template <std::size_t Width, std::size_t Size>
    void ReadString(char (&text)[Size], std::size_t offset) const {
        static_assert(Width < Size, "a text needs room for its terminator");
        const auto* stored = reinterpret_cast<const char*>(mBlock.data() + offset);
        const std::size_t length = ::strnlen(stored, Width);
        std::memset(text, 0, Size);
        std::memcpy(text, stored, length);
    }

private:
    std::span<const uint8_t> mBlock;
};
