// Writing the head record back into the head's structure EEPROM: the USB image in one block, the
// PCI device-80 pages and the device-81 medium with two-byte addresses, with the speed-register
// records of the PCI media. Every written byte is read back and compared, and the EEPROM's write
// access is closed again on every way out, so a commit that did not land is reported.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "head/HeadData.h"
#include "head/HeadStructureCopiedPages.h"
#include "head/HeadStructureLayout.h"
#include "head/SpeedRegisterRecords.h"
#include "settings/AcqData.h"
#include "util/Log.h"
#include "util/SafeString.h"

namespace {

// Base address of a medium that shows each page as its own I2C device: page 0 answers at 80, page
// 4 at 84.
constexpr uint8_t kEEPROM80 = 80;
// A single device that holds all its pages; the page number is sent as the first address byte.
constexpr uint8_t kEEPROM81 = 81;
constexpr uint8_t kUSBStructureStart = 8;  // EEPROM byte where the USB medium's structure starts
// PCI heads: the structure EEPROM takes writes while register 251 of the controller holds 1.
constexpr uint8_t kWriteEnableDevice = 112;
constexpr uint8_t kWriteEnableRegister = 251;
// A longer run of data is split into several writes, each with its own address and its own wait.
constexpr std::size_t kRowBytes = 16;  // data bytes of one row write
// Waited out after each row, and after each single byte where records are written byte by byte, so
// the record writes take far longer per byte than the pages.
constexpr float kWriteCycleMs = 10.0f;
constexpr uint8_t kSpeedPAGStatePage = 8;
// Lowest structure version for which the device-81 medium gets page 8; older structures go from
// page 7 straight to page 9.
constexpr int32_t kSpeedPAGStateVersion = 14;
constexpr uint8_t kCDSPage = 9;
// Stands where the USB image passes the product, so the gain and HR offset pages take the same
// form for each PCI head.
constexpr int32_t kStandardForm = -1;  // product argument of the PCI media's gain and HR pages

using PageBuffer = std::array<uint8_t, HeadStructureLayout::kPageBytes>;
using SpeedRegisterRecord = std::array<uint8_t, SpeedRegisterRecords::kPCIRecordBytes>;

// The pages both PCI media keep, in the order they are written.
struct FixedPage {
    // Used in two ways: added to the device address on the device-80 medium, sent as the leading
    // address byte on the device-81 medium.
    uint8_t number;
    THeadPageKind kind;
    // Read for gain-table pages only; the other rows hold 0.
    int32_t gainIndex;
};

// Page numbers are not consecutive: 2 and 3 are absent, and these loops leave them untouched in
// the EEPROM.
constexpr std::array kFixedPages{
    FixedPage{0, THeadPageKind::Identity, 0},  FixedPage{1, THeadPageKind::Description, 0},
    FixedPage{4, THeadPageKind::GainTable, 0}, FixedPage{5, THeadPageKind::GainTable, 1},
    FixedPage{6, THeadPageKind::GainTable, 2}, FixedPage{7, THeadPageKind::HROffset, 0},
};

// Fills the buffer from the record. The default case is the HR offset page, so a new kind added to
// kFixedPages needs its own case here and in DecodeFixedPage, or it would be treated as HR
// offsets.
void EncodeFixedPage(THeadData& head, const FixedPage& page, std::span<uint8_t> buffer) {
    switch (page.kind) {
        case THeadPageKind::Identity:
            head.EncodeIdentityBlock(buffer);
            break;
        case THeadPageKind::Description:
            head.EncodeDescriptionBlock(buffer);
            break;
        case THeadPageKind::GainTable:
            head.EncodeGainTableBlock(buffer, page.gainIndex, kStandardForm);
            break;
        default:
            head.EncodeHROffsetBlock(buffer, kStandardForm);
            break;
    }
}

// Takes a page just written back into the record. The device-80 path calls it after the read-back
// has matched; the device-81 path does not.
void DecodeFixedPage(THeadData& head, const FixedPage& page, std::span<const uint8_t> buffer) {
    switch (page.kind) {
        case THeadPageKind::Identity:
            head.DecodeIdentityBlock(buffer);
            break;
        case THeadPageKind::Description:
            head.DecodeDescriptionBlock(buffer);
            break;
        case THeadPageKind::GainTable:
            head.DecodeGainTableBlock(buffer, page.gainIndex, kStandardForm);
            break;
        default:
            head.DecodeHROffsetBlock(buffer, kStandardForm);
            break;
    }
}

// Opens an EEPROM for writing when made and closes it again when it goes, whatever way the write
// ends. Close() lets the successful path learn whether closing worked.
class TEEPROMWriteAccess {
public:
    using Step = std::function<bool()>;

    // The closing step is stored before the opening step runs, so it is in place even when opening
    // returns false. Callers must ask IsOpen() before they write anything.
    TEEPROMWriteAccess(const Step& open, Step close) : mClose(std::move(close)) { mOpen = open(); }
    // The result of closing is lost here, which is fine for a path that already reports another
    // failure. A path about to report success has to call Close() itself.
    ~TEEPROMWriteAccess() { Close(); }
    // A copy would hold the closing step as well and could close the access while the other object
    // is still writing.
    TEEPROMWriteAccess(const TEEPROMWriteAccess&) = delete;
    TEEPROMWriteAccess& operator=(const TEEPROMWriteAccess&) = delete;

    bool IsOpen() const { return mOpen; }
    // Closes once (also after a failed opening, which may have half happened); true when the
    // closing step succeeded or had already run.
    bool Close() {
        // An empty step means that closing was already tried, whatever came of it.
        if (!mClose) {
            return true;
        }
        // The step is taken out before it is called, so it runs at most once. After a Close() that
        // returned false, the destructor therefore does not try again.
        const Step close = std::exchange(mClose, nullptr);
        return close();
    }

private:
    Step mClose;
    bool mOpen = false;
};

bool SetWriteEnable(IHeadController& controller, uint8_t value) {
    return controller.I2CWrite(kWriteEnableDevice, kWriteEnableRegister, value) ==
           IHeadController::kSuccess;
}

// Writes `bytes` as rows of at most `rowBytes` data bytes, each row led by the address bytes of
// its first byte (`page` first when the medium has two-byte addresses), waiting out the EEPROM's
// write cycle after each. False at the first row the head refused.
bool WriteRows(IHeadController& controller, uint8_t device, std::optional<uint8_t> page,
               std::size_t start, std::span<const uint8_t> bytes, std::size_t rowBytes) {
    // With 40 bytes and rows of 16, the rows start at 0, 16 and 32 and the last one carries 8
    // bytes. An empty span writes nothing and counts as success.
    for (std::size_t done = 0; done < bytes.size(); done += rowBytes) {
        std::vector<uint8_t> row;
        if (page) {
            row.push_back(*page);
        }
        // One byte of address, so start plus length must stay within 256; beyond that the address
        // would wrap to the beginning of the page.
        row.push_back(static_cast<uint8_t>(start + done));
        const auto data = bytes.subspan(done, std::min(rowBytes, bytes.size() - done));
        row.insert(row.end(), data.begin(), data.end());
        // The result is kept until after the wait, so the EEPROM gets its write time even when the
        // row is then reported as refused.
        const uint32_t result = controller.I2CBlockWrite(device, row);
        controller.BusyWait(kWriteCycleMs);
        if (result != IHeadController::kSuccess) {
            return false;
        }
    }
    return true;
}

// Index of the first byte that differs, or none when both spans are equal in content and length.
// {1,2,3} against {1,9,3} gives 1; {1,2} against {1,2,3} gives 2, because a missing tail counts as
// a difference.
std::optional<std::size_t> FirstDifference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (left == a.end() && right == b.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(left - a.begin());
}

// "%s%g" of the channel's name and the speed, independent of the C library's locale.
std::string SpeedRecordName(const TAcqData& acqData, int32_t speed) {
    std::string name;
    const int32_t channel = acqData.readout_channel[speed];
    // A channel number outside the table leaves the name without its first part, so the record is
    // named by the speed alone.
    if (channel >= 0 && channel < TAcqData::kChannels) {
        const char* text = acqData.mADChannel[channel].mChannelName;
        // The length is bounded by the size of the field, so a channel name that fills it without
        // a terminating NUL is still read correctly.
        name.assign(text, ::strnlen(text, sizeof(acqData.mADChannel[channel].mChannelName)));
    }
    char digits[32] = {};
    // General format with six significant digits, as %g: 2.5 gives "2.5" and 1000000 gives
    // "1e+06". No NUL is written, so the text ends at formatted.ptr.
    const auto formatted = std::to_chars(std::begin(digits), std::end(digits),
                                         static_cast<double>(acqData.readout_speed[speed]),
                                         std::chars_format::general, 6);
    if (formatted.ec == std::errc{}) {
        name.append(digits, formatted.ptr);
    }
    return name;
}

// Record `speed` of `amplifier`: its name cut to seven characters and padded with NULs, then the
// row's register values. None when the row lies outside SpeedRegisterTable.
std::optional<SpeedRegisterRecord> BuildSpeedRegisterRecord(const TAcqData& acqData,
                                                            int32_t amplifier, int32_t speed) {
    using namespace SpeedRegisterRecords;
    const auto row = RowOffset(amplifier, speed, acqData.number_readout_speeds,
                               static_cast<int32_t>(kPCIRegisterBytes));
    // The speed is checked as well as the row because SpeedRecordName uses it to index the channel
    // and speed arrays.
    if (!row || speed >= TAcqData::kMaxCombinedSpeeds) {
        return std::nullopt;
    }
    // Starting from zeros supplies the padding: channel "Ch" at speed 2.5 becomes "Ch2.5" and two
    // NULs. A name of seven characters or more has no NUL after it; the register values follow at
    // once.
    SpeedRegisterRecord record{};
    const std::string name = SpeedRecordName(acqData, speed);
    std::copy_n(name.begin(), std::min(name.size(), kNameBytes), record.begin());
    std::copy_n(acqData.SpeedRegisterTable + *row, kPCIRegisterBytes, record.begin() + kNameBytes);
    return record;
}

// Either the full set of amplifiers or one: any count other than kMaxAmplifiers writes the records
// of amplifier 0 alone.
int32_t SpeedRegisterAmplifiers(const TAcqData& acqData) {
    return acqData.mNumAmplifiers == SpeedRegisterRecords::kMaxAmplifiers
               ? SpeedRegisterRecords::kMaxAmplifiers
               : 1;
}

// A page keeps five records; the load reads no more, so more are not written either.
void WarnAboutRecordsBeyondThePage(int32_t speeds) {
    if (speeds <= static_cast<int32_t>(SpeedRegisterRecords::kPCIRecordsPerPage)) {
        return;
    }
    if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
        record << "head structure: " << speeds
               << " readout speeds, but a page keeps five speed-register records";
    }
}

}  // namespace

// Stores the text for the caller, logs it and returns the failure code, so that a write step can
// end with a single return statement.
int32_t THeadData::WriteFailed(const std::string& message) {
    SafeStrCpy(ErrorText, message.c_str());
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << "head structure write: " << message;
    }
    return kWriteNotVerified;
}

// The byte number in the message counts from the start of the span compared: the whole structure
// on USB, one page or one speed-register record on the PCI media. It is not an EEPROM address, and
// the text does not say which page or record it was.
int32_t THeadData::CheckReadBack(std::span<const uint8_t> written,
                                 std::span<const uint8_t> readBack) {
    const std::optional<std::size_t> difference = FirstDifference(written, readBack);
    if (!difference) {
        return kWritten;
    }
    SafeSprintf(ErrorText, sizeof(ErrorText), "Error at byte %d", static_cast<int>(*difference));
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << "head structure write: the EEPROM does not hold what was written: " << ErrorText;
    }
    return kWriteNotVerified;
}

// The acquisition data is refreshed only after the whole structure was written and verified; the
// result of that refresh is then the result of the call.
int32_t THeadData::WriteToEEPROM() {
    const int32_t written = WriteStructureToEEPROM();
    if (written != kWritten) {
        return written;
    }
    return UpdateAcqData(this, &AcqData);
}

int32_t THeadData::WriteStructureToEEPROM() {
    // Tested before the bus is used, so a structure newer than this code can encode leaves the
    // EEPROM as it was.
    if (Description.EPROMVersion > HeadStructureLayout::kNewestKnownVersion) {
        SafeSprintf(ErrorText, sizeof(ErrorText), "Structure %d Not Recognised",
                    Description.EPROMVersion);
        return kStructureNotRecognised;
    }
    if (HeadController.IsUSB()) {
        return WriteToUSBEEPROM();
    }
    // Device 80 has to be asked first. On that medium page 1 is itself device 81, so asking for 81
    // first could take such a head for the other medium.
    if (DeviceAnswers(kEEPROM80)) {
        // Must be set before the write, since the page and record addresses of this medium are
        // computed from it.
        EEPROMDevice = kEEPROM80;
        return WriteToEEPROM80();
    }
    if (DeviceAnswers(kEEPROM81)) {
        EEPROMDevice = kEEPROM81;
        return WriteToEEPROM81();
    }
    // Called for the stored text and the log entry; its return value is dropped in favour of the
    // more specific code below.
    WriteFailed("No head structure EEPROM answered");
    return kNoStructureEEPROM;
}

// --- USB medium ---

int32_t THeadData::WriteToUSBEEPROM() {
    // Encoded before access is opened, so the EEPROM is open for writing only while the transfer
    // and its check run.
    const std::vector<uint8_t> structure = EncodeUSBStructureImage();
    // The head takes the first byte as the EEPROM address the rest is written from.
    std::vector<uint8_t> image;
    image.reserve(structure.size() + 1);
    image.push_back(kUSBStructureStart);
    image.insert(image.end(), structure.begin(), structure.end());

    TEEPROMWriteAccess access(
        [this] { return HeadController.SetProtectedAccess(1) == IHeadController::kSuccess; },
        [this] { return HeadController.SetProtectedAccess(0) == IHeadController::kSuccess; });
    if (!access.IsOpen()) {
        return WriteFailed("the head refused protected access");
    }
    if (HeadController.I2CBlockWrite(EEPROMDevice, image) != IHeadController::kSuccess) {
        return WriteFailed("the USB EEPROM refused the structure");
    }
    // Sized to the structure without the leading address byte, which is not stored data; counting
    // it in would shift the comparison by one.
    std::vector<uint8_t> readBack(structure.size(), 0);
    if (HeadController.I2CBurstRead(EEPROMDevice, readBack) != IHeadController::kSuccess) {
        return WriteFailed("the USB EEPROM could not be read back");
    }
    if (const int32_t checked = CheckReadBack(structure, readBack); checked != kWritten) {
        return checked;
    }
    // Closed explicitly because a failure to close must turn a verified write into an error, which
    // the destructor could not report.
    if (!access.Close()) {
        return WriteFailed("the head's protected access could not be closed");
    }
    return kWritten;
}

// --- Device-80 medium ---

int32_t THeadData::WritePage80(uint8_t page, std::span<const uint8_t> bytes) {
    // The page is chosen by the device address, so the rows carry a single address byte: row 2 of
    // page 4 goes to device 84 at address 32.
    const auto device = static_cast<uint8_t>(EEPROMDevice + page);
    if (!WriteRows(HeadController, device, std::nullopt, 0, bytes, kRowBytes)) {
        return WriteFailed("Write failed at page " + std::to_string(page));
    }
    PageBuffer readBack{};
    if (!ReadPage80Medium(page, readBack)) {
        return WriteFailed("Read-back failed at page " + std::to_string(page));
    }
    // The medium is read into a full page buffer, but only as many bytes as were written are
    // compared.
    return CheckReadBack(bytes, std::span<const uint8_t>(readBack).first(bytes.size()));
}

int32_t THeadData::WriteToEEPROM80() {
    TEEPROMWriteAccess access([this] { return SetWriteEnable(HeadController, 1); },
                              [this] { return SetWriteEnable(HeadController, 0); });
    if (!access.IsOpen()) {
        return WriteFailed("the EEPROM write enable could not be set");
    }
    // Each page is written and verified before the next is encoded. A failure ends the loop at
    // once; pages written before it keep their new content, as nothing is rolled back.
    for (const FixedPage& fixed : kFixedPages) {
        PageBuffer page{};
        EncodeFixedPage(*this, fixed, page);
        if (const int32_t written = WritePage80(fixed.number, page); written != kWritten) {
            return written;
        }
        // The page now equals what the EEPROM holds; the record takes it as a load would.
        DecodeFixedPage(*this, fixed, page);
    }
    if (const int32_t written = WriteSpeedRegisters80(); written != kWritten) {
        return written;
    }
    if (!access.Close()) {
        return WriteFailed("the EEPROM write enable could not be reset");
    }
    return kWritten;
}

int32_t THeadData::WriteSpeedRegisters80() {
    using namespace SpeedRegisterRecords;
    const int32_t speeds = AcqData.number_readout_speeds;
    WarnAboutRecordsBeyondThePage(speeds);
    // Each amplifier has its own page, and so its own device address, starting at kFirstPCIPage.
    for (int32_t amplifier = 0; amplifier < SpeedRegisterAmplifiers(AcqData); ++amplifier) {
        const auto device = static_cast<uint8_t>(EEPROMDevice + kFirstPCIPage + amplifier);
        for (int32_t speed = 0; speed < PCIRecordsOnPage(speeds); ++speed) {
            const std::optional<SpeedRegisterRecord> record =
                BuildSpeedRegisterRecord(AcqData, amplifier, speed);
            // Ends the records of this amplifier only; the outer loop goes on with the next one.
            if (!record) {
                break;
            }
            const auto offset = static_cast<uint8_t>(kPCIRecordBytes * static_cast<size_t>(speed));
            std::array<char, kNameBytes> name{};
            std::copy_n(record->begin(), kNameBytes, name.begin());
            // The name goes out in one transfer and the register values follow one by one. Success
            // of this call is tested against 0, not against kSuccess as for the other calls.
            if (HeadController.I2CWriteString(name, device, offset) != 0) {
                return WriteFailed("Write failed at speed register record " +
                                   std::to_string(speed));
            }
            HeadController.BusyWait(kWriteCycleMs);
            for (std::size_t k = kNameBytes; k < record->size(); ++k) {
                // The register values start right after the name, so k is both the index in the
                // record and the distance from its EEPROM offset.
                const uint32_t result =
                    HeadController.I2CWrite(device, static_cast<uint8_t>(offset + k), (*record)[k]);
                HeadController.BusyWait(kWriteCycleMs);
                if (result != IHeadController::kSuccess) {
                    return WriteFailed("Write failed at speed register record " +
                                       std::to_string(speed));
                }
            }
            SpeedRegisterRecord readBack{};
            // The first byte is read with an explicit offset, which sets where the EEPROM reads
            // from; the burst read has no address argument and carries on with the second byte.
            // The order of the two calls therefore matters.
            const bool read =
                HeadController.I2CRead(device, offset, readBack[0]) == IHeadController::kSuccess &&
                HeadController.I2CBurstRead(device, std::span(readBack).subspan(1)) ==
                    IHeadController::kSuccess;
            if (!read) {
                return WriteFailed("Read-back failed at speed register record " +
                                   std::to_string(speed));
            }
            if (const int32_t checked = CheckReadBack(*record, readBack); checked != kWritten) {
                return checked;
            }
        }
    }
    return kWritten;
}

// --- Device-81 medium ---

int32_t THeadData::WritePage81(uint8_t page, std::span<const uint8_t> bytes) {
    // The page travels as the first address byte: row 2 of page 4 is sent as 4, 32 and then its
    // data.
    if (!WriteRows(HeadController, kEEPROM81, page, 0, bytes, kRowBytes)) {
        return WriteFailed("Write failed at page " + std::to_string(page));
    }
    PageBuffer readBack{};
    if (!ReadPage81Medium(page, readBack, 0)) {
        return WriteFailed("Read-back failed at page " + std::to_string(page));
    }
    // The speed PAG state page is shorter than the buffer, so the comparison stops at the bytes
    // that were written.
    return CheckReadBack(bytes, std::span<const uint8_t>(readBack).first(bytes.size()));
}

int32_t THeadData::WriteToEEPROM81() {
    TEEPROMWriteAccess access([this] { return SetWriteEnable(HeadController, 1); },
                              [this] { return SetWriteEnable(HeadController, 0); });
    if (!access.IsOpen()) {
        return WriteFailed("the EEPROM write enable could not be set");
    }
    // Same pages and order as on the device-80 medium, but the record is left as it is after each
    // write.
    for (const FixedPage& fixed : kFixedPages) {
        PageBuffer page{};
        EncodeFixedPage(*this, fixed, page);
        if (const int32_t written = WritePage81(fixed.number, page); written != kWritten) {
            return written;
        }
    }
    if (Description.EPROMVersion >= kSpeedPAGStateVersion) {
        PageBuffer page{};
        HeadStructureCopiedPages::WriteSpeedPAGStatePage(Description, page);
        // Only the bytes this page defines are sent; the rest of the EEPROM page keeps what it
        // held.
        const auto bytes =
            std::span<const uint8_t>(page).first(HeadStructureCopiedPages::kSpeedPAGStatePageBytes);
        if (const int32_t written = WritePage81(kSpeedPAGStatePage, bytes); written != kWritten) {
            return written;
        }
    }
    // This medium keeps no temperature-control bytes: its CDS page is the block alone.
    PageBuffer cds{};
    EncodeCDSBlock(cds);
    // Written for each structure version, unlike page 8 above, and as a full page with zeros after
    // the block.
    if (const int32_t written = WritePage81(kCDSPage, cds); written != kWritten) {
        return written;
    }
    if (const int32_t written = WriteSpeedRegisters81(); written != kWritten) {
        return written;
    }
    if (!access.Close()) {
        return WriteFailed("the EEPROM write enable could not be reset");
    }
    return kWritten;
}

int32_t THeadData::WriteSpeedRegisters81() {
    using namespace SpeedRegisterRecords;
    const int32_t speeds = AcqData.number_readout_speeds;
    WarnAboutRecordsBeyondThePage(speeds);
    for (int32_t amplifier = 0; amplifier < SpeedRegisterAmplifiers(AcqData); ++amplifier) {
        const auto page = static_cast<uint8_t>(kFirstPCIPage + amplifier);
        for (int32_t speed = 0; speed < PCIRecordsOnPage(speeds); ++speed) {
            const std::optional<SpeedRegisterRecord> record =
                BuildSpeedRegisterRecord(AcqData, amplifier, speed);
            if (!record) {
                break;
            }
            // Byte by byte: a record does not start on a row of the EEPROM's write buffer.
            const std::size_t offset = kPCIRecordBytes * static_cast<std::size_t>(speed);
            // Rows of one byte make each transfer three bytes long: page, address and value. Each
            // is followed by its own write-cycle wait.
            if (!WriteRows(HeadController, kEEPROM81, page, offset, *record, 1)) {
                return WriteFailed("Write failed at speed register record " +
                                   std::to_string(speed));
            }
            // Sending the two address bytes without data stores nothing; it only sets the position
            // from which the burst read then delivers the whole record. No write-cycle wait is
            // needed in between.
            const std::array<uint8_t, 2> address{page, static_cast<uint8_t>(offset)};
            SpeedRegisterRecord readBack{};
            const bool read =
                HeadController.I2CBlockWrite(kEEPROM81, address) == IHeadController::kSuccess &&
                HeadController.I2CBurstRead(kEEPROM81, readBack) == IHeadController::kSuccess;
            if (!read) {
                return WriteFailed("Read-back failed at speed register record " +
                                   std::to_string(speed));
            }
            // Checked record by record, so a mismatch stops the write before the next record is
            // sent.
            if (const int32_t checked = CheckReadBack(*record, readBack); checked != kWritten) {
                return checked;
            }
        }
    }
    return kWritten;
}
