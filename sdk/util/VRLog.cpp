// Request names, filter and line format of the USB vendor-request log.
#include "util/VRLog.h"

#include <algorithm>
#include <array>

#include "util/ProfileReader.h"

namespace {

constexpr TTextLogFile::SwitchKeys kSwitchKeys = {"LogVR", "HexVR", 1, "EditableVRLog"};
constexpr const char* kSection = "System";
constexpr const char* kRequestListKey = "VRLogRequests";
constexpr std::size_t kRequestListLength = 255;
constexpr int kDirectionIn = 1;

struct RequestName {
    uint8_t code;
    std::string_view name;
};

// "USB_OR_PCI" has no colon; the code follows every name directly.
constexpr std::array<RequestName, 24> kRequestNames = {{
    {0x40, "VR_DOWNLD:"},   {0xA0, "FW_UP/DNLD:"}, {0xB0, "RW_FPGA:"},     {0xB1, "RW_I2C:"},
    {0xB2, "RW_EEPROM:"},   {0xB3, "RW_FULL_E:"},  {0xB4, "START_ACQ:"},   {0xB7, "GET_REV:"},
    {0xB8, "GET_REGS:"},    {0xB9, "ENBW_CNT:"},   {0xBB, "STPBW_CNT:"},   {0xBC, "AUTO_EM:"},
    {0xBD, "QUELL_STAT:"},  {0xC0, "VR_UPLOAD:"},  {0xC1, "EEP_WRON:"},    {0xC2, "EEP_WROFF:"},
    {0xC3, "EN_IRQ:"},      {0xC4, "USR_CMD:"},    {0xC5, "USB_OR_PCI"},   {0xC6, "DECODE_CMD:"},
    {0xCC, "POLL_ON_OFF:"}, {0xD0, "EXT_RDMI2C:"}, {0xD1, "EXT_BRSTI2C:"}, {0xEE, "RENUM:"},
}};

}  // namespace

// Scans the table from its start and gives the first entry with this code, so the entries need no
// particular order. The view points at a string literal and stays valid for the whole run.
std::string_view VendorRequestName(uint8_t requestCode) {
    const auto* const found =
        std::find_if(kRequestNames.begin(), kRequestNames.end(),
                     [requestCode](const RequestName& entry) { return entry.code == requestCode; });
    return found != kRequestNames.end() ? found->name : std::string_view{};
}

TVRLog::TVRLog(const char* iniPath, int cameraIndex) {
    using OrvelPlatform::ProfileReader::ReadInt;
    ReadSwitches(iniPath, kSwitchKeys);
    mFilterMode = ReadInt(kSection, "VRLogFilterMode", 0, iniPath);
    // Any nonzero setting is stored as 1.
    mIncludeData = ReadInt(kSection, "VRLogIncludeData", 1, iniPath) != 0 ? 1 : 0;
    SetFileName("VRLog%d.txt", cameraIndex);
    // The switches and the file name must be in place before this point: the first decide whether
    // a file is opened, the second which one. Camera 2 gets "VRLog2.txt".
    if (IsEnabled()) {
        Open();
    }
    mRequests = ReadNumberList(iniPath, kRequestListKey, kRequestListLength, 16);
}

int TVRLog::LogVendorRequest(int cameraIndex, int requestCode, int value, int index, int length,
                             int direction, const uint8_t* data, int result) {
    // The filter and the name lookup use only the low byte, while the number written further down
    // is the full `requestCode`: 0x1B4 is filtered and named as 0xB4.
    const auto code = static_cast<uint8_t>(requestCode & 0xFF);
    if (!IsEnabled() || !IsRequestLogged(code)) {
        return kDone;
    }
    Line line(*this);
    std::ostream& stream = line.Stream();
    stream << ": VR(";
    WriteDecimal(stream, cameraIndex, 0);
    stream << "):" << (direction == kDirectionIn ? " IN" : "OUT") << ": {";
    WriteRequestName(stream, code);
    WriteNumber(stream, requestCode, 2);
    stream << ", ";
    WriteNumber(stream, value, 4);
    stream << ", ";
    WriteNumber(stream, index, 4);
    stream << ", ";
    WriteDecimal(stream, length, 4);
    stream << "}: Ret=";
    // The cast makes a negative result a large unsigned number: -1 becomes 4294967295 before it is
    // passed on.
    WriteDecimal(stream, static_cast<uint32_t>(result), 0);
    // The length test also keeps a negative length from turning into a huge byte count in the cast
    // below.
    if (length > 0 && mIncludeData != 0) {
        stream << "\n\t";
        WriteBytes(stream, static_cast<uint32_t>(length), data, /*wrap=*/true);
    }
    return kDone;
}

// With the list B1, B8, mode 0 lets 0xB1 through and drops 0xB4; mode 1 does the reverse. The list
// holds wider integers than a request code, so an entry outside 0 to 255 never matches.
bool TVRLog::IsRequestLogged(uint8_t requestCode) const {
    if (mRequests.empty()) {
        return true;
    }
    const bool listed =
        std::find(mRequests.begin(), mRequests.end(), requestCode) != mRequests.end();
    return mFilterMode == 0 ? listed : !listed;
}

int TVRLog::WriteRequestName(std::ostream& stream, uint8_t requestCode) const {
    stream << VendorRequestName(requestCode);
    return kDone;
}
