// Single values of the head structure read straight from the head's EEPROM, without a load: the
// address translation for each medium and the values the head controller's set-up asks for.
#include <algorithm>
#include <array>

#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadProducts.h"
#include "util/ByteOrder.h"
#include "util/Clock.h"

namespace {

// Fetches single fields from the EEPROM without touching Description. ReadStructure sends each
// request to the USB or the I2C path; USB turns page and index into one linear address, while I2C
// picks the addressing scheme by EEPROMDevice. The typed getters on top do not look at the read's
// result but rely on ReadStructure zeroing the destination when a read fails. Getters for
// version-dependent fields first read the version byte from page 0, so one call can cause several
// transfers.
constexpr uint8_t kStructureReadRequest = 178;
constexpr uint16_t kUSBStructureStart = 8;  // EEPROM byte of the structure's first byte
constexpr int32_t kVersionIndex = 10;
constexpr uint8_t kDevice80 = 80;
constexpr uint8_t kDevice81 = 81;
constexpr int32_t kDevice80Pages = 8;  // the medium's devices 80 to 87
constexpr uint32_t kAddressSettleMs = 10;

constexpr int32_t kInstrumentVersionIndex = 11;
// LeadingDecimal adds one more character for the terminator, so its text array has ten.
constexpr std::size_t kInstrumentVersionBytes = 9;  // the text of page 0 and the byte after it
constexpr int32_t kOutputsIndex = 64;               // page 1: NoSensorOutputs
constexpr int32_t kTemperatureCircuitIndex = 190;   // camera configuration page
constexpr int32_t kFirstTemperatureCircuitVersion = 33;
constexpr int32_t kFormatWidthIndex = 8;  // page 1: Format
constexpr int32_t kFormatHeightIndex = 12;

// Page of the camera configuration for a product, before GetCameraConfigPage adds its extra page.
struct ConfigPageBase {
    int32_t productId;
    int32_t page;
};

constexpr std::array kConfigPageBases{
    ConfigPageBase{HeadProducts::kBrenta, 12},
    ConfigPageBase{HeadProducts::kTirel, 12},
    ConfigPageBase{HeadProducts::kPemrin, 12},
    ConfigPageBase{HeadProducts::kKolm, 12},
    ConfigPageBase{HeadProducts::kYsolt, 12},
    ConfigPageBase{HeadProducts::kOvida, 12},
    ConfigPageBase{HeadProducts::kYsoltCCD, 12},
    ConfigPageBase{HeadProducts::kKolmXL, 12},
    ConfigPageBase{HeadProducts::kKolmL, 12},
    ConfigPageBase{HeadProducts::kUSBIntensified, 13},
    ConfigPageBase{HeadProducts::kUSBQuell, 13},
    ConfigPageBase{HeadProducts::kVexaUltra, 14},
    ConfigPageBase{HeadProducts::kVexaUltra2, 14},
};

// Leading white space, an optional sign, then decimal digits up to the first other character;
// no digits give 0. The text is at most nine characters, so the value fits.
int32_t LeadingDecimal(const std::array<char, kInstrumentVersionBytes + 1>& text) {
    std::size_t i = 0;
    // The tenth character stays zero, which none of the loops accepts, so they stop inside the
    // array.
    while (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')) {
        ++i;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    int32_t value = 0;
    for (; text[i] >= '0' && text[i] <= '9'; ++i) {
        // Nine digits give at most 999999999, which is below the int32_t limit.
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

bool THeadData::ReadStructure(std::span<uint8_t> destination, int32_t index, int32_t page) {
    const bool read = HeadController.IsUSB() ? ReadUSBStructure(destination, index, page)
                                             : ReadI2CStructure(destination, index, page);
    if (!read) {
        // Clears bytes a broken transfer may have left, so a caller that ignores the result sees 0
        // and not half a value.
        std::fill(destination.begin(), destination.end(), uint8_t{0});
    }
    return read;
}

bool THeadData::ReadUSBStructure(std::span<uint8_t> destination, int32_t index, int32_t page) {
    if (index < 0 || page < 0) {
        return false;
    }
    // Page 0 starts at the same address with either stride, so the extra request for the version
    // is made only for later pages.
    const int64_t stride = page > 0 ? GetPageStride() : 256;
    // Page 1, index 8 is EEPROM byte 8 + 256 + 8 = 272 with the 256-byte stride and 271 with the
    // 255-byte one.
    const int64_t address = kUSBStructureStart + page * stride + index;
    // The request carries a 16-bit address, so the sum is formed in 64 bits and a read that would
    // run past 0xFFFF is refused before the cast could wrap it.
    if (address + static_cast<int64_t>(destination.size()) > 0x10000) {
        return false;
    }
    return HeadController.OrvelVendorRequest(kStructureReadRequest, static_cast<uint16_t>(address),
                                             EEPROMDevice, IHeadController::kDeviceToHost,
                                             destination) == IHeadController::kSuccess;
}

bool THeadData::ReadI2CStructure(std::span<uint8_t> destination, int32_t index, int32_t page) {
    switch (EEPROMDevice) {
        case kDevice80:
            return ReadPage80(destination, index, page);
        case kDevice81:
            return ReadPage81(destination, index, page);
        default:
            return false;
    }
}

bool THeadData::ReadPage80(std::span<uint8_t> destination, int32_t index, int32_t page) {
    // The medium's pages are devices 80 to 87; a read never reaches another device or past the
    // page.
    if (page < 0 || page >= kDevice80Pages || index < 0 ||
        static_cast<std::size_t>(index) + destination.size() > HeadStructureLayout::kPageBytes) {
        return false;
    }
    // Each page is a device of its own: with EEPROMDevice 80, page 1 is device 81.
    const auto device = static_cast<uint8_t>(EEPROMDevice + page);
    std::array<uint8_t, HeadStructureLayout::kPageBytes> buffer{};
    // Reading byte 0 by itself sets the device's address, and the burst carries on from byte 1.
    // The whole page goes to a local buffer, so the destination is written only when both reads
    // succeed.
    if (HeadController.I2CRead(device, 0, buffer[0]) != IHeadController::kSuccess ||
        HeadController.I2CBurstRead(device, std::span(buffer).subspan(1)) !=
            IHeadController::kSuccess) {
        return false;
    }
    std::copy_n(buffer.begin() + index, destination.size(), destination.begin());
    return true;
}

bool THeadData::ReadPage81(std::span<uint8_t> destination, int32_t index, int32_t page) {
    if (page < 0 || page > 0xFF || index < 0 || index > 0xFF) {
        return false;
    }
    // The address is sent as page first, then index, one byte each, hence the limit of 255 on
    // both.
    const std::array<uint8_t, 2> address{static_cast<uint8_t>(page), static_cast<uint8_t>(index)};
    if (HeadController.I2CBlockWrite(EEPROMDevice, address) != IHeadController::kSuccess) {
        return false;
    }
    // The device gets time to take the address before the burst starts from it.
    SleepMilliseconds(kAddressSettleMs);
    return HeadController.I2CBurstRead(EEPROMDevice, destination) == IHeadController::kSuccess;
}

int32_t THeadData::GetPageStride() {
    std::array<uint8_t, 2> buffer{};
    // Asks the controller directly: going through ReadStructure would work for page 0, but the
    // stride must not depend on itself.
    HeadController.OrvelVendorRequest(kStructureReadRequest, kUSBStructureStart + kVersionIndex,
                                      EEPROMDevice, IHeadController::kDeviceToHost,
                                      std::span(buffer).first(1));
    // The byte is taken as signed: version 14 gives 255, version 15 gives 256, and a stored 200
    // counts as -56 and gives 255.
    return static_cast<int8_t>(buffer[0]) > 14 ? 256 : 255;
}

int32_t THeadData::ReadStructureByte(int32_t index, int32_t page) {
    std::array<uint8_t, 1> value{};
    ReadStructure(value, index, page);
    // Sign-extended, so a stored 200 is returned as -56; a failed read gives 0.
    return static_cast<int8_t>(value[0]);
}

// Takes the page before the index, the reverse of ReadStructure and ReadStructureByte; both are
// int32_t, so swapped arguments would still compile.
int32_t THeadData::ReadStructureInt(int32_t page, int32_t index) {
    std::array<uint8_t, 4> value{};
    ReadStructure(value, index, page);
    return static_cast<int32_t>(OrvelUtility::LoadLittleEndian32(value.data()));
}

int32_t THeadData::GetInstrumentVersionNumber() {
    std::array<uint8_t, kInstrumentVersionBytes> bytes{};
    ReadStructure(bytes, kInstrumentVersionIndex, 0);
    std::array<char, kInstrumentVersionBytes + 1> text{};
    std::copy(bytes.begin(), bytes.end(), text.begin());
    return LeadingDecimal(text);
}

int32_t THeadData::GetCameraConfigPage() {
    const int32_t outputs = ReadStructureByte(kOutputsIndex, 1);
    const int32_t version = ReadStructureByte(kVersionIndex, 0);
    // The extra page applies once, even if both conditions hold: a base of 14 with two outputs
    // gives 15, and a base of 12 with one output at version 40 stays 12.
    const int32_t extra = (outputs > 1 || version >= 41) ? 1 : 0;
    for (const ConfigPageBase& base : kConfigPageBases) {
        if (base.productId == ProductID) {
            return base.page + extra;
        }
    }
    // A product outside the table gets page 12 without the extra page.
    return 12;
}

uint16_t THeadData::GetTemperatureCircuitVersion() {
    // Older structures do not carry the field, so 0 is returned without working out the
    // configuration page; a version byte that cannot be read is 0 and ends here too.
    if (ReadStructureByte(kVersionIndex, 0) < kFirstTemperatureCircuitVersion) {
        return 0;
    }
    std::array<uint8_t, 2> value{};
    ReadStructure(value, kTemperatureCircuitIndex, GetCameraConfigPage());
    return OrvelUtility::LoadLittleEndian16(value.data());
}

int32_t THeadData::GetFormatWidth() {
    return ReadStructureInt(1, kFormatWidthIndex);
}

int32_t THeadData::GetFormatHeight() {
    return ReadStructureInt(1, kFormatHeightIndex);
}
