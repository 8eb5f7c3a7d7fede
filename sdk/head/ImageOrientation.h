// Mirroring and quarter turns of an image while it is copied into another buffer, for every
// pairing of 16-bit and 32-bit pixels, so the acquired-image fetch orients and converts in one
// pass. 32-bit values copied into 16 bits saturate at 65535.
#pragma once

#include <cstdint>

// Pixel (row i, column j) of a `width` × `height` image is element j + width × i.
// Mirrors the columns (flipX 1), the rows (flipY 1) or both; any value other than 1 is off.
// 0, or 1 (nothing written) when `destination` or `source` is null.
int FlipImage(uint16_t* destination, const uint16_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY);
int FlipImage(uint16_t* destination, const uint32_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY);
int FlipImage(uint32_t* destination, const uint32_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY);
int FlipImage(uint32_t* destination, const uint16_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY);

// Turns the image a quarter: direction 1 makes source row i destination column i (source column
// j destination row width − 1 − j), direction 2 makes source row i destination column
// height − 1 − i (column j row j); the result is `height` wide. Any other direction copies.
// 0, or 1 (nothing written) when `destination` or `source` is null.
int RotateImage(uint16_t* destination, const uint16_t* source, int32_t width, int32_t height,
                int32_t direction);
int RotateImage(uint16_t* destination, const uint32_t* source, int32_t width, int32_t height,
                int32_t direction);
int RotateImage(uint32_t* destination, const uint32_t* source, int32_t width, int32_t height,
                int32_t direction);
int RotateImage(uint32_t* destination, const uint16_t* source, int32_t width, int32_t height,
                int32_t direction);
