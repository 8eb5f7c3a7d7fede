// The sensor compensation table of Kolm-XL heads: compensation words kept in an EEPROM on the
// head's I2C bus, loaded once and handed out per temperature point and readout setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TI2CInterface;

class TSensorCompensation {
public:
    // Status codes of Load and GetCoefficients.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kBadFormat = 1;        // format word is not kFormat
    static constexpr int32_t kBadVersion = 2;       // version word is not kVersion
    static constexpr int32_t kReadFailed = 3;       // an I2C read did not succeed
    static constexpr int32_t kNoTemperatures = 4;   // no temperature point before the end byte
    static constexpr int32_t kBadBlockCount = 5;    // block count 0 or above kMaxBlockCount
    static constexpr int32_t kNotLoaded = 6;        // no table loaded
    static constexpr int32_t kIndexOutOfRange = 7;  // a setting index beyond the table

    static constexpr uint8_t kKolmXLDeviceAddress = 84;

    // The table's EEPROM layout: format and version words (little-endian), block count, up to
    // ten signed temperature points ended early by kEndOfTemperatures, then the words.
    static constexpr uint16_t kFormat = 2;
    static constexpr uint16_t kVersion = 1;
    static constexpr uint16_t kHeaderOffset = 0;
    static constexpr uint16_t kBlockCountOffset = 4;
    static constexpr uint16_t kTemperaturesOffset = 5;
    static constexpr uint16_t kWordsOffset = 15;
    static constexpr uint32_t kMaxTemperatures = 10;
    static constexpr int8_t kEndOfTemperatures = 127;
    static constexpr uint8_t kMaxBlockCount = 16;
    static constexpr uint32_t kWordsPerBlock = 8;

    // The four setting indices and how many values each takes.
    static constexpr uint32_t kAmplifiers = 2;
    static constexpr uint32_t kVariants = 3;
    static constexpr uint32_t kGains = 3;
    static constexpr uint32_t kSpeeds = 4;
    static constexpr uint32_t kCombinations = kAmplifiers * kVariants * kGains * kSpeeds;

    // Keeps `i2cInterface` (not owned; must outlive this object) and the EEPROM's device
    // address; nothing is read yet. Throws TOrvelException code 100 for a null interface.
    TSensorCompensation(TI2CInterface* i2cInterface, uint8_t deviceAddress);
    TSensorCompensation(const TSensorCompensation&) = delete;
    TSensorCompensation& operator=(const TSensorCompensation&) = delete;

    // (Re)reads the whole table; kOk or the status of the first step that failed. What the
    // steps before it read stays (a failed word read leaves temperatures and block count set
    // and no words).
    int32_t Load();

    // Appends the 8 x block-count words of the setting combination (amplifier 0-1, variant 0-2,
    // gain 0-2, speed 0-3) at the table's temperature point nearest `temperature` (degrees
    // Celsius; the first of equally near points) to `out`. kOk, kNotLoaded, or
    // kIndexOutOfRange with nothing appended.
    int32_t GetCoefficients(int8_t temperature, uint8_t amplifier, uint8_t variant, uint8_t gain,
                            uint8_t speed, std::vector<uint32_t>& out) const;

private:
    static void validateData(const TI2CInterface* i2cInterface);

    int32_t ReadHeader();
    int32_t ReadBlockCount();
    int32_t ReadTemperatures();
    int32_t ReadWords();
    // One block read of `count` bytes from EEPROM offset `offset`; empty after a failed read.
    std::vector<uint8_t> ReadAt(uint16_t offset, uint32_t count) const;
    std::size_t NearestTemperatureIndex(int8_t temperature) const;

    TI2CInterface* mp_i2cInterface;
    uint8_t muc_deviceAddress;
    std::vector<int8_t> mv_temperatures;
    std::vector<uint32_t> mv_coefficients;
    uint8_t muc_blockCount = 0;
};
