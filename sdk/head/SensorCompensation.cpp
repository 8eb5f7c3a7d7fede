// Loading of the sensor compensation table from its EEPROM and the look-up of one block of
// words by temperature and readout setting.
#include "head/SensorCompensation.h"

#include <algorithm>
#include <cstdlib>

#include "settings/I2CInterface.h"
#include "util/ByteOrder.h"
#include "util/OrvelException.h"

namespace {

// Loads a table from an EEPROM in four ordered steps, then serves blocks of words from memory
// without touching the bus again. Load clears the old table and runs the steps until one fails;
// the block count and temperature points read early on fix the size of the final word read.
// GetCoefficients finds the nearest temperature point, combines it with four setting indices into
// one position, and copies that block out. All reads go through ReadAt, which reports failure as
// an empty vector.
constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kWordBytes = 4;
// The EEPROM takes its 16-bit memory address in the first two bytes of the transfer buffer.
constexpr size_t kMemoryAddressBytes = 2;

}  // namespace

TSensorCompensation::TSensorCompensation(TI2CInterface* i2cInterface, uint8_t deviceAddress)
    : mp_i2cInterface(i2cInterface), muc_deviceAddress(deviceAddress) {
    validateData(mp_i2cInterface);
}

void TSensorCompensation::validateData(const TI2CInterface* i2cInterface) {
    if (i2cInterface == nullptr) {
        throw TOrvelException("TSensorCompensation parameter (i2cInterface) is invalid", 100);
    }
}

int32_t TSensorCompensation::Load() {
    // Clearing first means a failed reload cannot leave old words behind. Since the words are
    // filled last, a non-empty word table implies a valid block count and at least one temperature
    // point.
    muc_blockCount = 0;
    mv_temperatures.clear();
    mv_coefficients.clear();
    // The order matters: ReadWords sizes its transfer from what ReadBlockCount and
    // ReadTemperatures stored.
    for (const auto step :
         {&TSensorCompensation::ReadHeader, &TSensorCompensation::ReadBlockCount,
          &TSensorCompensation::ReadTemperatures, &TSensorCompensation::ReadWords}) {
        const int32_t status = (this->*step)();
        if (status != kOk) {
            return status;
        }
    }
    return kOk;
}

int32_t TSensorCompensation::ReadHeader() {
    const std::vector<uint8_t> header = ReadAt(kHeaderOffset, kHeaderBytes);
    if (header.empty()) {
        return kReadFailed;
    }
    if (OrvelUtility::LoadLittleEndian16(&header[0]) != kFormat) {
        return kBadFormat;
    }
    if (OrvelUtility::LoadLittleEndian16(&header[2]) != kVersion) {
        return kBadVersion;
    }
    return kOk;
}

int32_t TSensorCompensation::ReadBlockCount() {
    const std::vector<uint8_t> count = ReadAt(kBlockCountOffset, 1);
    if (count.empty()) {
        return kReadFailed;
    }
    // Stored before the check, so a rejected count stays in the member; Load stops there and no
    // words are read for it.
    muc_blockCount = count[0];
    if (muc_blockCount == 0 || muc_blockCount > kMaxBlockCount) {
        return kBadBlockCount;
    }
    return kOk;
}

int32_t TSensorCompensation::ReadTemperatures() {
    const std::vector<uint8_t> points = ReadAt(kTemperaturesOffset, kMaxTemperatures);
    if (points.empty()) {
        return kReadFailed;
    }
    for (size_t i = 0; i < kMaxTemperatures; ++i) {
        // Points are signed bytes: 0xEC is -20 degrees.
        const auto point = static_cast<int8_t>(points[i]);
        // All ten slots are always read, but those from the end byte onwards are ignored. With ten
        // real points there is no end byte.
        if (point == kEndOfTemperatures) {
            break;
        }
        mv_temperatures.push_back(point);
    }
    return mv_temperatures.empty() ? kNoTemperatures : kOk;
}

int32_t TSensorCompensation::ReadWords() {
    // Three points and a block count of 2 give 3 × 72 × 8 × 2 = 3456 words, or 13824 bytes. The
    // largest table, ten points and 16 blocks, has 92160 words, well within 32 bits.
    const uint32_t wordCount = static_cast<uint32_t>(mv_temperatures.size()) * kCombinations *
                               kWordsPerBlock * muc_blockCount;
    const std::vector<uint8_t> bytes = ReadAt(kWordsOffset, wordCount * kWordBytes);
    if (bytes.empty()) {
        return kReadFailed;
    }
    mv_coefficients.reserve(wordCount);
    for (uint32_t word = 0; word < wordCount; ++word) {
        mv_coefficients.push_back(OrvelUtility::LoadLittleEndian32(&bytes[word * kWordBytes]));
    }
    return kOk;
}

// The transfer carries the EEPROM offset in its first two bytes, so a shorter read (the block
// count) moves two bytes all the same; the surplus is dropped.
std::vector<uint8_t> TSensorCompensation::ReadAt(uint16_t offset, uint32_t count) const {
    // Never smaller than the address, which is stored in this same buffer before the transfer.
    std::vector<uint8_t> bytes(std::max<size_t>(count, kMemoryAddressBytes));
    // The address goes high byte first, unlike the little-endian table content: offset 15 becomes
    // 0x00, 0x0F.
    OrvelUtility::StoreBigEndian16(bytes.data(), offset);
    const int32_t result = mp_i2cInterface->BlockRead(
        muc_deviceAddress, static_cast<int32_t>(bytes.size()), bytes.data());
    if (result != TI2CInterface::kSuccess) {
        return {};
    }
    bytes.resize(count);
    return bytes;
}

// The settings indices are checked in full: an amplifier or variant index beyond its range
// would otherwise fetch the words of another temperature point, or read past the table.
int32_t TSensorCompensation::GetCoefficients(int8_t temperature, uint8_t amplifier, uint8_t variant,
                                             uint8_t gain, uint8_t speed,
                                             std::vector<uint32_t>& out) const {
    // Checked before the indices, so an empty table gives kNotLoaded even for a bad index.
    if (mv_coefficients.empty()) {
        return kNotLoaded;
    }
    if (amplifier >= kAmplifiers || variant >= kVariants || gain >= kGains || speed >= kSpeeds) {
        return kIndexOutOfRange;
    }
    const size_t point = NearestTemperatureIndex(temperature);
    // Speed varies fastest and the temperature point slowest. Point 1, amplifier 1, variant 2,
    // gain 0, speed 3 gives 3, then 11, 33 and finally 135; with a block count of 2 each block has
    // 16 words, so it starts at word 2160. This nesting must match the order of the words in the
    // EEPROM.
    const size_t combination =
        (((point * kAmplifiers + amplifier) * kVariants + variant) * kGains + gain) * kSpeeds +
        speed;
    const size_t blockWords = size_t{kWordsPerBlock} * muc_blockCount;
    const auto first =
        mv_coefficients.begin() + static_cast<std::ptrdiff_t>(combination * blockWords);
    // Earlier content of the output vector is kept, so a caller can collect several blocks in one
    // vector.
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(blockWords));
    return kOk;
}

size_t TSensorCompensation::NearestTemperatureIndex(int8_t temperature) const {
    size_t nearest = 0;
    // Widened to 32 bits because the distance between two signed bytes can reach 255, too large
    // for int8_t.
    int32_t nearestDistance =
        mv_temperatures.empty() ? 0 : std::abs(int32_t{mv_temperatures[0]} - temperature);
    for (size_t i = 1; i < mv_temperatures.size(); ++i) {
        const int32_t distance = std::abs(int32_t{mv_temperatures[i]} - temperature);
        // Strictly less keeps the earlier point on a tie: with points -20 and -10, a temperature
        // of -15 picks index 0. A temperature outside the table's range gets the closest end
        // point, with no interpolation or error.
        if (distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}
