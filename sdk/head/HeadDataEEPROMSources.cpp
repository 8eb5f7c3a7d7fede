// The head record's three EEPROM sources: the USB medium's image read in one burst, the PCI
// device-80 medium (one I2C device per page) and the device-81 medium (two-byte addresses), with
// the speed-register records of the PCI media. A page that cannot be read is never decoded: the
// record keeps what it held, and the load reports it.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "head/HeadData.h"
#include "head/HeadStructureCopiedPages.h"
#include "head/HeadStructureLayout.h"
#include "head/SpeedRegisterRecords.h"
#include "settings/AcqData.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/SafeString.h"

namespace {

// Loads the head record from one of three EEPROM media and, when asked, passes it on to AcqData.
// Each load decodes the identity block first, because the version it brings decides how later
// blocks are laid out or whether they are read, then the description block, then the rest. With
// apply set, UpdateAcqData runs before the speed registers are read. The PCI loads report an
// unreadable later page but go on decoding the others, and they update AcqData only if every page
// they asked for was read.
constexpr uint8_t kWideEEPROM = 81;
constexpr uint32_t kFirstPageSettleMs = 50;
constexpr float kRecordWaitMs = 10.0f;
constexpr uint8_t kFirstGainTablePage = 4;
constexpr uint8_t kHROffsetPage = 7;
constexpr uint8_t kSpeedPAGStatePage = 8;
constexpr uint8_t kCDSPage = 9;
// The register byte before a device-80 record's registers: reading it leaves the EEPROM's
// address at the first register for the burst that follows.
constexpr std::size_t kLastNameByte = SpeedRegisterRecords::kNameBytes - 1;

using PageBuffer = std::array<uint8_t, HeadStructureLayout::kPageBytes>;

void LogUnreadable(const char* medium, int32_t page) {
    if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
        record << medium << ": page " << page << " of the head structure could not be read";
    }
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// USB heads: a pattern prefix that does not start with a letter names no file.
void ClearNonLetterPatternPrefixes(THeadDescription& description) {
    for (auto& prefix : description.PatternPrefix) {
        // Stricter than the decoder's high-bit test: a prefix starting with a digit passes there
        // and is emptied here. Clearing the first character is enough to make the string empty.
        if (!IsLetter(prefix[0])) {
            prefix[0] = '\0';
        }
    }
}

}  // namespace

// --- USB medium ---

int32_t THeadData::LoadFromUSBEEPROM(bool apply) {
    const std::size_t structureBytes =
        static_cast<std::size_t>(GetStructurePageCount()) * HeadStructureLayout::kPageBytes;
    // One byte more than the structure: with the 255-byte stride a page's last byte may lie
    // past the pages read.
    std::vector<uint8_t> image(structureBytes + 1, 0);
    const std::span<uint8_t> structure(image.data(), structureBytes);
    // One burst brings all pages, so a failure leaves nothing to decode and the record stays as it
    // was.
    if (HeadController.I2CBurstRead(EEPROMDevice, structure) != IHeadController::kSuccess) {
        LogUnreadable("USB EEPROM", 0);
        return kNoStructureEEPROM;
    }
    // Must come before the stride is chosen below, since the stride depends on the version this
    // block sets.
    if (DecodeIdentityBlock(image) != 0) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "USB EEPROM: the head structure does not carry the maker text";
        }
        return kWrongMaker;
    }
    const std::size_t stride = HeadStructureLayout::ImagePageStride(Description.EPROMVersion);
    // The description page starts one stride into the image, at byte 255 or 256 depending on the
    // version, not at a fixed place.
    DecodeDescriptionBlock(std::span<const uint8_t>(image).subspan(stride));
    ClearNonLetterPatternPrefixes(Description);

    const THeadPageMap map = MapUSBStructure();
    for (const THeadPagePlace& place : map) {
        // Identity and description are already decoded, and the prefixes have been cleaned since;
        // decoding the description again would bring the cleared ones back.
        if (place.kind != THeadPageKind::Identity && place.kind != THeadPageKind::Description) {
            DecodeUSBPage(place, image);
        }
    }
    // Without apply only the record is filled; AcqData and its speed registers stay untouched.
    if (!apply) {
        return kLoaded;
    }
    const int32_t result = UpdateAcqData(this, &AcqData);
    // Runs whatever UpdateAcqData returned, unlike the PCI loads, which read the registers only
    // after a successful update.
    DecodeSpeedRegisterPages(image, map);
    return result;
}

// --- Device-80 medium ---

bool THeadData::ReadPage80Medium(uint8_t page, std::span<uint8_t> buffer) {
    // On this medium the page number selects the I2C device, counted up from EEPROMDevice.
    const auto device = static_cast<uint8_t>(EEPROMDevice + page);
    // The page's first byte comes alone (a byte that cannot be read is 0); the burst decides.
    HeadController.I2CRead(device, 0, buffer[0]);
    const bool read =
        HeadController.I2CBurstRead(device, buffer.subspan(1)) == IHeadController::kSuccess;
    if (!read) {
        LogUnreadable("EEPROM at device 80", page);
    }
    return read;
}

int32_t THeadData::FallBackToIniFile() {
    const char* iniPath = HeadController.GetIniPath();
    std::error_code error;
    // With an error code passed in, exists reports a file system error as false and does not
    // throw, so such a path takes the failure branch below.
    if (*iniPath != '\0' && std::filesystem::exists(iniPath, error)) {
        return LoadFromIniFile(iniPath);
    }
    // The path is left in ErrorText so that the caller can tell which file was meant.
    SafeStrCpy(ErrorText, iniPath);
    return kIniFileUnreadable;
}

int32_t THeadData::LoadFromEEPROM80(bool apply) {
    PageBuffer page{};
    int32_t result = kLoaded;
    // A page 0 that cannot be read holds no maker text: the head's INI file stands in for it.
    if (!ReadPage80Medium(0, page)) {
        // This result counts only if the identity block is still accepted; otherwise the INI
        // file's own result is returned.
        result = kNoStructureEEPROM;
    }
    if (DecodeIdentityBlock(page) != 0) {
        return FallBackToIniFile();
    }
    if (ReadPage80Medium(1, page)) {
        DecodeDescriptionBlock(page);
    } else {
        // The failure is kept while the load goes on: the remaining pages are still decoded, but
        // the result can no longer become kLoaded and AcqData is not updated.
        result = kNoStructureEEPROM;
    }
    for (int32_t gain = 0; gain < THeadDescription::kPreAmpGains; ++gain) {
        // Gain tables lie on consecutive pages from page 4, one per pre-amp gain. The buffer is
        // shared, so each page has to be decoded before the next one is read.
        if (ReadPage80Medium(static_cast<uint8_t>(kFirstGainTablePage + gain), page)) {
            DecodeGainTableBlock(page, gain, -1);
        } else {
            result = kNoStructureEEPROM;
        }
    }
    if (ReadPage80Medium(kHROffsetPage, page)) {
        DecodeHROffsetBlock(page, -1);
    } else {
        result = kNoStructureEEPROM;
    }
    if (apply && result == kLoaded) {
        result = UpdateAcqData(this, &AcqData);
        if (result == kLoaded) {
            ReadSpeedRegisters80();
        }
    }
    return result;
}

int32_t THeadData::ReadSpeedRegisters80() {
    using namespace SpeedRegisterRecords;
    const int32_t speeds = AcqData.number_readout_speeds;
    // Either the full set of amplifiers is read or just the first; a count in between is treated
    // as one.
    const int32_t amplifiers = AcqData.mNumAmplifiers == kMaxAmplifiers ? kMaxAmplifiers : 1;
    int32_t result = 1;
    for (int32_t amplifier = 0; amplifier < amplifiers; ++amplifier) {
        const auto device = static_cast<uint8_t>(EEPROMDevice + kFirstPCIPage + amplifier);
        for (int32_t i = 0; i < PCIRecordsOnPage(speeds); ++i) {
            const auto row =
                RowOffset(amplifier, i, speeds, static_cast<int32_t>(kPCIRegisterBytes));
            const auto name = NameEntry(amplifier, i, speeds);
            // A record without a row or a name entry in the tables ends this amplifier's page; the
            // next amplifier is still read.
            if (!row || !name) {
                break;
            }
            // Records have a fixed size, so record i starts at i times that size; record 0 starts
            // at the page's first byte.
            const auto offset = static_cast<uint8_t>(kPCIRecordBytes * static_cast<std::size_t>(i));
            char(&entry)[kNameEntryBytes] = AcqData.SpeedRegisterNames[*name];
            result = HeadController.I2CReadString(std::span<char>(entry, kNameBytes + 1), device,
                                                  offset);
            HeadController.BusyWait(kRecordWaitMs);
            uint8_t lastNameByte = 0;
            // The byte's value is not used. The read is there for its side effect on the EEPROM's
            // address, so nothing may be put between it and the burst that would move the address
            // again.
            HeadController.I2CRead(device, static_cast<uint8_t>(offset + kLastNameByte),
                                   lastNameByte);
            HeadController.BusyWait(kRecordWaitMs);
            std::array<uint8_t, kPCIRegisterBytes> registers{};
            // The registers arrive in a local array first, so a failed burst leaves the table's
            // row as it was.
            if (HeadController.I2CBurstRead(device, registers) == IHeadController::kSuccess) {
                std::copy(registers.begin(), registers.end(), AcqData.SpeedRegisterTable + *row);
            }
            HeadController.BusyWait(kRecordWaitMs);
        }
    }
    return result;
}

// --- Device-81 medium ---

bool THeadData::ReadPage81Medium(uint8_t page, std::span<uint8_t> buffer, uint32_t settleMs) {
    // The page number and a zero offset: reads on this medium start at the top of the page.
    const std::array<uint8_t, 2> address{page, 0};
    bool read = HeadController.I2CBlockWrite(kWideEEPROM, address) == IHeadController::kSuccess;
    // The wait is needed only once the address has been accepted; the load asks for 50 ms on page
    // 0 and none on later pages.
    if (read && settleMs > 0) {
        SleepMilliseconds(settleMs);
    }
    read = read && HeadController.I2CBurstRead(kWideEEPROM, buffer) == IHeadController::kSuccess;
    if (!read) {
        LogUnreadable("EEPROM at device 81", page);
    }
    return read;
}

int32_t THeadData::LoadFromEEPROM81(bool apply) {
    PageBuffer page{};
    // Here an unreadable page 0 ends the load at once; this medium has no INI file to fall back
    // on.
    if (!ReadPage81Medium(0, page, kFirstPageSettleMs)) {
        return kNoStructureEEPROM;
    }
    if (DecodeIdentityBlock(page) != 0) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "EEPROM at device 81: the head structure does not carry the maker text";
        }
        return kWrongMaker;
    }
    int32_t result = kLoaded;
    // Reads into the shared page buffer and records a failure in result, which later good pages do
    // not reset. A caller decodes only on true, since the buffer may otherwise hold stale bytes.
    const auto readPage = [&](uint8_t number) {
        if (ReadPage81Medium(number, page, 0)) {
            return true;
        }
        result = kNoStructureEEPROM;
        return false;
    };
    if (readPage(1)) {
        DecodeDescriptionBlock(page);
    }
    for (int32_t gain = 0; gain < THeadDescription::kPreAmpGains; ++gain) {
        if (readPage(static_cast<uint8_t>(kFirstGainTablePage + gain))) {
            DecodeGainTableBlock(page, gain, -1);
        }
    }
    if (readPage(kHROffsetPage)) {
        DecodeHROffsetBlock(page, -1);
    }
    // The version is tested first, so a structure of version 13 or older neither reads page 8 nor
    // counts its absence as a failure.
    if (Description.EPROMVersion > 13 && readPage(kSpeedPAGStatePage)) {
        HeadStructureCopiedPages::ReadSpeedPAGStatePage(page, Description);
    }
    if (readPage(kCDSPage)) {
        DecodeCDSBlock(page);
    }
    if (apply && result == kLoaded) {
        // Has to precede the register read, which takes the number of speeds and amplifiers from
        // AcqData.
        result = UpdateAcqData(this, &AcqData);
        if (result == kLoaded) {
            ReadSpeedRegisters81();
        }
    }
    return result;
}

int32_t THeadData::ReadSpeedRegisters81() {
    using namespace SpeedRegisterRecords;
    const int32_t speeds = AcqData.number_readout_speeds;
    const int32_t amplifiers = AcqData.mNumAmplifiers == kMaxAmplifiers ? kMaxAmplifiers : 1;
    for (int32_t amplifier = 0; amplifier < amplifiers; ++amplifier) {
        // The records follow each other from the start of the page; the EEPROM's address runs on.
        const std::array<uint8_t, 2> address{static_cast<uint8_t>(kFirstPCIPage + amplifier), 0};
        // The address is set once per amplifier page. If that fails, the bursts would start at an
        // unknown place, so this amplifier is skipped and the next one tried.
        if (HeadController.I2CBlockWrite(kWideEEPROM, address) != IHeadController::kSuccess) {
            LogUnreadable("EEPROM at device 81", kFirstPCIPage + amplifier);
            continue;
        }
        for (int32_t i = 0; i < PCIRecordsOnPage(speeds); ++i) {
            const auto row =
                RowOffset(amplifier, i, speeds, static_cast<int32_t>(kPCIRegisterBytes));
            const auto name = NameEntry(amplifier, i, speeds);
            if (!row || !name) {
                break;
            }
            std::array<uint8_t, kPCIRecordBytes> record{};
            // Name and registers come in one burst, so either both are stored or neither is.
            if (HeadController.I2CBurstRead(kWideEEPROM, record) == IHeadController::kSuccess) {
                char(&entry)[kNameEntryBytes] = AcqData.SpeedRegisterNames[*name];
                // Cleared in full first, so a shorter name leaves no tail of the previous one and
                // the copied text is terminated.
                std::fill(std::begin(entry), std::end(entry), '\0');
                const auto* stored = reinterpret_cast<const char*>(record.data());
                // A stored name that fills its field has no terminator; strnlen keeps the copy
                // from running on into the registers.
                std::copy(stored, stored + ::strnlen(stored, kNameBytes), entry);
                std::copy(record.begin() + kNameBytes, record.end(),
                          AcqData.SpeedRegisterTable + *row);
            }
            HeadController.BusyWait(kRecordWaitMs);
        }
    }
    return 1;
}
