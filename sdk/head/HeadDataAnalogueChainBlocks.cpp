// The head structure pages of the sensor's analogue chain: sensor voltages, the CDS page with
// its temperature-control bytes, and the count-conversion sensitivity table.
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "settings/HeadStructureReader.h"
#include "settings/SensitivityTable.h"
#include "settings/VoltageAdjustValues.h"
#include "util/Log.h"

namespace {

constexpr uint8_t kReferenceOffsetFrontEnd = 20;

}  // namespace

bool THeadData::FrontEndTakesReferenceOffsets() {
    uint8_t register0 = 0;
    uint8_t register255 = 0;
    // Without the registers there is nothing to go on: a failed read fails the test.
    if (HeadController.ReadFrontEndRegisters(register0, register255) != IHeadController::kSuccess) {
        return false;
    }
    return (register0 == kReferenceOffsetFrontEnd && register255 >= 1) ||
           register0 > kReferenceOffsetFrontEnd;
}

int32_t THeadData::DecodeSensorVoltageBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kSensorVoltageBlockBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    block.ReadTable(d.BrentaVoltages, 0);
    block.ReadTable(d.BrentaCDSSamples, 100);
    block.ReadTable(d.BrentaCDSSamples16, 108);
    if (d.EPROMVersion >= 15 && FrontEndTakesReferenceOffsets()) {
        block.ReadTable(d.BrentaReferenceOffset, 104);
    }
    if (d.EPROMVersion >= 22) {
        if (IVoltageAdjustValues* voltages = VoltageAdjustValuesOf(d.VoltageAdjust.get())) {
            voltages->SetVoltage(0, block.Read<uint8_t>(139));
            voltages->SetVoltage(1, block.Read<uint8_t>(140));
            voltages->SetEnable(block.Read<uint8_t>(141));
        }
    }
    return 0;
}

int32_t THeadData::DecodeCDSBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;
    block.ReadTable(d.CDSSamples, 0);
    block.ReadTable(d.DigitalPAGDivider, 8);
    block.ReadTable(d.DigitalPAGOffset, 40);
    d.MinTemp = block.Read<int16_t>(56);
    d.MaxTemp = block.Read<int16_t>(58);
    if (version >= 18) {
        block.ReadText<16>(d.STALot, 60);
        block.ReadText<16>(d.STAWafer, 76);
        block.ReadText<16>(d.STAPosition, 92);
    }
    if (version >= 25) {
        block.ReadTable(d.DigitalBinPAGOffset, 124);
    }
    if (version >= 28 && !HeadProducts::IsVexaUltra(ProductID)) {
        // A table larger than the 110 bytes left on the page (the 192 bytes of a Kolm-L head)
        // runs on into the page that follows in the image; a medium that reads this page alone
        // (device 81) gives the entries that lie wholly inside it.
        DecodeSensitivityBlock(page.subspan(HeadStructureLayout::kCDSSensitivityOffset));
    }
    if (version >= 40) {
        block.ReadTable(d.AvailableSpeed, 108);
    }
    return 0;
}

int32_t THeadData::DecodeTemperatureControlBytes(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kTemperatureControlBytesEnd)) {
        return kBlockRefused;
    }
    if (Description.EPROMVersion < 21) {
        return 0;
    }
    TTemperatureRateControl& control = Description.TemperatureRateControl;
    control.TempRateControlEnable = (block.Read<uint8_t>(142) & 0x01) != 0;
    control.TemperatureRate = block.Read<uint8_t>(143);
    control.TemperatureShutdown = block.Read<int8_t>(144);
    control.TemperatureCheckInterval = block.Read<uint8_t>(145);
    return 0;
}

int32_t THeadData::DecodeSensitivityBlock(std::span<const uint8_t> block) {
    ISensitivityTable* table = SensitivityTableOf(AcqData.GetCountConvert());
    if (table == nullptr) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
            record << "No count conversion to take the head's sensitivities";
        }
        return 0;
    }
    ReadSensitivitiesFromEEPROM(*table, block);
    return 0;
}
