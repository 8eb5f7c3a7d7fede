/*
 * Pins down what a byte string needs to serve as a map key: ordering, equality by content, deep
 * copies and what a resize leaves behind. Expected values come from literal lists, so comparisons
 * are made on contents, not on pointers.
 */
#include "settings/ByteBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

namespace {

TByteBuffer Bytes(std::initializer_list<uint8_t> bytes) {
    TByteBuffer buffer(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.GetData());
    return buffer;
}

}  // namespace

TEST(ByteBuffer, EmptyBufferHasNoData) {
    const TByteBuffer buffer;
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST(ByteBuffer, OrderIsShorterFirstThenBytewiseUnsigned) {
    // Length decides before content: one byte 0x01 sorts below two zero bytes.
    EXPECT_LT(Bytes({0x01}), Bytes({0x00, 0x00}));
    EXPECT_FALSE(Bytes({0x00, 0x00}) < Bytes({0x01}));
    EXPECT_LT(Bytes({0x00, 0x01}), Bytes({0x00, 0x02}));
    EXPECT_LT(Bytes({0x7F}), Bytes({0x80}));  // unsigned: 0x80 is not negative
    EXPECT_FALSE(Bytes({0x12, 0x34}) < Bytes({0x12, 0x34}));
    // Equal buffers, empty ones included, must not be less than each other, or std::map could not
    // match keys.
    EXPECT_FALSE(TByteBuffer() < TByteBuffer());
    EXPECT_LT(TByteBuffer(), Bytes({0x00}));
}

TEST(ByteBuffer, ResizeToTheSameSizeKeepsTheBytesAnotherSizeDoesNot) {
    TByteBuffer buffer = Bytes({1, 2, 3, 4});
    buffer.Resize(4);
    EXPECT_EQ(buffer, Bytes({1, 2, 3, 4}));
    // Going from 4 to 5 and back leaves four zeros, so no prefix survives a change of size.
    buffer.Resize(5);
    buffer.Resize(4);
    EXPECT_EQ(buffer, Bytes({0, 0, 0, 0}));
    buffer.Resize(0);
    EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST(ByteBuffer, CopiesAreDeep) {
    const TByteBuffer original = Bytes({1, 2, 3});
    TByteBuffer copy(original);
    TByteBuffer assigned = Bytes({9});
    assigned = original;
    copy.GetData()[0] = 7;
    assigned.GetData()[1] = 7;
    EXPECT_EQ(original, Bytes({1, 2, 3}));
    EXPECT_EQ(copy, Bytes({7, 2, 3}));
    EXPECT_EQ(assigned, Bytes({1, 7, 3}));

    assigned = assigned;  // self-assignment keeps the bytes
    EXPECT_EQ(assigned, Bytes({1, 7, 3}));
}

TEST(ByteBuffer, KeysAMapByWholeByteStrings) {
    std::map<TByteBuffer, std::string> map;
    map[Bytes({'a', 'b'})] = "without terminator";
    map[Bytes({'a', 'b', 0})] = "with terminator";
    // Same length and bytes as the first key, so it overwrites that entry and the map stays at
    // two.
    map[Bytes({'a', 'b'})] = "replaced";
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(Bytes({'a', 'b'})), "replaced");
}
