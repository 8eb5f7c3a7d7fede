// The USBQuell section of a head INI file: the USB intensified heads' intensifier identity, MCP
// limits, temperature offset and trip values, gain table and the delay-generator and tube record.
// Keys missing from the section take the section's own defaults, not the record's.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "head/HeadIniSections.h"
#include "head/IntensifierGainTable.h"
#include "settings/HeadProducts.h"

namespace HeadIniSections {
namespace {

constexpr char kSection[] = "USBQuell";
// From this structure version on the section carries the high byte of the temperature offset.
constexpr int32_t kFirstHighByteOffsetVersion = 12;

// An identity text read into a working buffer of `bufferSize` bytes, then copied over the first
// bufferSize bytes of the field (NUL-padded); the field's last byte is not written.
template <std::size_t Size>
void ReadIdentityText(const THeadIniReader& file, const char* key, std::size_t bufferSize,
                      char (&field)[Size]) {
    static_assert(Size >= 2, "an identity text holds a character and its terminator");
    const std::size_t width = std::min(bufferSize, Size - 1);
    const std::string text = file.Value(kSection, key, "", width - 1);
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size());
}

uint8_t Byte(const THeadIniReader& file, const char* key, int32_t defaultValue) {
    return static_cast<uint8_t>(file.Int(kSection, key, defaultValue));
}

uint8_t ByteInText(const THeadIniReader& file, const char* key, const char* defaultText) {
    return static_cast<uint8_t>(file.IntInText(kSection, key, defaultText));
}

uint16_t WordInText(const THeadIniReader& file, const char* key, const char* defaultText) {
    return static_cast<uint16_t>(file.IntInText(kSection, key, defaultText));
}

void ReadDelayGeneratorRecord(const THeadIniReader& file, TUSBQuellDDGSettings& ddg) {
    file.Text(kSection, "GaterVersion", "", ddg.mGaterVersion);
    ddg.mMaxRepRate = static_cast<uint32_t>(file.Int(kSection, "MaxRepRate", 0));
    ddg.mMinGateWidth = static_cast<uint32_t>(file.Int(kSection, "MinGateWidth", 0));
    // One key sets or clears both gate flags.
    const bool enabled = file.Int(kSection, "VudurezuvivEnabled", 0) != 0;
    ddg.SetVudurezuvivEnabled(enabled);
    ddg.SetVudurezuvivEnabled2(enabled);
    ddg.mTubeDiameter = Byte(file, "TubeDiameter", 0);
    ddg.mGateWidth = Byte(file, "GateWidth", 0);
    ddg.mTubeOption = Byte(file, "TubeOption", 0);
    file.Text(kSection, "Tube_Option", "", ddg.mTubeOptionText);
    file.Text(kSection, "Photocathode", "", ddg.mPhotocathode);
    file.Text(kSection, "Phosphor", "", ddg.mPhosphor);
    file.Text(kSection, "TubeSerial", "", ddg.mTubeSerial);
    ddg.mTubeType = static_cast<uint32_t>(file.Int(kSection, "TubeType", 0));
    file.Text(kSection, "DDGSerial", "", ddg.mDDGSerial);
    ddg.mDDGType = static_cast<uint32_t>(file.Int(kSection, "DDGType", 0));
    file.Text(kSection, "DDGVersion", "", ddg.mDDGVersion);
    ddg.mNoOfExternalOutputs = Byte(file, "NoOfExternalOutputs", 0);
    ddg.mGaterPLD = Byte(file, "GaterPLD", 0);
    ddg.mMaxHeatSink = Byte(file, "MaxHeatSink", 75);
    ddg.mHighHeatSink = Byte(file, "HighHeatSink", 15);
    ddg.mHystHeatSink = Byte(file, "HystHeatSink", 1);
    ddg.mMaxFrontEnd = Byte(file, "MaxFrontEnd", 75);
    ddg.mHighFrontEnd = Byte(file, "HighFrontEnd", 15);
    ddg.mHystFrontEnd = Byte(file, "HystFrontEnd", 1);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(ddg.mPAGAmpRst)); ++i) {
        ddg.mPAGAmpRst[i] = Byte(file, IndexedKey("PAGAmpRst[%d]", {i}).c_str(), 1);
    }
}

}  // namespace

void ReadIntensifierSection(const THeadIniReader& file, THeadDescription& d, int32_t productId) {
    if (productId != HeadProducts::kUSBIntensified && productId != HeadProducts::kUSBQuell) {
        return;
    }
    ReadIdentityText(file, "IntensifierTypeNo", 8, d.IntensifierTypeNo);
    ReadIdentityText(file, "IntensifierSerialNo", 7, d.IntensifierSerialNo);
    ReadIdentityText(file, "ANVISPowerSupply", 8, d.ANVISPowerSupply);

    d.LowByteTempOffset = ByteInText(file, "LowByteTempOffset", "0");
    if (d.EPROMVersion >= kFirstHighByteOffsetVersion) {
        d.HighByteTempOffset = ByteInText(file, "HighByteTempOffset", "32");
    }
    d.MinMCPDAC = ByteInText(file, "MinMCPDAC", "0");
    d.MaxMCPDAC = ByteInText(file, "MaxMCPDAC", "255");
    d.MinMCPPot = file.IntInText(kSection, "MinMCPPot", "0");
    d.MaxMCPPot = file.IntInText(kSection, "MaxMCPPot", "1");
    d.TempTripHigh = WordInText(file, "TempTripHigh", "9496");
    d.TempTripLow = WordInText(file, "TempTripLow", "62208");
    d.TempTripHyst = WordInText(file, "TempTripHyst", "768");
    ReadUSBQuellGainTable(d.Gain, d.PhotoElectrons, file.Path());
    ReadDelayGeneratorRecord(file, d.USBQuellDDGSettings);
}

}  // namespace HeadIniSections
