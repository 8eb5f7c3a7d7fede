// The two forms of the intensifier gain table on the head structure's intensifier page.
#include "head/IntensifierGainTable.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "settings/HeadIniReader.h"
#include "settings/HeadStructureReader.h"
#include "settings/HeadStructureWriter.h"

namespace {

// The gain and photoelectron tables are filled from, or written to, a structure page, or filled
// from an ini file, always in arrays the caller owns. The two page forms keep the photoelectron
// floats at the same place and differ in the gains: single bytes from the start of the page, or
// 16-bit words from byte 116. The caller must pass the same form to DecodeGainTable and
// EncodeGainTable, since nothing here marks the page with it.
constexpr std::size_t kPhotoElectronsOffset = 10;
constexpr std::size_t kWordGainsOffset = 116;

std::size_t FormBytes(bool byteForm) {
    return byteForm ? IntensifierGainTable::kByteFormBytes : IntensifierGainTable::kWordFormBytes;
}

}  // namespace

uint32_t DecodeGainTable(std::span<int32_t, IntensifierGainTable::kEntries> gain,
                         std::span<float, IntensifierGainTable::kEntries> photoElectrons,
                         std::span<const uint8_t> page, bool byteForm) {
    const THeadStructureReader reader(page);
    // Checked once for the whole form before the loop, so a short page leaves both tables as they
    // were instead of half filled.
    if (!reader.Holds(FormBytes(byteForm))) {
        return IntensifierGainTable::kPageTooShort;
    }
    for (std::size_t i = 0; i < IntensifierGainTable::kEntries; ++i) {
        // Both widths are unsigned, so a stored byte of 200 gives a gain of 200 and never a
        // negative one. In the word form, entry 3 lies at 116 + 6 = 122.
        gain[i] =
            byteForm ? reader.Read<uint8_t>(i) : reader.Read<uint16_t>(kWordGainsOffset + 2 * i);
        photoElectrons[i] = reader.Read<float>(kPhotoElectronsOffset + 4 * i);
    }
    return IntensifierGainTable::kDone;
}

uint32_t EncodeGainTable(std::span<const int32_t, IntensifierGainTable::kEntries> gain,
                         std::span<const float, IntensifierGainTable::kEntries> photoElectrons,
                         std::span<uint8_t> page, bool byteForm) {
    const THeadStructureWriter writer(page);
    if (!writer.Holds(FormBytes(byteForm))) {
        return IntensifierGainTable::kPageTooShort;
    }
    for (std::size_t i = 0; i < IntensifierGainTable::kEntries; ++i) {
        if (byteForm) {
            // Keeps the low 8 bits only: a gain of 300 is stored as 44. The word form likewise
            // keeps the low 16, so 70000 becomes 4464.
            writer.Write<uint8_t>(i, static_cast<uint8_t>(gain[i]));
        } else {
            writer.Write<uint16_t>(kWordGainsOffset + 2 * i, static_cast<uint16_t>(gain[i]));
        }
        // Entry 3 lies at 10 + 12 = 22, which is not a multiple of 4, so these floats cannot be
        // reached through an aligned float pointer.
        writer.Write<float>(kPhotoElectronsOffset + 4 * i, photoElectrons[i]);
    }
    return IntensifierGainTable::kDone;
}

void ClearGainTable(std::span<int32_t, IntensifierGainTable::kEntries> gain,
                    std::span<float, IntensifierGainTable::kEntries> photoElectrons) {
    std::ranges::fill(gain, 0);
    std::ranges::fill(photoElectrons, 0.0f);
}

uint32_t ReadUSBQuellGainTable(std::span<int32_t, IntensifierGainTable::kEntries> gain,
                               std::span<float, IntensifierGainTable::kEntries> photoElectrons,
                               const std::string& iniPath) {
    std::error_code error;
    // The overload with an error code returns false when the lookup itself fails, so that case
    // also ends as kNoIniFile instead of an exception. Both tables are then left untouched; a
    // caller that wants zeros has ClearGainTable.
    if (!std::filesystem::exists(iniPath, error)) {
        return IntensifierGainTable::kNoIniFile;
    }
    const THeadIniReader file(iniPath);
    constexpr char kSection[] = "USBQuell";
    for (int32_t i = 0; i < static_cast<int32_t>(gain.size()); ++i) {
        gain[static_cast<std::size_t>(i)] =
            file.IntInText(kSection, IndexedKey("Gain%d", {i}), "0");
    }
    for (int32_t i = 0; i < static_cast<int32_t>(photoElectrons.size()); ++i) {
        photoElectrons[static_cast<std::size_t>(i)] =
            file.FloatInText(kSection, IndexedKey("PhotoElectrons%d", {i}), "0");
    }
    return IntensifierGainTable::kDone;
}
