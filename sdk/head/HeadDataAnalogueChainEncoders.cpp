// The encoders of the sensor's analogue chain pages: sensor voltages, the CDS page with its
// temperature-control bytes, and the count-conversion sensitivity table; mirrors of their
// decoders, under the same front-end test and product conditions.
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "settings/HeadStructureWriter.h"
#include "settings/SensitivityTable.h"
#include "settings/VoltageAdjustValues.h"
#include "util/Log.h"

int32_t THeadData::EncodeSensorVoltageBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kSensorVoltageBlockBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    block.WriteTable(d.BrentaVoltages, 0);
    block.WriteTable(d.BrentaCDSSamples, 100);
    block.WriteTable(d.BrentaCDSSamples16, 108);
    // Written only where the decoder of this head would take them.
    if (d.EPROMVersion >= 15 && FrontEndTakesReferenceOffsets()) {
        block.WriteTable(d.BrentaReferenceOffset, 104);
    }
    if (d.EPROMVersion >= 22) {
        if (const IVoltageAdjustValues* voltages = VoltageAdjustValuesOf(d.VoltageAdjust.get())) {
            block.Write<uint8_t>(139, voltages->GetVoltage(0));
            block.Write<uint8_t>(140, voltages->GetVoltage(1));
            block.Write<uint8_t>(141, voltages->GetEnable());
        }
    }
    return 0;
}

int32_t THeadData::EncodeCDSBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;
    block.WriteTable(d.CDSSamples, 0);
    block.WriteTable(d.DigitalPAGDivider, 8);
    block.WriteTable(d.DigitalPAGOffset, 40);
    block.Write<int16_t>(56, d.MinTemp);
    block.Write<int16_t>(58, d.MaxTemp);
    if (version >= 18) {
        block.WriteText<16>(d.STALot, 60);
        block.WriteText<16>(d.STAWafer, 76);
        block.WriteText<16>(d.STAPosition, 92);
    }
    if (version >= 25) {
        block.WriteTable(d.DigitalBinPAGOffset, 124);
    }
    if (version >= 28 && !HeadProducts::IsVexaUltra(ProductID)) {
        // As the decoder reads it: a larger table runs on over the first bytes of the page after
        // this one, which that page's own encoder, coming later in the image, writes over where
        // its fields lie.
        EncodeSensitivityBlock(page.subspan(HeadStructureLayout::kCDSSensitivityOffset));
    }
    if (version >= 40) {
        block.WriteTable(d.AvailableSpeed, 108);
    }
    return 0;
}

int32_t THeadData::EncodeTemperatureControlBytes(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kTemperatureControlBytesEnd)) {
        return kBlockRefused;
    }
    if (Description.EPROMVersion < 21) {
        return 0;
    }
    const TTemperatureRateControl& control = Description.TemperatureRateControl;
    block.Write<uint8_t>(142, control.TempRateControlEnable ? 1 : 0);
    block.Write<uint8_t>(143, static_cast<uint8_t>(control.TemperatureRate));
    block.Write<uint8_t>(144, static_cast<uint8_t>(control.TemperatureShutdown));
    block.Write<uint8_t>(145, static_cast<uint8_t>(control.TemperatureCheckInterval));
    return 0;
}

int32_t THeadData::EncodeSensitivityBlock(std::span<uint8_t> block) {
    const ISensitivityTable* table = SensitivityTableOf(AcqData.GetCountConvert());
    if (table == nullptr) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
            record << "No count conversion to give the head's sensitivities";
        }
        return 0;
    }
    WriteSensitivitiesToEEPROM(*table, block);
    return 0;
}
