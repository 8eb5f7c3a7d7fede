// A rectangle of an image in inclusive pixel bounds, as the image file writers record it.
#pragma once

#include <cstdint>
#include <iosfwd>

struct TImageArea {
    // Leaves the bounds unset, as the file records expect to fill them.
    TImageArea() = default;
    // Stores the bounds as given, in any order.
    TImageArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        Assign(left, top, right, bottom);
    }

    // Stores the four bounds in this order, unchecked.
    void Assign(int32_t newLeft, int32_t newTop, int32_t newRight, int32_t newBottom) {
        left = newLeft;
        top = newTop;
        right = newRight;
        bottom = newBottom;
    }

    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Writes "left top right bottom" as signed decimals with single blanks, nothing around them,
// whatever locale the program or the stream carries.
std::ostream& operator<<(std::ostream& stream, const TImageArea& area);
