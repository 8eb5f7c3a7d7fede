// Layout of the simulated sensor compensation EEPROM.
#include "sim/i2c/SensorCompensationImage.h"

#include <algorithm>

namespace OrvelSim {
namespace {

// Builds a byte image for an EEPROM in which each table word encodes its own position. Build
// writes a 15-byte header and then the words, with the temperature point as the outermost loop and
// the word index as the innermost. MakeMemory loads that image into a new EEPROM large enough to
// hold it.
constexpr size_t kMinimumSize = 256;

void AppendLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

uint32_t SensorCompensationImage::Word(uint32_t point, uint32_t amplifier, uint32_t variant,
                                       uint32_t gain, uint32_t speed, uint32_t word) {
    // The fields are not masked, so each must fit its digits or it alters its neighbour. Point 1,
    // amplifier 1, variant 2, gain 0, speed 3, word 5 gives 0x01120305.
    return (point << 24) | (amplifier << 20) | (variant << 16) | (gain << 12) | (speed << 8) | word;
}

std::vector<uint8_t> SensorCompensationImage::Build(
    const SensorCompensationParameters& parameters) {
    std::vector<uint8_t> image;
    AppendLittleEndian(image, kFormat, 2);
    AppendLittleEndian(image, kVersion, 2);
    image.push_back(parameters.blockCount);
    for (size_t i = 0; i < kTemperatureBytes; ++i) {
        image.push_back(i < parameters.temperatures.size()
                            ? static_cast<uint8_t>(parameters.temperatures[i])
                            : kEndOfTemperatures);
    }
    const uint32_t blockWords = static_cast<uint32_t>(kWordsPerBlock) * parameters.blockCount;
    for (uint32_t point = 0; point < parameters.temperatures.size(); ++point) {
        for (uint32_t combination = 0; combination < kCombinations; ++combination) {
            // Speed changes fastest and amplifier slowest: combination 50 is speed 2, gain 0,
            // variant 1, amplifier 1.
            const uint32_t speed = combination % 4;
            const uint32_t gain = combination / 4 % 3;
            const uint32_t variant = combination / 12 % 3;
            const uint32_t amplifier = combination / 36;
            for (uint32_t word = 0; word < blockWords; ++word) {
                AppendLittleEndian(image, Word(point, amplifier, variant, gain, speed, word), 4);
            }
        }
    }
    return image;
}

std::shared_ptr<EepromMemory> SensorCompensationImage::MakeMemory(
    const SensorCompensationParameters& parameters, const FaultSwitches& faults) {
    const std::vector<uint8_t> image = Build(parameters);
    // The minimum matters when there are no points or no blocks and the image is just its header;
    // one point with one block already takes 2319 bytes.
    auto memory = std::make_shared<EepromMemory>(std::max(image.size(), kMinimumSize), faults);
    memory->Load(image);
    return memory;
}

}  // namespace OrvelSim
