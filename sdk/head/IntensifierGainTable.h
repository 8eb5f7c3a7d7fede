// The gain table of the USB intensified heads (ten gain settings and the photo-electron value of
// each) in its two forms on the head structure's intensifier page: gains as bytes (structures
// before version 19) or as 16-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace IntensifierGainTable {

inline constexpr std::size_t kEntries = 10;
inline constexpr uint32_t kDone = 20002;
inline constexpr uint32_t kPageTooShort = 20066;
inline constexpr uint32_t kNoIniFile = 20066;

// Bytes of the page each form reaches: photo-electrons at 10-49; byte gains at 0-9, word gains
// at 116-135.
inline constexpr std::size_t kByteFormBytes = 50;
inline constexpr std::size_t kWordFormBytes = 136;

}  // namespace IntensifierGainTable

// Fills the table from the page (byte 0 = first byte of the intensifier page). kDone, or
// kPageTooShort when the page ends before the bytes of its form (the table is then untouched).
uint32_t DecodeGainTable(std::span<int32_t, IntensifierGainTable::kEntries> gain,
                         std::span<float, IntensifierGainTable::kEntries> photoElectrons,
                         std::span<const uint8_t> page, bool byteForm);

// Writes the table into the page: the gains' low 8 or 16 bits and the photo-electron values bit
// for bit; no other byte. kDone, or kPageTooShort (nothing written).
uint32_t EncodeGainTable(std::span<const int32_t, IntensifierGainTable::kEntries> gain,
                         std::span<const float, IntensifierGainTable::kEntries> photoElectrons,
                         std::span<uint8_t> page, bool byteForm);

// Sets every gain and photo-electron value to 0.
void ClearGainTable(std::span<int32_t, IntensifierGainTable::kEntries> gain,
                    std::span<float, IntensifierGainTable::kEntries> photoElectrons);

// Reads the keys "Gain0".."Gain9" and "PhotoElectrons0".."PhotoElectrons9" of the head INI file's
// "USBQuell" section (numbers in text, default 0). kDone, or kNoIniFile when nothing exists at
// `iniPath` (the table is then untouched).
uint32_t ReadUSBQuellGainTable(std::span<int32_t, IntensifierGainTable::kEntries> gain,
                               std::span<float, IntensifierGainTable::kEntries> photoElectrons,
                               const std::string& iniPath);
