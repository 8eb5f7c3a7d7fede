// The simulated head's structure image: its record built from the description and encoded page
// by page for the medium, the PCI media's speed-register records included.
#include "sim/head/HeadStructureImageBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "head/HeadStructureCopiedPages.h"
#include "head/HeadStructureLayout.h"
#include "head/SpeedRegisterRecords.h"
#include "settings/HeadProducts.h"
#include "sim/head/HeadStructureFields.h"
#include "util/SafeString.h"

namespace OrvelSim {
namespace {

constexpr char kMaker[] = "Orvel";
constexpr int32_t kDevice80Pages = 8;
constexpr int32_t kDevice81Pages = 10;
constexpr int32_t kFirstGainTablePage = 4;
constexpr int32_t kHROffsetPage = 7;
constexpr int32_t kSpeedPAGStatePage = 8;
constexpr int32_t kCDSPage = 9;
constexpr int32_t kFirstSpeedPAGStateVersion = 14;
constexpr uint16_t kEquationTemperatureCircuit = 1;

}  // namespace

HeadStructureImageBuilder::HeadStructureImageBuilder(const CameraDescription& camera)
    : mMedium(camera.eepromMedium),
      mElectronsPerCount(camera.sensor.electronsPerCount),
      mController(camera) {
    auto sensitivities = std::make_unique<SimulatedSensitivityTable>(camera.productId);
    mSensitivities = sensitivities.get();
    mSettings.SetCountConvert(std::move(sensitivities));
    // No speed-register records unless the description gives them.
    mSettings.number_readout_speeds = 0;
    mSettings.mNumAmplifiers = 1;
    mRecord = std::make_unique<THeadData>(mController, mSettings);

    THeadDescription& d = mRecord->Description;
    SafeStrCpy(d.Manufacturer, kMaker);
    d.EPROMVersion = camera.structureVersion;
    d.nSerialNumber = static_cast<int32_t>(camera.serialNumber);
    // The host takes the serial number from the leading digits of the version text; a
    // description's own InstrumentVersionInfo replaces this.
    const std::string serial = std::to_string(camera.serialNumber);
    if (serial.size() < sizeof(d.InstrumentVersionInfo)) {
        SafeStrCpy(d.InstrumentVersionInfo, serial.c_str());
    }
    d.Format[0] = static_cast<int32_t>(camera.sensor.width);
    d.Format[1] = static_cast<int32_t>(camera.sensor.height);
    d.GainDAC = static_cast<uint8_t>(camera.emDac.gainDacBits);
    if (!camera.masterFile.empty() && camera.masterFile.size() < sizeof(d.HellMaster)) {
        SafeStrCpy(d.HellMaster, camera.masterFile.c_str());
    }
    DeclareTemperatureEquations(camera.temperature, d);
}

// The 16-bit and equation paths convert by the head data's equations, so the record declares the
// conversions the head's converters use; the equation path's heads also say so by their
// temperature circuit version.
void HeadStructureImageBuilder::DeclareTemperatureEquations(
    const TemperatureParameters& temperature, THeadDescription& d) {
    if (temperature.path != TemperaturePath::Adc16Bit &&
        temperature.path != TemperaturePath::Equation) {
        return;
    }
    const TemperatureCodec& reading = temperature.codec;
    const TemperatureCodec& setPoint = temperature.setPointCodec.value_or(reading);
    d.TempDACGetM = static_cast<float>(reading.slope);
    d.TempDACGetC = static_cast<float>(reading.offset);
    d.TempDACSetM = static_cast<float>(setPoint.slope);
    d.TempDACSetC = static_cast<float>(setPoint.offset);
    if (temperature.path == TemperaturePath::Equation) {
        d.TemperatureCircuitVersion = kEquationTemperatureCircuit;
    }
}

void HeadStructureImageBuilder::Apply(const HeadStructureEntry& entry) {
    constexpr std::string_view kSensitivities = "sensitivities";
    mSensitivitiesGiven =
        mSensitivitiesGiven ||
        std::equal(entry.key.begin(), entry.key.end(), kSensitivities.begin(), kSensitivities.end(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    const THeadDescription& d = mRecord->Description;
    HeadStructureTarget target{
        mRecord->Description, mSettings, *mSensitivities,
        SpeedRegisterRecords::RegisterLimit(mRecord->GetProductID(), d.EPROMVersion)};
    ApplyHeadStructureEntry(entry, target);
}

// Without a Sensitivities entry every speed row gives both amplifiers the camera's
// ElectronsPerCount at the highest pre-amp gain, and at a lower gain that figure times the ratio
// of the highest gain's factor (PreAmpMult) to its own, as an amplifier of that much less gain
// converts. A head whose select bytes carry per-speed gain codes converts at ElectronsPerCount
// whatever the code (SimulatedHead::PreAmpGainIndex), and so does a head whose gains are its
// channels' digital dividers, which its readout chain does not apply: each of their entries is
// that figure.
void HeadStructureImageBuilder::DeriveSensitivities() {
    if (mSensitivitiesGiven) {
        return;
    }
    const int32_t product = mRecord->GetProductID();
    const bool gainsOutsideTheChain = HeadProducts::HasPerSpeedPreAmpGains(product) ||
                                      HeadProducts::HasPerChannelPreAmpGains(product, 0);
    const float* const factors = mRecord->Description.PreAmpMult;
    const float highest = *std::max_element(factors, factors + THeadDescription::kPreAmpGains);
    const TSensitivityShape shape = mSensitivities->GetSensitivityShape();
    for (int32_t gain = 0; gain < shape.gains && gain < THeadDescription::kPreAmpGains; ++gain) {
        const double value = factors[gain] > 0.0f && !gainsOutsideTheChain
                                 ? mElectronsPerCount * highest / factors[gain]
                                 : mElectronsPerCount;
        for (int32_t row = 0; row < shape.rows; ++row) {
            for (int32_t amplifier = 0; amplifier < shape.states; ++amplifier) {
                mSensitivities->SetSensitivity(static_cast<float>(value), row, gain, amplifier);
            }
        }
    }
}

std::vector<uint8_t> HeadStructureImageBuilder::Build() {
    DeriveSensitivities();
    switch (mMedium) {
        case EepromMedium::Device80Pages:
            return BuildPCIPages(kDevice80Pages);
        case EepromMedium::Device81Wide:
            return BuildPCIPages(kDevice81Pages);
        case EepromMedium::Usb81:
        case EepromMedium::Usb82:
            break;
        case EepromMedium::IntensifierPages:
            return {};  // the intensifier record stands where the structure would
    }
    return mRecord->EncodeUSBStructureImage();
}

// The PCI media always carry the standard forms of the gain and HR offset pages.
std::vector<uint8_t> HeadStructureImageBuilder::BuildPCIPages(int32_t pages) {
    constexpr std::size_t kPage = HeadStructureLayout::kPageBytes;
    std::vector<uint8_t> image(static_cast<std::size_t>(pages) * kPage, 0);
    const auto page = [&](int32_t number) {
        return std::span<uint8_t>(image).subspan(static_cast<std::size_t>(number) * kPage, kPage);
    };
    THeadData& record = *mRecord;
    record.EncodeIdentityBlock(page(0));
    record.EncodeDescriptionBlock(page(1));
    for (int32_t amplifier = 0; amplifier < SpeedRegisterRecords::kMaxAmplifiers; ++amplifier) {
        EncodePCISpeedRegisterPage(amplifier,
                                   page(SpeedRegisterRecords::kFirstPCIPage + amplifier));
    }
    for (int32_t gain = 0; gain < THeadDescription::kPreAmpGains; ++gain) {
        record.EncodeGainTableBlock(page(kFirstGainTablePage + gain), gain, -1);
    }
    record.EncodeHROffsetBlock(page(kHROffsetPage), -1);
    if (pages > kCDSPage) {
        if (record.Description.EPROMVersion >= kFirstSpeedPAGStateVersion) {
            HeadStructureCopiedPages::WriteSpeedPAGStatePage(record.Description,
                                                             page(kSpeedPAGStatePage));
        }
        record.EncodeCDSBlock(page(kCDSPage));
    }
    return image;
}

// Record i of the amplifier at byte 50 × i: its name (seven characters, NUL-padded), then the
// 43 register bytes of its row; a page holds five.
void HeadStructureImageBuilder::EncodePCISpeedRegisterPage(int32_t amplifier,
                                                           std::span<uint8_t> page) {
    using namespace SpeedRegisterRecords;
    if (amplifier >= mSettings.mNumAmplifiers) {
        return;
    }
    const int32_t speeds = mSettings.number_readout_speeds;
    for (int32_t i = 0; i < PCIRecordsOnPage(speeds); ++i) {
        const auto row = RowOffset(amplifier, i, speeds, static_cast<int32_t>(kPCIRegisterBytes));
        const auto name = NameEntry(amplifier, i, speeds);
        if (!row || !name) {
            return;
        }
        const std::span<uint8_t> record =
            page.subspan(kPCIRecordBytes * static_cast<std::size_t>(i), kPCIRecordBytes);
        const char* text = mSettings.SpeedRegisterNames[*name];
        std::fill(record.begin(), record.begin() + kNameBytes, uint8_t{0});
        std::memcpy(record.data(), text, ::strnlen(text, kNameBytes));
        std::copy_n(mSettings.SpeedRegisterTable + *row, kPCIRegisterBytes,
                    record.begin() + kNameBytes);
    }
}

BuiltHeadStructure HeadStructureImageBuilder::BuildFrom(const CameraDescription& camera) {
    constexpr double kNanosecondsPerMicrosecond = 1000.0;
    HeadStructureImageBuilder builder(camera);
    for (const HeadStructureEntry& entry : camera.structure) {
        builder.Apply(entry);
    }
    BuiltHeadStructure built;
    built.image = builder.Build();
    built.sensitivities = std::make_unique<SimulatedSensitivityTable>(
        camera.productId, builder.Sensitivities().Values());
    const float crystalSpeed = builder.Record().Description.CrystalSpeed;
    if (crystalSpeed > 0.0f) {
        built.patternClockMicroseconds = crystalSpeed / kNanosecondsPerMicrosecond;
    }
    return built;
}

}  // namespace OrvelSim
