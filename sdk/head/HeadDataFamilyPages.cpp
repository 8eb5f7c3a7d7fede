// The family pages of the USB medium, both directions: the speed-register pages of the
// long-structure family, the intensifier page (products 9 and 15) and the gater and gate point
// pages of the USB Quell head (product 15).
#include <algorithm>
#include <array>
#include <cstring>

#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "head/IntensifierGainTable.h"
#include "head/SpeedRegisterPageWalk.h"
#include "head/SpeedRegisterRecords.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "settings/HeadStructureReader.h"
#include "settings/HeadStructureWriter.h"

namespace {

// Sizes the page must have before a field is touched. The intensifier page ends with the two-byte
// trip at 136, the gate point header with the float at 13. They apply to all versions: an
// intensifier page of 100 bytes is refused even at version 11, which uses nothing beyond byte 86.
constexpr std::size_t kIntensifierBlockBytes = 138;
constexpr std::size_t kGaterBlockBytes = 80;
constexpr std::size_t kGatePointHeaderBytes = 17;
constexpr int32_t kMinimumGatePoints = 2;

// Gate points: five floats each from byte 9 for versions 26 to 30 (columns 0 to 4), four from
// byte 17 from version 31 (columns 0, 5, 6, 7).
struct GatePointForm {
    // Byte of the first value of point 0, counted from the start of the block.
    std::size_t first;
    // Bytes from one point to the next: four for each stored float.
    std::size_t stride;
    // GateParams column for each stored value, in page order. Entries from count on are filler and
    // are not read.
    std::array<std::size_t, 5> columns;
    std::size_t count;
};

// Stride and count belong together: 5 floats make 20 bytes, 4 make 16. The later form starts at 17
// because version 31 puts two more gate offsets at bytes 9 and 13, where the earlier form already
// has its first point. The last 0 in its columns is filler.
constexpr GatePointForm kFiveValuePoints{9, 20, {0, 1, 2, 3, 4}, 5};
constexpr GatePointForm kFourValuePoints{17, 16, {0, 5, 6, 7, 0}, 4};

// Both gate point methods ask CarriesGatePoints first, so versions below 26 do not get this far.
const GatePointForm& GatePointFormOf(int32_t version) {
    return version >= 31 ? kFourValuePoints : kFiveValuePoints;
}

bool CarriesGatePoints(int32_t productId, int32_t version) {
    return productId == HeadProducts::kUSBQuell && version >= 26;
}

// Both ends are included. The upper bound matters for memory: the count comes from a page byte
// that can hold up to 255, and it becomes the second index into GateParams.
bool HasGateTable(int32_t points) {
    return points >= kMinimumGatePoints && points <= TFixedStringArray::kMaxGatePoints;
}

// Fixed-width byte fields that the page copies unchanged, without a terminator of their own.
template <std::size_t Size>
void CopyFromPage(char (&field)[Size], std::span<const uint8_t> page, std::size_t offset) {
    // Nothing is checked here, so the caller must have passed Holds first. The declared array size
    // is also the width on the page; enlarging a field in the record makes it run into its
    // neighbour there.
    std::memcpy(field, page.data() + offset, Size);
}

template <std::size_t Size>
void CopyToPage(const char (&field)[Size], std::span<uint8_t> page, std::size_t offset) {
    // Writes the full width of the field, including a terminator and whatever follows it in the
    // array.
    std::memcpy(page.data() + offset, field, Size);
}

// Texts of the gater page: copied whole, then terminated in their last byte.
template <std::size_t Size>
void CopyTerminatedFromPage(char (&field)[Size], std::span<const uint8_t> page,
                            std::size_t offset) {
    CopyFromPage(field, page, offset);
    // Must follow the copy, which fills the last byte too. A text that uses the whole width loses
    // its last character in the record.
    field[Size - 1] = '\0';
}

// Applies to the gain page, which both products have. The other intensifier page accepts
// kUSBIntensified alone.
bool IsIntensifiedHead(int32_t productId) {
    return productId == HeadProducts::kUSBIntensified || productId == HeadProducts::kUSBQuell;
}

}  // namespace

// --- Speed-register pages ---

int32_t THeadData::DecodeSpeedRegisterBlock(std::span<const uint8_t> page, int32_t amplifier) {
    // RegisterEntryCount is the cursor of the whole pass: it counts the rows stored so far and
    // carries over from page to page. Nothing in this method resets it. The row size depends on
    // EPROMVersion, so the identity page has to be decoded first.
    const int32_t rowBytes =
        SpeedRegisterRecords::RegisterLimit(ProductID, Description.EPROMVersion);
    // 255 and 256 bytes hold the same number of records.
    const int32_t recordsOnPage = static_cast<int32_t>(HeadStructureLayout::kPageBytes) / rowBytes;
    const int32_t speeds = AcqData.number_readout_speeds;
    // Ends when the page is used up or each speed has its row. With 64-byte rows on a 256-byte
    // page and six speeds, the first page fills rows 0 to 3 and the second rows 4 and 5.
    for (int32_t j = 0; j < recordsOnPage && RegisterEntryCount < speeds; ++j) {
        const auto row =
            SpeedRegisterRecords::RowOffset(amplifier, RegisterEntryCount, speeds, rowBytes);
        const std::size_t first = static_cast<std::size_t>(j * rowBytes);
        // RowOffset yields nothing when there is no place for the row, and a short page may end
        // inside a record. Either way the cursor stays on the first row not copied.
        if (!row || page.size() < first + static_cast<std::size_t>(rowBytes)) {
            break;
        }
        std::memcpy(AcqData.SpeedRegisterTable + *row, page.data() + first,
                    static_cast<std::size_t>(rowBytes));
        ++RegisterEntryCount;
    }
    // Also returned when the loop stopped early, so progress shows in RegisterEntryCount and not
    // in the result. The other blocks here report success as 0.
    return 1;
}

// Mirrors the decoder and moves the same RegisterEntryCount, so an encoding pass needs the cursor
// at its start and must not be mixed with a decoding pass. Bytes behind the last record keep what
// the page held.
int32_t THeadData::EncodeSpeedRegisterBlock(std::span<uint8_t> page, int32_t amplifier) {
    const int32_t rowBytes =
        SpeedRegisterRecords::RegisterLimit(ProductID, Description.EPROMVersion);
    const int32_t recordsOnPage = static_cast<int32_t>(HeadStructureLayout::kPageBytes) / rowBytes;
    const int32_t speeds = AcqData.number_readout_speeds;
    for (int32_t j = 0; j < recordsOnPage && RegisterEntryCount < speeds; ++j) {
        const auto row =
            SpeedRegisterRecords::RowOffset(amplifier, RegisterEntryCount, speeds, rowBytes);
        const std::size_t first = static_cast<std::size_t>(j * rowBytes);
        if (!row || page.size() < first + static_cast<std::size_t>(rowBytes)) {
            break;
        }
        std::memcpy(page.data() + first, AcqData.SpeedRegisterTable + *row,
                    static_cast<std::size_t>(rowBytes));
        ++RegisterEntryCount;
    }
    return 1;
}

// The pages carry no amplifier number. The walk derives it from the sequence of pages and the row
// cursor, so the map must list the register pages in their stored order.
void THeadData::DecodeSpeedRegisterPages(std::span<const uint8_t> image, const THeadPageMap& map) {
    TSpeedRegisterPageWalk walk;
    for (const THeadPagePlace& place : map) {
        if (place.kind != THeadPageKind::SpeedRegisters) {
            continue;
        }
        const int32_t amplifier = walk.NextPage(RegisterEntryCount);
        // A page beyond the end of the image is not decoded but still passes through NextPage and
        // PageDone, so the walk sees each register page of the map.
        if (place.offset < image.size()) {
            // The span runs to the end of the image, not of the page; the decoder's record limit
            // keeps it from reading into the next page.
            DecodeSpeedRegisterBlock(image.subspan(place.offset), amplifier);
        }
        walk.PageDone(RegisterEntryCount, AcqData.number_readout_speeds);
    }
}

// --- Intensifier page ---

int32_t THeadData::DecodeIntensifierBlock(std::span<const uint8_t> page) {
    // The size is tested before the product, so a short page is refused for any head. With enough
    // bytes, a head of another product gets 0 and its record stays unchanged.
    const THeadStructureReader block(page);
    if (!block.Holds(kIntensifierBlockBytes)) {
        return kBlockRefused;
    }
    if (ProductID != HeadProducts::kUSBIntensified) {
        return 0;
    }
    THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;
    CopyFromPage(d.IntensifierTypeNo, page, 50);
    CopyFromPage(d.IntensifierSerialNo, page, 59);
    CopyFromPage(d.ANVISPowerSupply, page, 67);
    d.LowByteTempOffset = block.Read<uint8_t>(76);
    d.MinMCPDAC = block.Read<uint8_t>(77);
    d.MaxMCPDAC = block.Read<uint8_t>(78);
    d.MinMCPPot = block.Read<int32_t>(79);
    d.MaxMCPPot = block.Read<int32_t>(83);
    // Fields the version lacks keep their earlier values in the record; they are not cleared.
    // Version 17 reads byte 87 and the trips at 96 and 98, but not the one at 136.
    if (version >= 12) {
        d.HighByteTempOffset = block.Read<uint8_t>(87);
    }
    if (version >= 17) {
        d.TempTripHigh = block.Read<uint16_t>(96);
        d.TempTripHyst = block.Read<uint16_t>(98);
    }
    if (version >= 20) {
        d.TempTripLow = block.Read<uint16_t>(136);
    }
    // Decoding reaches beyond the record here: both calls work with HeadController. They come
    // after the last read, and they run for all versions, even those whose page has no trips.
    WriteIntensifierTempOffset(HeadController);
    WriteIntensifierTempTrips(HeadController);
    return 0;
}

// Uses the same offsets and version limits as DecodeIntensifierBlock; a change to one has to be
// made in the other, or pages written here read back wrongly.
int32_t THeadData::EncodeIntensifierBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(kIntensifierBlockBytes)) {
        return kBlockRefused;
    }
    if (ProductID != HeadProducts::kUSBIntensified) {
        return 0;
    }
    const THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;
    CopyToPage(d.IntensifierTypeNo, page, 50);
    CopyToPage(d.IntensifierSerialNo, page, 59);
    CopyToPage(d.ANVISPowerSupply, page, 67);
    block.Write<uint8_t>(76, d.LowByteTempOffset);
    block.Write<uint8_t>(77, d.MinMCPDAC);
    block.Write<uint8_t>(78, d.MaxMCPDAC);
    block.Write<int32_t>(79, d.MinMCPPot);
    block.Write<int32_t>(83, d.MaxMCPPot);
    if (version >= 12) {
        block.Write<uint8_t>(87, d.HighByteTempOffset);
    }
    if (version >= 17) {
        block.Write<uint16_t>(96, d.TempTripHigh);
        block.Write<uint16_t>(98, d.TempTripHyst);
    }
    if (version >= 20) {
        block.Write<uint16_t>(136, d.TempTripLow);
    }
    // Encoding is not just a copy to the page: it makes the same two HeadController calls as
    // decoding.
    WriteIntensifierTempOffset(HeadController);
    WriteIntensifierTempTrips(HeadController);
    return 0;
}

// Heads without an intensifier get 0 and the page is not looked at. For the others, any result of
// DecodeGainTable except kDone becomes kBlockRefused, so the caller cannot tell the causes apart.
int32_t THeadData::DecodeIntensifierGainBlock(std::span<const uint8_t> page) {
    if (!IsIntensifiedHead(ProductID)) {
        return 0;
    }
    // Version 18 is the last with the byte form. The encoder must switch at the same version, or
    // the table is read back in the wrong form.
    const bool byteForm = Description.EPROMVersion < 19;
    return DecodeGainTable(Description.Gain, Description.PhotoElectrons, page, byteForm) ==
                   IntensifierGainTable::kDone
               ? 0
               : kBlockRefused;
}

int32_t THeadData::EncodeIntensifierGainBlock(std::span<uint8_t> page) {
    if (!IsIntensifiedHead(ProductID)) {
        return 0;
    }
    const bool byteForm = Description.EPROMVersion < 19;
    return EncodeGainTable(Description.Gain, Description.PhotoElectrons, page, byteForm) ==
                   IntensifierGainTable::kDone
               ? 0
               : kBlockRefused;
}

// --- Gater page ---

int32_t THeadData::DecodeGaterBlock(std::span<const uint8_t> page) {
    // A short page is refused for all heads; after that, other products and versions below 23
    // return 0 with the settings untouched.
    const THeadStructureReader block(page);
    if (!block.Holds(kGaterBlockBytes)) {
        return kBlockRefused;
    }
    const int32_t version = Description.EPROMVersion;
    if (ProductID != HeadProducts::kUSBQuell || version < 23) {
        return 0;
    }
    TUSBQuellDDGSettings& q = Description.USBQuellDDGSettings;
    CopyTerminatedFromPage(q.mGaterVersion, page, 0);
    q.mMaxRepRate = block.Read<uint32_t>(8);
    q.mMinGateWidth = block.Read<uint32_t>(12);
    q.mVudurezuvivEnabled = block.Read<uint8_t>(16);
    q.mSecondGateFlag = block.Read<uint8_t>(17);
    q.mTubeDiameter = block.Read<uint8_t>(18);
    q.mGateWidth = block.Read<uint8_t>(19);
    q.mTubeOption = block.Read<uint8_t>(20);
    // Copied without a terminator, as is mTubeOptionText below. Neither may be handled as a C
    // string without a length limit.
    CopyFromPage(q.mPhotocathode, page, 21);
    CopyTerminatedFromPage(q.mPhosphor, page, 28);
    CopyTerminatedFromPage(q.mTubeSerial, page, 32);
    q.mTubeType = block.Read<uint8_t>(40);
    CopyTerminatedFromPage(q.mDDGSerial, page, 41);
    q.mDDGType = block.Read<uint8_t>(49);
    CopyTerminatedFromPage(q.mDDGVersion, page, 50);
    q.mNoOfExternalOutputs = block.Read<uint8_t>(58);
    q.mGaterPLD = block.Read<uint8_t>(59);
    // Versions 23 to 25 skip bytes 60 to 77, and the record keeps its earlier values for them.
    if (version >= 26) {
        q.mMaxHeatSink = block.Read<uint8_t>(60);
        q.mHighHeatSink = block.Read<uint8_t>(61);
        q.mHystHeatSink = block.Read<uint8_t>(62);
        q.mMaxFrontEnd = block.Read<uint8_t>(63);
        q.mHighFrontEnd = block.Read<uint8_t>(64);
        q.mHystFrontEnd = block.Read<uint8_t>(65);
        block.ReadTable(q.mPAGAmpRst, 66);
    }
    // Stands outside the version test because it belongs to the page from version 23 on.
    CopyFromPage(q.mTubeOptionText, page, 78);
    return 0;
}

// Mirrors DecodeGaterBlock with the same product and version conditions. Where they are not met,
// it returns 0 and leaves the page as it was.
int32_t THeadData::EncodeGaterBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(kGaterBlockBytes)) {
        return kBlockRefused;
    }
    const int32_t version = Description.EPROMVersion;
    if (ProductID != HeadProducts::kUSBQuell || version < 23) {
        return 0;
    }
    const TUSBQuellDDGSettings& q = Description.USBQuellDDGSettings;
    // Texts go out at full width, last byte included. Since decoding puts a NUL there, a page read
    // and written again carries that NUL as well.
    CopyToPage(q.mGaterVersion, page, 0);
    block.Write<uint32_t>(8, q.mMaxRepRate);
    block.Write<uint32_t>(12, q.mMinGateWidth);
    block.Write<uint8_t>(16, q.mVudurezuvivEnabled);
    block.Write<uint8_t>(17, q.mSecondGateFlag);
    block.Write<uint8_t>(18, q.mTubeDiameter);
    block.Write<uint8_t>(19, q.mGateWidth);
    block.Write<uint8_t>(20, q.mTubeOption);
    CopyToPage(q.mPhotocathode, page, 21);
    CopyToPage(q.mPhosphor, page, 28);
    CopyToPage(q.mTubeSerial, page, 32);
    block.Write<uint8_t>(40, static_cast<uint8_t>(q.mTubeType));
    CopyToPage(q.mDDGSerial, page, 41);
    block.Write<uint8_t>(49, static_cast<uint8_t>(q.mDDGType));
    CopyToPage(q.mDDGVersion, page, 50);
    block.Write<uint8_t>(58, q.mNoOfExternalOutputs);
    block.Write<uint8_t>(59, q.mGaterPLD);
    if (version >= 26) {
        block.Write<uint8_t>(60, q.mMaxHeatSink);
        block.Write<uint8_t>(61, q.mHighHeatSink);
        block.Write<uint8_t>(62, q.mHystHeatSink);
        block.Write<uint8_t>(63, q.mMaxFrontEnd);
        block.Write<uint8_t>(64, q.mHighFrontEnd);
        block.Write<uint8_t>(65, q.mHystFrontEnd);
        block.WriteTable(q.mPAGAmpRst, 66);
    }
    CopyToPage(q.mTubeOptionText, page, 78);
    return 0;
}

// --- Gate point page ---

int32_t THeadData::DecodeGatePointBlock(std::span<const uint8_t> block) {
    // Every head loses the gate points of an earlier load, even when the page is short.
    TFixedStringArray& table = Description.GateTable;
    // GateParams is not cleared, so old points may remain in it. GateTableValid is what tells
    // whether they count.
    table.NumberGatePoints = 0;
    std::fill(std::begin(table.GateOffset), std::end(table.GateOffset), 0.0f);
    table.GateTableValid = false;
    const THeadStructureReader reader(block);
    if (!reader.Holds(kGatePointHeaderBytes)) {
        return kBlockRefused;
    }

    const int32_t version = Description.EPROMVersion;
    if (!CarriesGatePoints(ProductID, version)) {
        return 0;
    }
    // Stored before the range test: a count of 1 stays in the record although no table is read, so
    // readers need GateTableValid and not just the count.
    table.NumberGatePoints = reader.Read<uint8_t>(1);
    table.GateOffset[0] = reader.Read<float>(5);
    if (version >= 31) {
        table.GateOffset[1] = reader.Read<float>(9);
        table.GateOffset[2] = reader.Read<float>(13);
    }
    // The size needed follows from count and form. Ten points take 9 + 20 * 10 = 209 bytes at
    // version 28 and 17 + 16 * 10 = 177 at version 31. A failed test returns 0, not a refusal, and
    // the offsets just read remain.
    const int32_t points = table.NumberGatePoints;
    const GatePointForm& form = GatePointFormOf(version);
    // A table that runs past the bytes given is no table.
    if (!HasGateTable(points) ||
        !reader.Holds(form.first + form.stride * static_cast<std::size_t>(points))) {
        return 0;
    }
    // The page stores point after point, the record column after column. At version 31, value 1 of
    // point 2 comes from byte 17 + 16 * 2 + 4 = 53 and goes to GateParams[5][2].
    for (std::size_t i = 0; i < static_cast<std::size_t>(points); ++i) {
        for (std::size_t value = 0; value < form.count; ++value) {
            table.GateParams[form.columns[value]][i] =
                reader.Read<float>(form.first + form.stride * i + 4 * value);
        }
    }
    // Set last, so the flag never marks a partly filled table.
    table.GateTableValid = true;
    return 0;
}

// Writes the header even when no table follows. Count and offsets go out first; the points are
// added when the count is in range and the whole table fits the span.
int32_t THeadData::EncodeGatePointBlock(std::span<uint8_t> block) {
    const THeadStructureWriter writer(block);
    if (!writer.Holds(kGatePointHeaderBytes)) {
        return kBlockRefused;
    }
    const int32_t version = Description.EPROMVersion;
    if (!CarriesGatePoints(ProductID, version)) {
        return 0;
    }
    TFixedStringArray& table = Description.GateTable;
    writer.Write<uint8_t>(1, static_cast<uint8_t>(table.NumberGatePoints));
    writer.Write<float>(5, table.GateOffset[0]);
    if (version >= 31) {
        writer.Write<float>(9, table.GateOffset[1]);
        writer.Write<float>(13, table.GateOffset[2]);
    }
    const int32_t points = table.NumberGatePoints;
    const GatePointForm& form = GatePointFormOf(version);
    if (!HasGateTable(points) ||
        !writer.Holds(form.first + form.stride * static_cast<std::size_t>(points))) {
        return 0;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(points); ++i) {
        for (std::size_t value = 0; value < form.count; ++value) {
            writer.Write<float>(form.first + form.stride * i + 4 * value,
                                table.GateParams[form.columns[value]][i]);
        }
    }
    // Encoding changes the record too: once all points are written the table is marked valid,
    // which is why it is not taken as const.
    table.GateTableValid = true;
    return 0;
}
