// The orientation copies: one pass over the pixels, a block copy when nothing moves and the pixel
// widths agree, and quarter turns done in square tiles so that both buffers stay in cache.
#include "head/ImageOrientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

constexpr int kDone = 0;
constexpr int kNullBuffer = 1;
constexpr std::size_t kTile = 64;

template <typename Out, typename In>
Out ConvertPixel(In value) {
    if constexpr (sizeof(Out) < sizeof(In)) {
        return static_cast<Out>(std::min<In>(value, std::numeric_limits<Out>::max()));
    } else {
        return static_cast<Out>(value);
    }
}

template <typename Out, typename In>
void CopyPixels(Out* destination, const In* source, std::size_t count) {
    if constexpr (std::is_same_v<Out, In>) {
        std::memcpy(destination, source, count * sizeof(Out));
    } else {
        std::transform(source, source + count, destination,
                       [](In value) { return ConvertPixel<Out>(value); });
    }
}

template <typename Out, typename In>
void CopyRowReversed(Out* destination, const In* source, std::size_t width) {
    for (std::size_t j = 0; j < width; ++j) {
        destination[width - 1 - j] = ConvertPixel<Out>(source[j]);
    }
}

template <typename Out, typename In>
int Flip(Out* destination, const In* source, int32_t width, int32_t height, int32_t flipX,
         int32_t flipY) {
    if (destination == nullptr || source == nullptr) {
        return kNullBuffer;
    }
    if (width <= 0 || height <= 0) {
        return kDone;
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const bool mirrorColumns = flipX == 1;
    const bool mirrorRows = flipY == 1;
    if (!mirrorColumns && !mirrorRows) {
        CopyPixels(destination, source, w * h);
        return kDone;
    }
    for (std::size_t i = 0; i < h; ++i) {
        const In* const from = source + i * w;
        Out* const to = destination + (mirrorRows ? h - 1 - i : i) * w;
        if (mirrorColumns) {
            CopyRowReversed(to, from, w);
        } else {
            CopyPixels(to, from, w);
        }
    }
    return kDone;
}

// Source pixel (i, j) lands at destination row width − 1 − j, column i (direction 1) or at row
// j, column height − 1 − i (direction 2); the destination is `height` wide.
template <typename Out, typename In>
void TurnTile(Out* destination, const In* source, std::size_t w, std::size_t h, std::size_t i0,
              std::size_t i1, std::size_t j0, std::size_t j1, bool clockwiseRows) {
    for (std::size_t j = j0; j < j1; ++j) {
        if (clockwiseRows) {
            Out* const row = destination + h * (w - j - 1);
            for (std::size_t i = i0; i < i1; ++i) {
                row[i] = ConvertPixel<Out>(source[j + w * i]);
            }
        } else {
            Out* const row = destination + h * j + h - 1;
            for (std::size_t i = i0; i < i1; ++i) {
                *(row - i) = ConvertPixel<Out>(source[j + w * i]);
            }
        }
    }
}

template <typename Out, typename In>
int Rotate(Out* destination, const In* source, int32_t width, int32_t height, int32_t direction) {
    if (destination == nullptr || source == nullptr) {
        return kNullBuffer;
    }
    if (width <= 0 || height <= 0) {
        return kDone;
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (direction != 1 && direction != 2) {
        CopyPixels(destination, source, w * h);
        return kDone;
    }
    for (std::size_t i0 = 0; i0 < h; i0 += kTile) {
        const std::size_t i1 = std::min(h, i0 + kTile);
        for (std::size_t j0 = 0; j0 < w; j0 += kTile) {
            TurnTile(destination, source, w, h, i0, i1, j0, std::min(w, j0 + kTile),
                     direction == 1);
        }
    }
    return kDone;
}

}  // namespace

int FlipImage(uint16_t* destination, const uint16_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY) {
    return Flip(destination, source, width, height, flipX, flipY);
}
int FlipImage(uint16_t* destination, const uint32_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY) {
    return Flip(destination, source, width, height, flipX, flipY);
}
int FlipImage(uint32_t* destination, const uint32_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY) {
    return Flip(destination, source, width, height, flipX, flipY);
}
int FlipImage(uint32_t* destination, const uint16_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY) {
    return Flip(destination, source, width, height, flipX, flipY);
}

int RotateImage(uint16_t* destination, const uint16_t* source, int32_t width, int32_t height,
                int32_t direction) {
    return Rotate(destination, source, width, height, direction);
}
int RotateImage(uint16_t* destination, const uint32_t* source, int32_t width, int32_t height,
                int32_t direction) {
    return Rotate(destination, source, width, height, direction);
}
int RotateImage(uint32_t* destination, const uint32_t* source, int32_t width, int32_t height,
                int32_t direction) {
    return Rotate(destination, source, width, height, direction);
}
int RotateImage(uint32_t* destination, const uint16_t* source, int32_t width, int32_t height,
                int32_t direction) {
    return Rotate(destination, source, width, height, direction);
}
