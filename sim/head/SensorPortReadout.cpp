/*
 * Turns the controller's two output masks into a column split and a row split, then uses them to
 * place and join what the ports read. Areas mirrors one port's area into the other parts, and
 * Assemble joins their frames into one image. Both rely on the same part order, left before right
 * and lower before upper, so a change to one needs the other changed too.
 */
#include "sim/head/SensorPortReadout.h"

#include <algorithm>
#include <bit>

namespace OrvelSim {

SensorPortReadout SensorPortReadout::Of(const RegisterMapDevice& controller) {
    const uint8_t lower = controller.RegisterByte(kRegisterLowerOutputs);
    const uint8_t upper = controller.RegisterByte(kRegisterUpperOutputs);
    // Needs bit 0 and at least one more bit: 0b1001 splits the columns, 0b0110 does not. Either
    // register is enough.
    const bool bothEnds = ((lower & 1u) != 0 && std::popcount(lower) >= 2) ||
                          ((upper & 1u) != 0 && std::popcount(upper) >= 2);
    return SensorPortReadout(bothEnds, lower != 0 && upper != 0);
}

int32_t SensorPortReadout::PortWidth(int32_t sensorWidth) const {
    return mSplitColumns ? sensorWidth / 2 : sensorWidth;
}

int32_t SensorPortReadout::PortHeight(int32_t sensorHeight) const {
    return mSplitRows ? sensorHeight / 2 : sensorHeight;
}

std::vector<FrameGeometry> SensorPortReadout::Areas(const FrameGeometry& portArea,
                                                    int32_t sensorWidth,
                                                    int32_t sensorHeight) const {
    FrameGeometry right = portArea;
    // On a sensor 1000 wide, columns 101 to 200 mirror to 801 to 900; binning is kept from the
    // copy.
    right.left = sensorWidth - portArea.right + 1;
    right.right = sensorWidth - portArea.left + 1;
    std::vector<FrameGeometry> areas{portArea};
    if (mSplitColumns) {
        areas.push_back(right);
    }
    if (mSplitRows) {
        // Fixed before the loop, which appends to the same vector; otherwise the upper parts would
        // be mirrored again.
        const size_t lowerParts = areas.size();
        for (size_t i = 0; i < lowerParts; ++i) {
            FrameGeometry upper = areas[i];
            upper.bottom = sensorHeight - areas[i].top + 1;
            upper.top = sensorHeight - areas[i].bottom + 1;
            areas.push_back(upper);
        }
    }
    return areas;
}

std::vector<uint32_t> SensorPortReadout::Assemble(const std::vector<std::vector<uint32_t>>& frames,
                                                  const FrameGeometry& portArea) const {
    if (frames.size() == 1) {
        return frames.front();
    }
    const auto width = static_cast<size_t>(portArea.BinnedWidth());
    const auto height = static_cast<size_t>(portArea.BinnedHeight());
    const size_t across = mSplitColumns ? 2 : 1;
    std::vector<uint32_t> image;
    image.reserve(width * height * frames.size());
    // A band is the lower or upper half. With both splits, band 1 starts at frame 2, the upper
    // left. Each frame must hold at least width * height pixels.
    for (size_t band = 0; band * across < frames.size(); ++band) {
        for (size_t row = 0; row < height; ++row) {
            for (size_t part = 0; part < across; ++part) {
                const std::vector<uint32_t>& frame = frames[band * across + part];
                const auto begin = frame.begin() + static_cast<std::ptrdiff_t>(row * width);
                image.insert(image.end(), begin, begin + static_cast<std::ptrdiff_t>(width));
            }
        }
    }
    return image;
}

}  // namespace OrvelSim
