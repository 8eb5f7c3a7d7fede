// The frame plan of a simulated USB acquisition. The frame grouping registers come in two forms:
// one byte each (144: bits 8-13 of the frames per transfer under the two group flags, 145 its low
// byte, 146/147 the frames in the acquisition high and low byte), or a 4-byte little-endian word
// written as a block at 144 (flags in the top two bits) and at 146.
#include "sim/usb/UsbFramePlan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace OrvelSim {
namespace {

constexpr uint32_t kNarrowFramesPerTransferMask = 0x3F;
// A program's frame is paced at most this long (a day): its counts can ask for far more.
constexpr double kLongestFrameMicroseconds = 86400e6;
constexpr uint32_t kWideFramesPerTransferMask = 0x3FFFFFFF;
constexpr uint8_t kMetadataOnBit = 0x01;
constexpr uint8_t kEighteenBitCode = 1;
constexpr uint8_t kTwentyBitCode = 2;

constexpr std::array<int32_t, 10> kUsbPlatformProducts{5, 12, 22, 26, 13, 21, 17, 18, 14, 15};
constexpr std::array<int32_t, 3> kEndOfExposureProducts{14, 17, 18};

// The metadata block of most heads; the Ovida head's is shorter, a Brenta head's front end from
// revision 27 on adds an item, and the Kolm-XL head's, and the Kolm-L head's from front-end
// version 14.137 on, carry more.
constexpr uint32_t kMetadataBlockBytes = 72;
constexpr uint32_t kOvidaMetadataBlockBytes = 40;
constexpr uint32_t kLaterBrentaMetadataBlockBytes = 82;
constexpr uint32_t kKolmXLMetadataBlockBytes = 96;
constexpr int32_t kOvidaProduct = 14;
constexpr int32_t kBrentaProduct = 5;
constexpr int32_t kKolmXLProduct = 22;
constexpr int32_t kKolmLProduct = 26;
constexpr uint8_t kLaterBrentaRevision = 27;
constexpr uint8_t kKolmLLongBlockMajor = 14;
constexpr uint8_t kKolmLLongBlockMinor = 137;

bool Contains(std::span<const int32_t> products, int32_t productId) {
    return std::find(products.begin(), products.end(), productId) != products.end();
}

uint32_t Word32(const RegisterMapDevice::Bytes& bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

uint32_t FramesPerTransfer(const RegisterMapDevice& frontEnd) {
    const RegisterMapDevice::Bytes high =
        frontEnd.Register(UsbFramePlan::kRegisterFramesPerTransfer);
    uint32_t frames = 0;
    if (high.size() >= 4) {
        frames = Word32(high) & kWideFramesPerTransferMask;
    } else {
        frames = (uint32_t{frontEnd.RegisterByte(UsbFramePlan::kRegisterFramesPerTransfer)} &
                  kNarrowFramesPerTransferMask)
                     << 8 |
                 frontEnd.RegisterByte(UsbFramePlan::kRegisterFramesPerTransferLow);
    }
    return std::max(frames, 1u);
}

uint32_t FramesInAcquisition(const RegisterMapDevice& frontEnd) {
    const RegisterMapDevice::Bytes high =
        frontEnd.Register(UsbFramePlan::kRegisterFramesInAcquisition);
    if (high.size() >= 4) {
        return Word32(high);
    }
    return uint32_t{frontEnd.RegisterByte(UsbFramePlan::kRegisterFramesInAcquisition)} << 8 |
           frontEnd.RegisterByte(UsbFramePlan::kRegisterFramesInAcquisitionLow);
}

}  // namespace

uint64_t UsbFramePlan::FrameBytes() const {
    const uint64_t pixelBytes = (uint64_t{pixels} + (PaddingPixel() ? 1 : 0)) * bytesPerPixel;
    return pixelBytes + (metadata ? (metadataBlockBytes & ~1u) : 0);
}

void UsbFramePlan::ReadThrough(const SensorPortReadout& readout, int32_t sensorWidth,
                               int32_t sensorHeight) {
    ports = readout;
    portAreas.clear();
    if (readout.Ports() > 1) {
        portAreas = readout.Areas(area, sensorWidth, sensorHeight);
        pixels = static_cast<uint32_t>(area.Pixels() * portAreas.size());
    }
}

uint32_t UsbFramePlan::HeadMetadataBlockBytes(const RegisterMapDevice& frontEnd,
                                              int32_t productId) {
    const uint8_t major = frontEnd.RegisterByte(kRegisterBoardId);
    const uint8_t minor = frontEnd.RegisterByte(kRegisterRevision);
    switch (productId) {
        case kOvidaProduct:
            return kOvidaMetadataBlockBytes;
        case kBrentaProduct:
            return minor >= kLaterBrentaRevision ? kLaterBrentaMetadataBlockBytes
                                                 : kMetadataBlockBytes;
        case kKolmXLProduct:
            return kKolmXLMetadataBlockBytes;
        case kKolmLProduct:
            return major > kKolmLLongBlockMajor ||
                           (major == kKolmLLongBlockMajor && minor >= kKolmLLongBlockMinor)
                       ? kKolmXLMetadataBlockBytes
                       : kMetadataBlockBytes;
        default:
            return kMetadataBlockBytes;
    }
}

UsbFramePlan UsbFramePlan::Make(const RegisterMapDevice& frontEnd, int32_t productId,
                                const UsbFrameSettings& settings,
                                const std::optional<SequencerFrame>& program) {
    UsbFramePlan plan;
    plan.settings = settings;
    // A program that reads several areas apart (random tracks) is not one frame area: the
    // camera's frame settings stand.
    plan.fromProgram = program.has_value() && program->regions.empty();
    if (plan.fromProgram) {
        plan.area = program->area;
        plan.frameMicroseconds = static_cast<uint64_t>(
            std::clamp(std::ceil(program->PeriodMicroseconds()), 1.0, kLongestFrameMicroseconds));
        plan.exposureSeconds = program->ExposureSeconds();
        plan.serialClockMegahertz = program->SerialClockMegahertz();
    } else {
        plan.area = settings.area;
        plan.frameMicroseconds = std::max<uint64_t>(settings.frameMicroseconds, 1);
        plan.exposureSeconds = static_cast<double>(settings.frameMicroseconds) / 1e6;
    }
    plan.pixels = static_cast<uint32_t>(plan.area.Pixels());
    const uint8_t bitDepth = frontEnd.RegisterByte(kRegisterBitDepth);
    plan.bytesPerPixel = bitDepth == kEighteenBitCode || bitDepth == kTwentyBitCode ? 4 : 2;
    const bool tirelOrPemrin = productId == 7 || productId == 8;
    plan.littleEndian = (Contains(kUsbPlatformProducts, productId) &&
                         frontEnd.RegisterByte(kRegisterBoardId) >= 3) ||
                        tirelOrPemrin;
    plan.metadata = (frontEnd.RegisterByte(kRegisterMetadata) & kMetadataOnBit) != 0;
    plan.metadataBlockBytes =
        settings.metadataBlockBytes.value_or(HeadMetadataBlockBytes(frontEnd, productId));
    plan.framesPerTransfer = FramesPerTransfer(frontEnd);
    plan.totalFrames = FramesInAcquisition(frontEnd);
    plan.endOfExposurePipe = Contains(kEndOfExposureProducts, productId);
    return plan;
}

}  // namespace OrvelSim
