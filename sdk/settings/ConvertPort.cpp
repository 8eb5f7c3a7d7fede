// The three port converters: validation, saving and the geometry each port mode gives, and the
// restore of the whole-sensor geometry.
#include "settings/ConvertPort.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "util/OrvelException.h"

namespace {

// Rewrites the readout areas, and for the all-ports and dual-port modes the detector size, to the
// geometry of one port, then puts the saved values back on destruction. Each constructor validates
// first, saves second and edits last, and edits only when the port mode is its own. The one-area
// converters share a base that validates and saves before the derived constructor body halves the
// size. The single-port converter instead mirrors a list of areas, computing from its saved copy.
constexpr int32_t kMissingOrInvalidRecord = 100;

// The exception text joins both parts, for example "TConvertDualPort::validateData width or height
// is NULL".
[[noreturn]] void RefuseData(const char* converterName, const char* reason) {
    const std::string text = std::string(converterName) + "::validateData " + reason;
    throw TOrvelException(text.c_str(), kMissingOrInvalidRecord);
}

// The coordinate a 1-based column or row takes when the sensor is read from its other end. Kept
// in 64 bits so that nonsense coordinates cannot overflow.
int32_t Mirrored(int32_t size, int32_t coordinate) {
    // Columns and rows count from 1, hence the + 1: with size 1024, coordinate 1 gives 1024 and
    // coordinate 1024 gives 1.
    return static_cast<int32_t>(int64_t{size} - coordinate + 1);
}

}  // namespace

// --- All ports and dual port ---

TConvertOneAreaPort::TConvertOneAreaPort(const TConvertPortData& portData, int32_t* detectorWidth,
                                         int32_t* detectorHeight, const char* converterName)
    : IConvertPort(portData), width(detectorWidth), height(detectorHeight) {
    // Must come first, because the lines below dereference all three pointers. A throw here also
    // keeps this class's destructor from running, so nothing is written back.
    validateData(converterName);
    firstArea = data.subImages;
    savedSubImages = *firstArea;
    savedWidth = *width;
    savedHeight = *height;
}

// Writes through the area pointer taken at creation, and does so even when the port mode did not
// match. Height is left to the all-ports converter, the only one of the two that changes it.
TConvertOneAreaPort::~TConvertOneAreaPort() {
    *firstArea = savedSubImages;
    *width = savedWidth;
}

void TConvertOneAreaPort::validateData(const char* converterName) const {
    if (data.subImages == nullptr) {
        RefuseData(converterName, "data.subImages is NULL");
    }
    if (data.numberOfSubImages != 1) {
        RefuseData(converterName, "data.numberOfSubImages is not one");
    }
    if (width == nullptr || height == nullptr) {
        RefuseData(converterName, "width or height is NULL");
    }
}

TConvertAllPorts::TConvertAllPorts(const TConvertPortData& portData, int32_t* detectorWidth,
                                   int32_t* detectorHeight)
    : TConvertOneAreaPort(portData, detectorWidth, detectorHeight, "TConvertAllPorts") {
    if (!data.portMode.IsAllPorts()) {
        return;
    }
    *width = savedWidth / 2;
    *height = savedHeight / 2;
    // A 1024 × 256 sensor gives width 512 and height 128, so the area ends at column 512 and row
    // 128; its left and bottom stay as they were.
    FirstArea().right = *width;
    FirstArea().top = *height;
}

TConvertAllPorts::~TConvertAllPorts() {
    *height = savedHeight;
}

TConvertDualPort::TConvertDualPort(const TConvertPortData& portData, int32_t* detectorWidth,
                                   int32_t* detectorHeight)
    : TConvertOneAreaPort(portData, detectorWidth, detectorHeight, "TConvertDualPort") {
    if (!data.portMode.IsDualPort()) {
        return;
    }
    *width = savedWidth / 2;
    // Only the right edge moves, since the height is not halved in this mode.
    FirstArea().right = *width;
}

// --- Single port ---

TConvertSinglePort::TConvertSinglePort(const TConvertPortData& portData, int32_t detectorWidth,
                                       int32_t detectorHeight)
    : IConvertPort(portData), width(detectorWidth), height(detectorHeight) {
    validateData();
    areas = std::span(data.subImages, static_cast<std::size_t>(data.numberOfSubImages));
    // This copy serves both the restore and the mirroring, which reads its source coordinates from
    // it.
    savedSubImages.assign(areas.begin(), areas.end());
    if (!data.portMode.IsSinglePort()) {
        return;
    }
    const TSensorPort& port = data.sensorPort;
    if (port.IsPort1() || port.IsPort3()) {
        MirrorColumns();
    }
    if (port.IsPort2() || port.IsPort3()) {
        // Mirroring has to precede the reversal, because it pairs live and saved areas by index.
        MirrorRows();
        ReverseOrder();
    }
}

TConvertSinglePort::~TConvertSinglePort() {
    // Restores the order of the areas along with their coordinates.
    std::copy(savedSubImages.begin(), savedSubImages.end(), areas.begin());
}

void TConvertSinglePort::validateData() const {
    if (data.subImages == nullptr) {
        RefuseData("TConvertSinglePort", "data.subImages is NULL");
    }
    if (data.numberOfSubImages < 0) {
        RefuseData("TConvertSinglePort", "data.numberOfSubImages is negative");
    }
}

// The old right edge becomes the new left one, so left stays at or below right: at width 1024,
// columns 1 to 100 become 925 to 1024. Reading the saved copy matters because left is already
// overwritten when right is computed.
void TConvertSinglePort::MirrorColumns() {
    for (std::size_t i = 0; i < areas.size(); ++i) {
        areas[i].left = Mirrored(width, savedSubImages[i].right);
        areas[i].right = Mirrored(width, savedSubImages[i].left);
    }
}

void TConvertSinglePort::MirrorRows() {
    for (std::size_t i = 0; i < areas.size(); ++i) {
        areas[i].top = Mirrored(height, savedSubImages[i].bottom);
        areas[i].bottom = Mirrored(height, savedSubImages[i].top);
    }
}

// Rows mirrored turn the bottom area into the top one; the areas keep their bottom-up order.
void TConvertSinglePort::ReverseOrder() {
    std::reverse(areas.begin(), areas.end());
}
