// A rectangle of an image in inclusive pixel bounds, as the image file writers record it.
#pragma once

#include <cstdint>

struct TImageArea {
    // Leaves the bounds unset, as the file records expect to fill them.
    TImageArea() = default;
    // Stores the bounds as given, in any order.
    TImageArea(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : left(left), top(top), right(right), bottom(bottom) {}

    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
