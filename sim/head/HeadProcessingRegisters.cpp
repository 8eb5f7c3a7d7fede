// Decoding of the head's count-conversion and noise-filter registers.
#include "sim/head/HeadProcessingRegisters.h"

#include <bit>

#include "util/ByteOrder.h"

namespace OrvelSim {
namespace {

// Top bit of the conversion control byte; the other seven bits hold the mode code.
constexpr uint8_t kWideOutputBit = 0x80;

// The register's bytes, zero-padded to `size` (a register never written reads as zeros).
RegisterMapDevice::Bytes Padded(RegisterMapDevice::Bytes bytes, std::size_t size) {
    // Resizing also cuts longer contents, so the result has exactly `size` bytes and the loaders
    // can read that many.
    bytes.resize(size, 0);
    return bytes;
}

}  // namespace

// Picks the threshold that belongs to the mode; `enable` plays no part, so callers must look at it
// themselves.
uint8_t HeadNoiseFilter::Threshold() const {
    switch (mode) {
        case 1:
            return medianThreshold;
        case 2:
            return levelAboveThreshold;
        default:
            return otherThreshold;
    }
}

// Bytes 00 00 80 3F load as 0x3F800000, which is 1.0f; a register never written gives 0.0f.
float HeadProcessingRegisters::FloatRegister(uint8_t reg) const {
    const auto bytes = Padded(mController.Register(reg), 4);
    return std::bit_cast<float>(OrvelUtility::LoadLittleEndian32(bytes.data()));
}

HeadCountConversion HeadProcessingRegisters::CountConversion() const {
    HeadCountConversion conversion;
    conversion.control = mController.RegisterByte(kConversionControl);
    const uint8_t code = conversion.control & static_cast<uint8_t>(~kWideOutputBit);
    // Odd codes 1, 3, 5 give modes 0, 1, 2, and even codes give 0. A control byte of 0x83 thus
    // means mode 1 with wide output.
    conversion.mode = code % 2 == 1 ? (code - 1) / 2 : 0;
    conversion.wideOutput = (conversion.control & kWideOutputBit) != 0;
    conversion.sensitivity = FloatRegister(kSensitivity);
    // The padded temporary lives until the end of this statement, so its data pointer is valid
    // during the load.
    conversion.gain =
        OrvelUtility::LoadLittleEndian16(Padded(mController.Register(kGain), 2).data());
    conversion.quantumEfficiency = FloatRegister(kQuantumEfficiency);
    return conversion;
}

HeadNoiseFilter HeadProcessingRegisters::NoiseFilter() const {
    HeadNoiseFilter filter;
    filter.enable = mController.RegisterByte(kFilterEnable);
    filter.mode = mController.RegisterByte(kFilterMode);
    filter.medianThreshold = mController.RegisterByte(kMedianThreshold);
    filter.levelAboveThreshold = mController.RegisterByte(kLevelAboveThreshold);
    filter.otherThreshold = mController.RegisterByte(kOtherThreshold);
    return filter;
}

}  // namespace OrvelSim
