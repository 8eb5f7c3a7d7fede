// The light a simulated camera's description puts on its sensor, and what an image shows of it: a
// lit camera's light falls left of the sensor's middle column and not right of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/sensor/SensorModel.h"

namespace OrvelTest {

enum class TShutter { closed, open };

// Counts per second of exposure that a pixel of the lit half collects: the room's leak, and the
// scene's light while the shutter is open.
inline double LitCountsPerSecond(const OrvelSim::SensorParameters& sensor, TShutter shutter) {
    const double scene = shutter == TShutter::open ? sensor.sceneLightElectronsPerSecond : 0.0;
    return (sensor.strayLightElectronsPerSecond + scene) / sensor.electronsPerCount;
}

// The means of the lit and the dark half of one image, and its brightest lit pixel.
struct THalfMeans {
    double lit = 0.0;
    double dark = 0.0;
    int32_t brightestLit = 0;
};

// The halves of the `width` x `rows` image at the start of `image`, each the mirror of the other:
// the lit half's columns from `outerMargin` to `innerMargin` short of the middle, the dark half's
// as far from the right edge. The margins keep the middle's and the edges' columns out.
inline THalfMeans MeansOfHalves(std::span<const int32_t> image, int width, int rows,
                                int innerMargin, int outerMargin = 0) {
    THalfMeans means;
    double lit = 0.0;
    double dark = 0.0;
    for (int row = 0; row < rows; ++row) {
        const std::span<const int32_t> line =
            image.subspan(static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                          static_cast<std::size_t>(width));
        for (int column = outerMargin; column < width / 2 - innerMargin; ++column) {
            lit += line[static_cast<std::size_t>(column)];
            dark += line[static_cast<std::size_t>(width - 1 - column)];
            means.brightestLit =
                std::max(means.brightestLit, line[static_cast<std::size_t>(column)]);
        }
    }
    const double pixels = static_cast<double>(rows) * (width / 2 - innerMargin - outerMargin);
    means.lit = lit / pixels;
    means.dark = dark / pixels;
    return means;
}

}  // namespace OrvelTest
