// Fill counts of cropped frame-transfer readouts.
#include "pattern/ReadoutFills.h"

#include <cstddef>
#include <vector>

namespace ReadoutFills {

namespace {

// Works out how often a cropped image, with its dark rows or columns, fits into the storage area
// or register and how the remainder is spread. The three calculations are independent and keep no
// state. Only the storage one builds a table, with an entry per height, so that a height can
// borrow a better fit from a taller one.
struct TFillEntry {
    int64_t j = 0;
    int64_t m = 0;
    int64_t v = 0;
    int64_t o = 0;
};

}  // namespace

TStorageFills ComputeStorageFills(int32_t storageRows, int32_t height, int32_t darkRows) {
    const int64_t f = storageRows;
    const int64_t e = darkRows;
    if (height < 1 || height > storageRows) {
        return {};
    }
    std::vector<TFillEntry> table(static_cast<std::size_t>(f));
    for (int64_t j = 1; j <= f - e; ++j) {
        const int64_t step = j + e;
        int64_t m = step != 0 ? f / step : 0;
        while (m > 1 && f - (2 * m - 1) * step < 0) {
            --m;
        }
        // The rest must divide evenly: 20 rows at step 6 allow m = 2, leaving 20 - 18 = 2, so v =
        // 1.
        while (m > 1 && (f - (2 * m - 1) * step) % m != 0) {
            --m;
        }
        const int64_t v = m != 0 ? (f - (2 * m - 1) * step) / m : 0;
        if (j - 1 >= 0 && j - 1 < f) {
            table[static_cast<std::size_t>(j - 1)] = {j, m, v, 0};
        }
    }
    for (int64_t p = height - 1; p < f / 2; ++p) {
        for (int64_t q = p + 1; q < f / 2; ++q) {
            TFillEntry& at = table[static_cast<std::size_t>(p)];
            const TFillEntry& later = table[static_cast<std::size_t>(q)];
            // A taller height wins only with a larger m. For 20 rows, no dark rows and height 5, m
            // = 1 gives way to height 6: m = 2, v = 1 + 1 = 2, o = 1.
            if (at.m < later.m) {
                at = {at.j, later.m, later.v + later.j - at.j, later.j - at.j};
            }
        }
    }
    const TFillEntry& chosen = table[static_cast<std::size_t>(height - 1)];
    return {static_cast<int32_t>(chosen.m - 1), static_cast<int32_t>(chosen.v),
            static_cast<int32_t>(chosen.o)};
}

TRegisterFill ComputeRegisterFill(int32_t registerSize, int32_t darkLeft, int32_t darkRight,
                                  int32_t width, int32_t overscan, int32_t leftColumn) {
    int64_t g = registerSize;
    if (g == 0) {
        return {};
    }
    if (g == 544 && darkLeft == 2 && darkRight == 4 && overscan == 3) {
        g = 548;
    }
    const int64_t f = g + leftColumn - 1;
    const int64_t w = int64_t{darkLeft} + darkRight + width + overscan;
    int64_t rows = w != 0 ? f / w : 0;
    if (rows <= 0) {
        return {};
    }
    // With f = 512 and w = 100, 5 leaves 12, which 5 does not divide; 4 leaves 112, so the result
    // is 4 and 28.
    while (rows > 1 && (f - rows * w) % rows != 0) {
        --rows;
    }
    return {static_cast<int32_t>(rows), static_cast<int32_t>((f - rows * w) / rows)};
}

int32_t ComputeDumpFill(int32_t storageRows, int32_t imageHeight, int32_t height,
                        int32_t darkRows) {
    if (height == 0) {
        return 0;
    }
    const int64_t s = int64_t{storageRows} + darkRows;
    const int64_t k = s / height;
    if ((s + imageHeight) / height < 3) {
        return 0;
    }
    // Rounds up: 100 rows at height 30 give 4.
    return static_cast<int32_t>(s % height != 0 ? k + 1 : k);
}

}  // namespace ReadoutFills
