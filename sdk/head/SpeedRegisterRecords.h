// Speed-register records: the rows of head register values per amplifier and readout speed that
// the settings record keeps (SpeedRegisterTable, SpeedRegisterNames), and the 50-byte records in
// which pages 2 and 3 of the PCI media store them. Every reader and writer of the rows places
// them with these functions, so none reaches past the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "settings/HeadProducts.h"

namespace SpeedRegisterRecords {

inline constexpr std::size_t kTableBytes = 1008;  // SpeedRegisterTable
inline constexpr std::size_t kNameEntries = 10;   // SpeedRegisterNames
inline constexpr std::size_t kNameEntryBytes = 10;
inline constexpr std::size_t kNameBytes = 7;  // a record name: 7 characters, then a NUL

// PCI media: record i of amplifier a at byte 50 × i of page 2 + a: the name, then the register
// values. Five records fill a page (the offsets are 8-bit on the bus).
inline constexpr std::size_t kPCIRecordBytes = 50;
inline constexpr std::size_t kPCIRegisterBytes = 43;
inline constexpr std::size_t kPCIRecordsPerPage = 5;
inline constexpr int32_t kFirstPCIPage = 2;
inline constexpr int32_t kMaxAmplifiers = 2;

// The row length R of a head (Micro::GetRegisterLimit): 63 on Vexa Ultra heads and on Kolm-L
// heads from structure version 42, 43 on every other head.
constexpr int32_t RegisterLimit(int32_t productId, int32_t version) {
    if (HeadProducts::IsVexaUltra(productId) ||
        (HeadProducts::IsKolmL(productId) && version >= 42)) {
        return 63;
    }
    return 43;
}

// Records of one amplifier that a PCI page holds for `speedsPerAmplifier` readout speeds.
constexpr int32_t PCIRecordsOnPage(int32_t speedsPerAmplifier) {
    if (speedsPerAmplifier <= 0) {
        return 0;
    }
    return speedsPerAmplifier < static_cast<int32_t>(kPCIRecordsPerPage)
               ? speedsPerAmplifier
               : static_cast<int32_t>(kPCIRecordsPerPage);
}

// The byte of SpeedRegisterTable where the row of (amplifier, speed) starts, the rows being
// `rowBytes` long and `speedsPerAmplifier` to an amplifier; none when the speed lies outside the
// count, an argument is negative or the row would not fit the table whole.
constexpr std::optional<std::size_t> RowOffset(int32_t amplifier, int32_t speed,
                                               int32_t speedsPerAmplifier, int32_t rowBytes) {
    if (amplifier < 0 || speed < 0 || speed >= speedsPerAmplifier || rowBytes <= 0) {
        return std::nullopt;
    }
    const int64_t row = int64_t{amplifier} * speedsPerAmplifier + speed;
    const int64_t offset = row * rowBytes;
    if (offset + rowBytes > static_cast<int64_t>(kTableBytes)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(offset);
}

// The entry of SpeedRegisterNames that names record (amplifier, speed), or none when the table
// has no such entry.
constexpr std::optional<std::size_t> NameEntry(int32_t amplifier, int32_t speed,
                                               int32_t speedsPerAmplifier) {
    if (amplifier < 0 || speed < 0 || speed >= speedsPerAmplifier) {
        return std::nullopt;
    }
    const int64_t entry = int64_t{amplifier} * speedsPerAmplifier + speed;
    if (entry >= static_cast<int64_t>(kNameEntries)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(entry);
}

}  // namespace SpeedRegisterRecords
