// The information items of a camera: the item table (id, field of the head description, width),
// the three windows onto byte tables, the items with their own rules, and the bounded copies in
// both directions.
#include "api/CameraInformation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "settings/AcqData.h"

namespace {

using D = THeadDescription;
using FieldOf = std::span<uint8_t> (*)(D&);

// A view onto the object itself, not a copy: writing through the span changes the field, and the
// span is good only while the object lives.
template <class T>
std::span<uint8_t> Bytes(T& object) {
    return {reinterpret_cast<uint8_t*>(&object), sizeof object};
}

// One item of the list: raw bytes of its field, or `rows` texts of `width` characters, each in a
// field row of `capacity` bytes that always keeps room for the terminator.
struct TListedItem {
    // FindListedItem returns the first entry with a matching id, so a second entry under the same
    // id would never be reached.
    uint32_t id;
    // A function rather than an address, so that one constant table serves whichever head
    // description it is applied to.
    FieldOf field;
    std::size_t textWidth = 0;  // 0: raw bytes of the whole field
    std::size_t rows = 1;
};

// The width of such an item is the size of its field, so changing the field's type in the
// description also changes the buffer size that GetItemSize reports to callers.
constexpr TListedItem Raw(uint32_t id, FieldOf field) {
    return {id, field};
}
// The width is what callers exchange and is independent of the field's size. It must not exceed
// the field, because CopyOut reads that many bytes from it.
constexpr TListedItem Text(uint32_t id, std::size_t width, FieldOf field) {
    return {id, field, width};
}

// clang-format off
constexpr std::array kListedItems{
    Text(1, 11, [](D& d) { return Bytes(d.Manufacturer); }),
    Raw(2, [](D& d) { return Bytes(d.EPROMVersion); }),
    Text(3, 9, [](D& d) { return Bytes(d.InstrumentVersionInfo); }),
    Text(4, 11, [](D& d) { return Bytes(d.DateManufacture); }),
    Text(5, 11, [](D& d) { return Bytes(d.LastModified); }),
    Text(6, 5, [](D& d) { return Bytes(d.Operator); }),
    Text(7, 6, [](D& d) { return Bytes(d.HeadModelPrefix); }),
    Text(8, 6, [](D& d) { return Bytes(d.HeadModelNumber); }),
    Text(9, 6, [](D& d) { return Bytes(d.HeadModelSuffix); }),
    Text(10, 4, [](D& d) { return Bytes(d.Grade); }),
    Text(11, 11, [](D& d) { return Bytes(d.SpecialFeatures); }),
    Text(12, 16, [](D& d) { return Bytes(d.CCDSerialNumber); }),
    Text(13, 6, [](D& d) { return Bytes(d.Headboard); }),
    Raw(14, [](D& d) { return Bytes(d.DDGAddress); }),
    Text(15, 11, [](D& d) { return Bytes(d.RMA); }),
    Raw(16, [](D& d) { return Bytes(d.Cooling); }),
    Raw(17, [](D& d) { return Bytes(d.EngineVersion); }),
    Raw(18, [](D& d) { return Bytes(d.EngineRevision); }),
    Raw(19, [](D& d) { return Bytes(d.HeadType); }),
    Raw(20, [](D& d) { return Bytes(d.InternalShutter); }),
    Raw(21, [](D& d) { return Bytes(d.Pixel); }),
    Raw(22, [](D& d) { return Bytes(d.SpeedPar); }),
    Raw(23, [](D& d) { return Bytes(d.EMFitTemp); }),
    Raw(24, [](D& d) { return Bytes(d.Format); }),
    Raw(25, [](D& d) { return Bytes(d.NoDarkColumnsLeft); }),
    Raw(26, [](D& d) { return Bytes(d.NoDarkColumnsRight); }),
    Raw(27, [](D& d) { return Bytes(d.NoDarkRowsTop); }),
    Raw(28, [](D& d) { return Bytes(d.NoDarkRowsBottom); }),
    Raw(29, [](D& d) { return Bytes(d.NoOverScanLeft); }),
    Raw(30, [](D& d) { return Bytes(d.NoOverScanRight); }),
    Raw(31, [](D& d) { return Bytes(d.FTStorageRows); }),
    Raw(32, [](D& d) { return Bytes(d.EMCCDRegisterSize); }),
    Raw(33, [](D& d) { return Bytes(d.BaselineCorrection); }),
    Raw(34, [](D& d) { return Bytes(d.DataVSSpeed2); }),
    Raw(35, [](D& d) { return Bytes(d.NormalVSSpeed); }),
    Raw(36, [](D& d) { return Bytes(d.DataVSSpeed); }),
    Raw(37, [](D& d) { return Bytes(d.EdgeChange); }),
    Raw(38, [](D& d) { return Bytes(d.CrystalSpeed); }),
    Raw(39, [](D& d) { return Bytes(d.TemperatureOffset); }),
    Raw(40, [](D& d) { return Bytes(d.NoSensorOutputs); }),
    Raw(41, [](D& d) { return Bytes(d.MaxLSSpeed); }),
    Raw(42, [](D& d) { return Bytes(d.MaxHRSpeed); }),
    Raw(43, [](D& d) { return Bytes(d.MaxHSSpeed); }),
    Text(44, 2, [](D& d) { return Bytes(d.ADChannelType[0]); }),
    Text(45, 2, [](D& d) { return Bytes(d.ADChannelType[1]); }),
    Text(46, 2, [](D& d) { return Bytes(d.ADChannelType[2]); }),
    Text(47, 2, [](D& d) { return Bytes(d.ADChannelType[3]); }),
    Raw(48, [](D& d) { return Bytes(d.ADPipeLine); }),
    Raw(49, [](D& d) { return Bytes(d.ADFilter); }),
    Raw(50, [](D& d) { return Bytes(d.ChNormal); }),
    Raw(51, [](D& d) { return Bytes(d.ChMin); }),
    Raw(52, [](D& d) { return Bytes(d.ChMax); }),
    Raw(53, [](D& d) { return Bytes(d.ChRange); }),
    Raw(54, [](D& d) { return Bytes(d.ChHROffset); }),
    Raw(55, [](D& d) { return Bytes(d.ChHRRange); }),
    Raw(56, [](D& d) { return Bytes(d.Baseline); }),
    Raw(57, [](D& d) { return Bytes(d.BaselineClampLevel); }),
    Raw(58, [](D& d) { return Bytes(d.MinSoftwareVersion); }),
    Raw(59, [](D& d) { return Bytes(d.AssemblyRevision); }),
    Raw(60, [](D& d) { return Bytes(d.MapRevision); }),
    Raw(61, [](D& d) { return Bytes(d.amp_rst_v); }),
    Raw(62, [](D& d) { return Bytes(d.cds_bias_v); }),
    Raw(63, [](D& d) { return Bytes(d.r2hv_dr_v); }),
    Raw(64, [](D& d) { return Bytes(d.TempCal); }),
    Raw(65, [](D& d) { return Bytes(d.BaselineTempCalibration); }),
    Raw(66, [](D& d) { return Bytes(d.MaxGain); }),
    Raw(67, [](D& d) { return Bytes(d.GainDAC); }),
    Raw(68, [](D& d) { return Bytes(d.ext_cds_cap); }),
    Raw(69, [](D& d) { return Bytes(d.byModelTypeMajor); }),
    Raw(70, [](D& d) { return Bytes(d.byModelTypeMinor); }),
    Raw(71, [](D& d) { return Bytes(d.byModelTypeRevision); }),
    Text(72, 30, [](D& d) { return Bytes(d.szCameraFriendlyName); }),
    Raw(73, [](D& d) { return Bytes(d.nSerialNumber); }),
    Raw(74, [](D& d) { return Bytes(d.nSpareWord); }),
    Raw(75, [](D& d) { return Bytes(d.ChHRSensitivity); }),
    Raw(76, [](D& d) { return Bytes(d.ChLSSensitivity); }),
    Raw(77, [](D& d) { return Bytes(d.PreAmpMult); }),
    TListedItem{78, [](D& d) { return Bytes(d.PatternPrefix); }, 7, 4},
    Text(79, 29, [](D& d) { return Bytes(d.HellMaster); }),
    Raw(81, [](D& d) { return Bytes(d.OffsetRangeAdjust); }),
    Raw(82, [](D& d) { return Bytes(d.CompensationRiseDelay); }),
    Raw(83, [](D& d) { return Bytes(d.CompensationRiseWidth); }),
    Raw(84, [](D& d) { return Bytes(d.CompensationFallDelay); }),
    Raw(85, [](D& d) { return Bytes(d.CompensationFallWidth); }),
    Raw(86, [](D& d) { return Bytes(d.BrentaHCGLow); }),
    Raw(87, [](D& d) { return Bytes(d.BrentaHCGHigh); }),
    Raw(88, [](D& d) { return Bytes(d.BrentaRegisterBits); }),
    Raw(89, [](D& d) { return Bytes(d.BrentaReferenceOffset); }),
    Raw(90, [](D& d) { return Bytes(d.BrentaVoltages); }),
    Raw(91, [](D& d) { return Bytes(d.BrentaCDSSamples); }),
    Text(92, 9, [](D& d) { return Bytes(d.IntensifierTypeNo); }),
    Text(93, 8, [](D& d) { return Bytes(d.IntensifierSerialNo); }),
    Text(94, 9, [](D& d) { return Bytes(d.ANVISPowerSupply); }),
    Raw(95, [](D& d) { return Bytes(d.LowByteTempOffset); }),
    Raw(96, [](D& d) { return Bytes(d.HighByteTempOffset); }),
    Raw(97, [](D& d) { return Bytes(d.MinMCPDAC); }),
    Raw(98, [](D& d) { return Bytes(d.MaxMCPDAC); }),
    Raw(99, [](D& d) { return Bytes(d.MinMCPPot); }),
    Raw(100, [](D& d) { return Bytes(d.MaxMCPPot); }),
    Raw(101, [](D& d) { return Bytes(d.Gain); }),
    Raw(102, [](D& d) { return Bytes(d.PhotoElectrons); }),
    Raw(103, [](D& d) { return Bytes(d.DeltaX); }),
    Raw(104, [](D& d) { return Bytes(d.DeltaY); }),
    Raw(105, [](D& d) { return Bytes(d.Options); }),
    Raw(106, [](D& d) { return Bytes(d.AutoEMGainLevel); }),
    Raw(107, [](D& d) { return Bytes(d.AutoEMGainWindow); }),
    Raw(108, [](D& d) { return Bytes(d.AutoEMGainControl); }),
    Raw(109, [](D& d) { return Bytes(d.SpeedPAGState); }),
    Raw(540, [](D& d) { return Bytes(d.TempTripHigh); }),
    Raw(541, [](D& d) { return Bytes(d.TempTripHyst); }),
    Raw(543, [](D& d) { return Bytes(d.CDSSamples); }),
    Raw(544, [](D& d) { return Bytes(d.DigitalPAGDivider); }),
    Raw(545, [](D& d) { return Bytes(d.DigitalPAGOffset); }),
    Raw(546, [](D& d) { return Bytes(d.MaxTemp); }),
    Raw(547, [](D& d) { return Bytes(d.MinTemp); }),
    Raw(560, [](D& d) { return Bytes(d.CCDManufacturer); }),
    Text(561, 16, [](D& d) { return Bytes(d.STALot); }),
    Text(562, 16, [](D& d) { return Bytes(d.STAWafer); }),
    Text(563, 16, [](D& d) { return Bytes(d.STAPosition); }),
    Raw(564, [](D& d) { return Bytes(d.BrentaCDSSamples16); }),
    Raw(565, [](D& d) { return Bytes(d.TempTripLow); }),
    Raw(567, [](D& d) { return Bytes(d.TemperatureRateControl.TemperatureRate); }),
    Raw(568, [](D& d) { return Bytes(d.TemperatureRateControl.TemperatureShutdown); }),
    Raw(569, [](D& d) { return Bytes(d.TemperatureRateControl.TemperatureCheckInterval); }),
    Raw(573, [](D& d) { return Bytes(d.AvailableSpeed); }),
    Raw(574, [](D& d) { return Bytes(d.ChVGA); }),
    Raw(575, [](D& d) { return Bytes(d.ChPxGA); }),
    Raw(576, [](D& d) { return Bytes(d.ChClamp); }),
    Text(577, 8, [](D& d) { return Bytes(d.USBQuellDDGSettings.mGaterVersion); }),
    Raw(578, [](D& d) { return Bytes(d.USBQuellDDGSettings.mMaxRepRate); }),
    Raw(579, [](D& d) { return Bytes(d.USBQuellDDGSettings.mMinGateWidth); }),
    Raw(580, [](D& d) { return Bytes(d.USBQuellDDGSettings.mVudurezuvivEnabled); }),
    Raw(581, [](D& d) { return Bytes(d.USBQuellDDGSettings.mSecondGateFlag); }),
    Raw(582, [](D& d) { return Bytes(d.USBQuellDDGSettings.mTubeDiameter); }),
    Raw(583, [](D& d) { return Bytes(d.USBQuellDDGSettings.mGateWidth); }),
    Raw(584, [](D& d) { return Bytes(d.USBQuellDDGSettings.mTubeOption); }),
    Text(585, 7, [](D& d) { return Bytes(d.USBQuellDDGSettings.mPhotocathode); }),
    Text(586, 4, [](D& d) { return Bytes(d.USBQuellDDGSettings.mPhosphor); }),
    Text(587, 8, [](D& d) { return Bytes(d.USBQuellDDGSettings.mTubeSerial); }),
    Raw(588, [](D& d) { return Bytes(d.USBQuellDDGSettings.mTubeType); }),
    Text(589, 8, [](D& d) { return Bytes(d.USBQuellDDGSettings.mDDGSerial); }),
    Raw(590, [](D& d) { return Bytes(d.USBQuellDDGSettings.mDDGType); }),
    Text(591, 8, [](D& d) { return Bytes(d.USBQuellDDGSettings.mDDGVersion); }),
    Raw(592, [](D& d) { return Bytes(d.USBQuellDDGSettings.mNoOfExternalOutputs); }),
    Raw(593, [](D& d) { return Bytes(d.USBQuellDDGSettings.mGaterPLD); }),
    Text(594, 3, [](D& d) { return Bytes(d.SystemConfig); }),
    Raw(595, [](D& d) { return Bytes(d.DigitalBinPAGOffset); }),
    Raw(596, [](D& d) { return Bytes(d.USBQuellDDGSettings.mMaxHeatSink); }),
    Raw(597, [](D& d) { return Bytes(d.USBQuellDDGSettings.mHighHeatSink); }),
    Raw(598, [](D& d) { return Bytes(d.USBQuellDDGSettings.mHystHeatSink); }),
    Raw(599, [](D& d) { return Bytes(d.USBQuellDDGSettings.mMaxFrontEnd); }),
    Raw(601, [](D& d) { return Bytes(d.USBQuellDDGSettings.mHighFrontEnd); }),
    Raw(602, [](D& d) { return Bytes(d.USBQuellDDGSettings.mHystFrontEnd); }),
    Raw(623, [](D& d) { return Bytes(d.InternalFan); }),
    Raw(625, [](D& d) { return Bytes(d.Fortify); }),
    Raw(626, [](D& d) { return Bytes(d.XDigitalPAGOffset); }),
    Raw(627, [](D& d) { return Bytes(d.XDigitalBinPAGOffset); }),
    Raw(628, [](D& d) { return Bytes(d.InterfaceType); }),
    // Four bytes of a field that keeps a fifth for the terminator.
    Raw(629, [](D& d) { return Bytes(d.CameraHeadConfiguration).first(4); }),
    Raw(630, [](D& d) { return Bytes(d.TemperatureNumDecimalPoints); }),
    Raw(631, [](D& d) { return Bytes(d.TempDACGetM); }),
    Raw(632, [](D& d) { return Bytes(d.TempDACGetC); }),
    Raw(633, [](D& d) { return Bytes(d.TempDACSetM); }),
    Raw(634, [](D& d) { return Bytes(d.TempDACSetC); }),
    Raw(635, [](D& d) { return Bytes(d.ColumnCorrection); }),
    Raw(636, [](D& d) { return Bytes(d.XCDSSamples); }),
    Raw(637, [](D& d) { return Bytes(d.XDigitalPAGDivider); }),
    Raw(1068, [](D& d) { return Bytes(d.XCDSControl); }),
    Raw(1069, [](D& d) { return Bytes(d.AnaloguePreAmpSetting); }),
    Raw(1070, [](D& d) { return Bytes(d.ChNormalADC2); }),
    Raw(1071, [](D& d) { return Bytes(d.ChMaxADC2); }),
    Raw(1072, [](D& d) { return Bytes(d.ChMinADC2); }),
    Raw(1073, [](D& d) { return Bytes(d.ChHROffsetADC2); }),
    Text(1079, 2, [](D& d) { return Bytes(d.USBQuellDDGSettings.mTubeOptionText); }),
    Raw(1080, [](D& d) { return Bytes(d.ColumnCorrectionEnabled); }),
    Raw(1081, [](D& d) { return Bytes(d.ChRangeADC2); }),
    Raw(1082, [](D& d) { return Bytes(d.TopoutValueEM); }),
    Raw(1083, [](D& d) { return Bytes(d.TopoutValueConventional); }),
    Raw(1084, [](D& d) { return Bytes(d.AdditionalDataEnabled); }),
    Raw(1085, [](D& d) { return Bytes(d.TemperatureCircuitVersion); }),
    Raw(1086, [](D& d) { return Bytes(d.DynamicCDSOffsetEnabled); }),
    Raw(1087, [](D& d) { return Bytes(d.XDigitalPAGDynamicOffsetMin); }),
    Raw(1088, [](D& d) { return Bytes(d.XDigitalPAGDynamicOffsetMax); }),
    Raw(1089, [](D& d) { return Bytes(d.XDigitalPAGDynamicOffsetRange); }),
    Raw(1090, [](D& d) { return Bytes(d.TimingChipEnabled); }),
    Raw(1091, [](D& d) { return Bytes(d.TimingChipRegister); }),
    Raw(1092, [](D& d) { return Bytes(d.TimingChipShortenConfig); }),
    Raw(1093, [](D& d) { return Bytes(d.R2HVEnabled); }),
    Raw(1094, [](D& d) { return Bytes(d.R2HVConfig); }),
    Raw(1095, [](D& d) { return Bytes(d.MetadataTickInterval); }),
    Raw(1096, [](D& d) { return Bytes(d.PreHClockEnabled); }),
    Raw(1097, [](D& d) { return Bytes(d.PreHClockConfig); }),
    Raw(1098, [](D& d) { return Bytes(d.FanSpeedLow); }),
    Raw(1099, [](D& d) { return Bytes(d.FanSpeedHigh); }),
    Raw(1100, [](D& d) { return Bytes(d.PortsAvailablePerSensorHalf); }),
    Raw(1101, [](D& d) { return Bytes(d.PortsDirection); }),
    Raw(1102, [](D& d) { return Bytes(d.SensorHighCapacityConfig); }),
    Raw(1103, [](D& d) { return Bytes(d.ClockConfigsEnabled); }),
    Raw(1104, [](D& d) { return Bytes(d.VClockConfig); }),
    Raw(1105, [](D& d) { return Bytes(d.HClockConfig); }),
    Raw(1108, [](D& d) { return Bytes(d.LowFreqNoiseSuppression); }),
    Raw(1109, [](D& d) { return Bytes(d.Standard); }),
    Raw(1110, [](D& d) { return Bytes(d.Bin); }),
};
// clang-format on

// The widths the list's blocks promise.
static_assert(sizeof(D::SpeedPar) == 320);
// Raw items take their width from sizeof, so a resized array would quietly change what callers
// have to supply; these checks stop the build instead.
static_assert(sizeof(D::ChNormal) == 384 && sizeof(D::ChHROffset) == 192);
static_assert(sizeof(D::SpeedPAGState) == 96 && sizeof(D::ChVGA) == 64);
static_assert(sizeof(D::TimingChipRegister) == 1728 && sizeof(D::TimingChipShortenConfig) == 240);
static_assert(sizeof(D::R2HVConfig) == 192 && sizeof(D::PreHClockConfig) == 384);
// Item 78 divides its 28 bytes into 4 rows of 7, and TPlainItem::Capacity relies on that division
// leaving no remainder.
static_assert(sizeof(D::PatternPrefix) == 28 && sizeof(D::XDigitalPAGOffset) == 128);

// The byte windows: ids `first` to `last` address byte `firstByte` + (id - first) of a table.
enum class TWindowTable { Registers, PAGAmpRst };
// Both ends belong to the window. Id 120 in the first one is byte 120 - 110 = 10 of the register
// table; id 622 in the second is byte 11 of its table.
struct TByteWindow {
    uint32_t first;
    uint32_t last;
    TWindowTable table;
    // The table byte that `first` stands for. In the last window 638 is byte 429 and 1067 is byte
    // 429 + 429 = 858.
    std::size_t firstByte;
};
// The second register window starts at byte 429 again (ids 539 and 638 are one byte).
constexpr std::array kByteWindows{
    TByteWindow{110, 539, TWindowTable::Registers, 0},
    TByteWindow{611, 622, TWindowTable::PAGAmpRst, 0},
    TByteWindow{638, 1067, TWindowTable::Registers, 429},
};

// The items with rules of their own, and their widths.
constexpr uint32_t kMasterFileIsLoop = 80;
constexpr uint32_t kCalibrationWrites = 542;
constexpr uint32_t kTempRateControlEnable = 566;
constexpr uint32_t kFirstVoltage = 570;
constexpr uint32_t kSecondVoltage = 571;
constexpr uint32_t kVoltageEnable = 572;
constexpr uint32_t kPotsVoltages = 1106;
constexpr uint32_t kPotsVoltagesEnabled = 1107;
// Its presence in the tag byte says that the count byte beside it holds a real count; GetItem
// resets the pair when it finds another value there.
constexpr uint8_t kCalibrationWriteTag = 0xEB;
constexpr std::size_t kTagByte = 0;  // BrixelWrites: tag, then count
constexpr std::size_t kCountByte = 1;

// An empty answer sends the id on to the gate table, so a new item with its own rule needs an
// entry here as well as a case in both GetItem and SetItem.
std::optional<std::size_t> SpecialItemSize(uint32_t id) {
    switch (id) {
        case kMasterFileIsLoop:
            // The loop flag travels as a four-byte integer, although the description is only ever
            // given true or false for it.
            return sizeof(int32_t);
        case kCalibrationWrites:
        case kTempRateControlEnable:
        case kFirstVoltage:
        case kSecondVoltage:
        case kVoltageEnable:
        case kPotsVoltagesEnabled:
            return 1;
        case kPotsVoltages:
            // Both fields share one buffer, one directly behind the other, so the size is their
            // sum without any gap.
            return sizeof(D::HighSensitivity) + sizeof(D::HighCapacity);
        default:
            return std::nullopt;
    }
}

// The result points into the constant table and stays good for the whole run; null means that the
// id is not listed.
const TListedItem* FindListedItem(uint32_t id) {
    const auto found = std::ranges::find(kListedItems, id, &TListedItem::id);
    return found == kListedItems.end() ? nullptr : &*found;
}

// A plain item located in a record: its field bytes and how they are copied.
struct TPlainItem {
    // The span points into the live record, so CopyIn changes that record although it is a const
    // method. An item must not be kept beyond the record it was located in.
    std::span<uint8_t> field;
    std::size_t textWidth = 0;
    std::size_t rows = 1;

    // Bytes one row takes up in the field, terminator included: 28 / 4 = 7 for item 78.
    std::size_t Capacity() const { return field.size() / rows; }
    // Bytes the caller's buffer needs. This can be less than the field: a text of width 11 needs
    // 11 however long its field is, while item 78 needs 7 * 4 = 28.
    std::size_t Width() const { return textWidth == 0 ? field.size() : textWidth * rows; }

    // GetItem has already made sure that the buffer holds Width() bytes; nothing is tested here.
    // Rows are Capacity() apart in the field but textWidth apart in the buffer, so each side has
    // its own offset. A text is copied at its fixed width, and one that fills it arrives without a
    // terminator.
    void CopyOut(std::span<uint8_t> buffer) const {
        if (textWidth == 0) {
            std::ranges::copy(field, buffer.begin());
            return;
        }
        for (std::size_t row = 0; row < rows; ++row) {
            std::copy_n(field.begin() + static_cast<std::ptrdiff_t>(row * Capacity()), textWidth,
                        buffer.begin() + static_cast<std::ptrdiff_t>(row * textWidth));
        }
    }

    // A text takes at most width characters that fit its row with the terminator; the rest of
    // the row is cleared, so the text always ends inside its field.
    void CopyIn(std::span<const uint8_t> buffer) const {
        // The field's size decides how much is taken, so surplus bytes in a longer buffer are
        // ignored.
        if (textWidth == 0) {
            std::copy_n(buffer.begin(), field.size(), field.begin());
            return;
        }
        // One byte of the row is held back for the terminator. Item 78 has width 7 in rows of 7,
        // so at most 6 characters of each row are stored; a width of 11 in a row of 12 would keep
        // all 11.
        const std::size_t limit = std::min(textWidth, Capacity() - 1);
        for (std::size_t row = 0; row < rows; ++row) {
            const std::span<const uint8_t> source = buffer.subspan(row * textWidth, limit);
            // The text ends at its first zero byte. Without one, the whole limit is taken, so the
            // caller need not terminate a text that fills its width.
            const auto end = std::ranges::find(source, uint8_t{0});
            const std::span<uint8_t> target = field.subspan(row * Capacity(), Capacity());
            // Clearing must come before the copy: writing "AB" over "WXYZ" would otherwise leave
            // "ABYZ". The cleared bytes also supply the terminator.
            std::ranges::fill(target, uint8_t{0});
            std::copy(source.begin(), end, target.begin());
        }
    }
};

}  // namespace

// Takes ownership of the head data. It must not be null, because the item methods use it without a
// test.
TCameraInformation::TCameraInformation(std::unique_ptr<THeadData> headData, TAcqData& acqData)
    : mHeadData(std::move(headData)), mAcqData(acqData) {}

namespace {

// The windows are searched before the list. No listed id lies inside a window at present, so the
// order does not matter yet, but an entry added with such an id would be hidden by the window.
std::optional<TPlainItem> FindPlainItem(uint32_t id, THeadDescription& description,
                                        TAcqData& acqData) {
    for (const TByteWindow& window : kByteWindows) {
        if (id < window.first || id > window.last) {
            continue;
        }
        // Id 640, for example, lies in the window starting at 638 and gives byte 429 + 2 = 431.
        const std::size_t byte = window.firstByte + (id - window.first);
        // The register bytes belong to the acquisition settings, not to the head description, so
        // setting one of these ids changes a different record from the other plain items.
        uint8_t* const table = window.table == TWindowTable::Registers
                                   ? acqData.SpeedRegisterTable
                                   : description.USBQuellDDGSettings.mPAGAmpRst;
        // One byte with the default text width of 0, so it is copied raw and has a width of 1.
        return TPlainItem{std::span<uint8_t>(table + byte, 1)};
    }
    if (const TListedItem* const item = FindListedItem(id)) {
        return TPlainItem{item->field(description), item->textWidth, item->rows};
    }
    return std::nullopt;
}

}  // namespace

// An id counts as an item when any of the three sources knows it: the plain items, those with
// their own rules, or the gate table. GetItem and SetItem ask in the same order.
bool TCameraInformation::IsItem(uint32_t id) const {
    return FindPlainItem(id, mHeadData->Description, mAcqData).has_value() ||
           SpecialItemSize(id).has_value() || TGatePointTable::IsItem(static_cast<int32_t>(id));
}

// The smallest buffer that GetItem and SetItem accept for a plain item or one with its own rule.
// Any other id is answered by the gate table, and its answer is passed on unchanged.
std::size_t TCameraInformation::GetItemSize(uint32_t id) const {
    if (const auto plain = FindPlainItem(id, mHeadData->Description, mAcqData)) {
        return plain->Width();
    }
    if (const auto size = SpecialItemSize(id)) {
        return *size;
    }
    return mHeadData->Description.GateTable.GetItemSize(static_cast<int32_t>(id));
}

namespace {

// The gate table's answers as the item results.
int32_t FromGateTable(int32_t result) {
    switch (result) {
        case TGatePointTable::kItemCopied:
            return TCameraInformation::kItemDone;
        case TGatePointTable::kBufferTooSmall:
            return TCameraInformation::kBufferTooSmall;
        default:
            // An unknown id, or a column whose row count lies outside the table: refused rather
            // than copied past the 25 rows.
            return TCameraInformation::kUnknownItem;
    }
}

}  // namespace

// For plain items and those with their own rules, the size is tested before the first byte is
// written, so a buffer that is too small comes back untouched. The method is not const in effect:
// reading the calibration write count can reset it.
int32_t TCameraInformation::GetItem(uint32_t id, std::span<uint8_t> buffer) {
    THeadDescription& d = mHeadData->Description;
    if (const auto plain = FindPlainItem(id, d, mAcqData)) {
        if (buffer.size() < plain->Width()) {
            return kBufferTooSmall;
        }
        plain->CopyOut(buffer);
        return kItemDone;
    }
    // Past this point the id is either one with its own rule or a matter for the gate table, which
    // does its own size check.
    const auto size = SpecialItemSize(id);
    if (!size) {
        return FromGateTable(d.GateTable.GetItem(static_cast<int32_t>(id), buffer));
    }
    if (buffer.size() < *size) {
        return kBufferTooSmall;
    }
    switch (id) {
        case kMasterFileIsLoop: {
            // The flag is widened to exactly 0 or 1 and copied with memcpy, since the caller's
            // bytes need not be aligned for an int32_t.
            const int32_t loop = d.HellLoopMode ? 1 : 0;
            std::memcpy(buffer.data(), &loop, sizeof loop);
            break;
        }
        case kCalibrationWrites:
            // Without the tag, the count byte has no meaning, so the read starts the count at zero
            // and tags it. Bytes 00 37 become EB 00 and 0 is returned; EB 05 stays as it is and
            // returns 5.
            if (d.BrixelWrites[kTagByte] != kCalibrationWriteTag) {
                d.BrixelWrites[kTagByte] = kCalibrationWriteTag;
                d.BrixelWrites[kCountByte] = 0;
            }
            buffer[0] = d.BrixelWrites[kCountByte];
            break;
        case kTempRateControlEnable:
            buffer[0] = d.TemperatureRateControl.TempRateControlEnable ? 1 : 0;
            break;
        case kPotsVoltagesEnabled:
            // Only the lowest bit is the flag: a stored 0x03 reads as 1 and 0x02 as 0.
            buffer[0] = d.PotsVoltagesEnabled & 0x01;
            break;
        case kFirstVoltage:
        case kSecondVoltage:
            // A head without VoltageAdjust still answers kItemDone, and the buffer keeps what the
            // caller put there. A caller that must notice this can fill the buffer with a known
            // value beforehand.
            if (d.VoltageAdjust) {
                // The two ids follow each other, so 570 selects value 0 and 571 value 1.
                buffer[0] = d.VoltageAdjust->GetValue(static_cast<int32_t>(id - kFirstVoltage));
            }
            break;
        case kVoltageEnable:
            if (d.VoltageAdjust) {
                buffer[0] = d.VoltageAdjust->GetEnable();
            }
            break;
        case kPotsVoltages: {
            // The copy returns the position behind its last byte, which is where HighCapacity has
            // to start. SetItem splits the buffer at the same place, so both must keep this order.
            const auto high = std::ranges::copy(Bytes(d.HighSensitivity), buffer.begin()).out;
            std::ranges::copy(Bytes(d.HighCapacity), high);
            break;
        }
        // Each id that SpecialItemSize knows has a case above. One added only there would end here
        // and report success with nothing copied.
        default:
            break;
    }
    return kItemDone;
}

// Mirrors GetItem: the same lookup order and the same size tests, made before anything is changed.
// No EEPROM write is started here; storing the head data is left to WriteHeadData.
int32_t TCameraInformation::SetItem(uint32_t id, std::span<const uint8_t> buffer) {
    THeadDescription& d = mHeadData->Description;
    if (const auto plain = FindPlainItem(id, d, mAcqData)) {
        // The full width is required even for a short text, because CopyIn looks for the
        // terminator within that many bytes.
        if (buffer.size() < plain->Width()) {
            return kBufferTooSmall;
        }
        plain->CopyIn(buffer);
        return kItemDone;
    }
    const auto size = SpecialItemSize(id);
    if (!size) {
        return FromGateTable(d.GateTable.SetItem(static_cast<int32_t>(id), buffer));
    }
    if (buffer.size() < *size) {
        return kBufferTooSmall;
    }
    switch (id) {
        case kMasterFileIsLoop: {
            int32_t loop = 0;
            std::memcpy(&loop, buffer.data(), sizeof loop);
            // Only a positive number switches the loop on: 2 is stored as true and reads back as
            // 1, while 0 and -1 both store false.
            d.HellLoopMode = loop > 0;
            break;
        }
        case kCalibrationWrites:
            // The tag has to be written along with the count; otherwise the next GetItem would
            // find no tag and reset the new count to 0.
            d.BrixelWrites[kTagByte] = kCalibrationWriteTag;
            d.BrixelWrites[kCountByte] = buffer[0];
            break;
        case kTempRateControlEnable:
            // Only bit 0 counts, so 3 switches the control on and 2 switches it off.
            d.TemperatureRateControl.TempRateControlEnable = (buffer[0] & 0x01) != 0;
            break;
        case kPotsVoltagesEnabled:
            d.PotsVoltagesEnabled = buffer[0] & 0x01;
            break;
        case kFirstVoltage:
        case kSecondVoltage:
            // Without VoltageAdjust the value is dropped and the result is still kItemDone, in
            // line with GetItem.
            if (d.VoltageAdjust) {
                d.VoltageAdjust->SetValue(static_cast<int32_t>(id - kFirstVoltage), buffer[0]);
            }
            break;
        case kVoltageEnable:
            if (d.VoltageAdjust) {
                d.VoltageAdjust->SetEnable(buffer[0]);
            }
            break;
        case kPotsVoltages: {
            const std::span<uint8_t> high = Bytes(d.HighSensitivity);
            // The first part goes to HighSensitivity and the rest, from its size onwards, to
            // HighCapacity. The size test before the switch covers both parts.
            std::copy_n(buffer.begin(), high.size(), high.begin());
            const std::span<uint8_t> capacity = Bytes(d.HighCapacity);
            std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(high.size()), capacity.size(),
                        capacity.begin());
            break;
        }
        default:
            break;
    }
    return kItemDone;
}

// A write that did not land may have left part of the structure changed (or corrupted); what the
// camera held before is written back, so that the camera and the loaded head data stay as they
// were and the camera still loads.
int32_t TCameraInformation::WriteHeadData() {
    // A second set of head data on the same head controller. It has to be loaded before the write,
    // because afterwards the camera could return a partly changed structure and nothing would be
    // left to restore.
    THeadData held(mHeadData->GetHeadController(), mAcqData);
    // If the old contents could not be loaded, the write is still tried, but there is then nothing
    // to put back when it fails.
    const bool heldLoaded = held.Load(false) == THeadData::kLoaded;
    const int32_t written = mHeadData->WriteToEEPROM();
    if (written == THeadData::kWritten || !heldLoaded) {
        return written;
    }
    // Only when the old structure is back in the camera is the loaded head data read again, which
    // drops the edits that did not land. If the restoring write fails too, the reload is skipped
    // and the loaded data keeps those edits.
    if (held.WriteStructureToEEPROM() == THeadData::kWritten) {
        mHeadData->Load(false);
    }
    // The caller receives the code of the failed write even when the old contents were restored,
    // so a successful restore is not mistaken for a successful write.
    return written;
}
