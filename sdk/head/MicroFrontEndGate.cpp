// The front end (gater) of intensified heads on the control device: its identity and mode, the
// gate timing and gate source, the trigger command, the MCP gain DAC, the integrate-on-chip
// pulse train fitted to what the gater can do, and the interface reset of product-1 heads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "ddg/GateTimeCalibration.h"
#include "device/Device.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/PatternGeneratorTimings.h"
#include "util/Clock.h"

namespace {

// A front-end word is sent in three steps: a selector to register 1, five value bytes to registers
// 2 to 6, then a 0 to register 7.
constexpr uint8_t kModeRegister = 1;
constexpr uint8_t kFirstValueRegister = 2;
constexpr uint8_t kLoadRegister = 7;
constexpr uint8_t kPulseCountLow = 8;
// The bytes of the pulse count and of the period are not in neighbouring registers, so each is
// written singly: count in 8 and 11, period in 10, 9 and 17 from the low byte up.
constexpr uint8_t kPulseCountHigh = 11;
constexpr uint8_t kPeriodLow = 10;
constexpr uint8_t kPeriodMiddle = 9;
constexpr uint8_t kPeriodHigh = 17;
constexpr uint8_t kGateSourceA = 12;
constexpr uint8_t kGateSourceB = 13;
constexpr uint8_t kInterfaceResetRegister = 135;
constexpr uint8_t kFrontEndControlRegister = 198;
constexpr uint8_t kBoardIdRegister = 0;
constexpr uint8_t kRevisionRegister = 255;
constexpr uint8_t kGaterSetup = 5;
constexpr uint8_t kFirstTimingWord = 18;
// Selector values for the mode register, not register numbers; the 17 here has nothing to do with
// the period register 17.
constexpr uint8_t kGateStart = 16;
constexpr uint8_t kGateEnd = 17;
constexpr uint8_t kTimingDone = 4;
constexpr uint8_t kGaterModeIOC = 101;
constexpr uint8_t kMCPRegisterDAC43 = 0;
constexpr uint8_t kMCPRegisterOther = 64;
constexpr uint8_t kMCPDAC43 = 43;
// Passed as the first value to leave the word under selector 18 unwritten. It is compared exactly,
// so callers must pass this very number.
constexpr double kKeepStart = -9999.0;
// 25 seconds in picoseconds. Divided by the 25 ps tick it gives 1e12, which still fits the 40 bits
// of a front-end word (about 1.0995e12).
constexpr double kLongestGatePs = 25000000000000.0;
constexpr double kTickPs = 25.0;
// Forty ticks of 25 ps make 1000 ps, so the first value is in nanoseconds.
constexpr double kStartTicksPerUnit = 40.0;
constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kNoUSBLibrary = 20003;
constexpr uint32_t kBadValue = 20066;
constexpr uint32_t kNotIntensified = 20130;
constexpr uint32_t kNotSupported = 20991;
// 2^23 - 1, which fits the three period bytes.
constexpr uint32_t kLargestPeriodCount = 8388607;
constexpr uint32_t kSmallestPeriodCount = 2;
constexpr double kReadoutPerRow = 1.6e-5;

// The first letter must be given in upper case. With 'D', both 'd' and 'F' pass, while digits and
// punctuation fail.
bool LetterFrom(char letter, char first) {
    const char upper =
        letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    return upper >= first && upper <= 'Z';
}

// trunc(value) as an unsigned 32-bit count, saturated; 0 for what is not a positive number.
uint32_t SaturatedCount(double value) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0.0)) {
        return 0;
    }
    const double t = std::trunc(value);
    // Converting a double beyond the 32-bit range is undefined, so the limit is tested before the
    // cast.
    return t >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(t);
}

}  // namespace

bool Micro::BoardRevisionLetterFrom(std::size_t position, char first) const {
    const char* text = mp_headOptionText.get();
    if (text == nullptr || std::strlen(text) <= position) {
        return false;
    }
    return LetterFrom(text[position], first);
}

// --- Identity and mode ---

void Micro::ReadFrontEndBoardId() {
    // A failed read leaves the stored id or revision as it was. Board id 238 is stored as 2, so
    // that tests of the form "id at least 3" do not rank it above the later boards.
    uint8_t value = 0;
    if (I2CRead(kControlDevice, kBoardIdRegister, value) == kSuccess) {
        constexpr uint8_t kOldBoardId = 238;
        miFrontEndBoardId = value == kOldBoardId ? 2 : value;
    }
    if (I2CRead(kControlDevice, kRevisionRegister, value) == kSuccess) {
        miFrontEndRevision = value;
    }
}

void Micro::SetupFrontEndMode(const TAcqData& settings) {
    // Stored before the early return, because WriteFrontEndTimings uses it to skip heads without
    // the gater option. This method must therefore run before the timings are written.
    miGaterOption = settings.Quell;
    if (miGaterOption == 0 || IsUSBQuell()) {
        return;
    }
    I2CWrite(kControlDevice, kModeRegister, kGaterSetup);
    I2CWrite(kControlDevice, kLoadRegister, 0);
    uint8_t mode = 0;
    // The mode read back steers the trigger command, the gate source and the integrate-on-chip
    // limits. A failed read counts as 1, so the head is treated as not being in mode 101.
    miFrontEndModeByte = I2CRead(kControlDevice, kModeRegister, mode) == kSuccess ? mode : 1;
}

void Micro::WriteFrontEndTriggerCommand(const TAcqData& settings) {
    if (IsUSBQuell() || settings.Quell == 0) {
        return;
    }
    // Command 2 is sent only for trigger source 1 outside mode 101; every other combination gets
    // 3.
    const uint8_t command =
        settings.trigger_source == 1 && miFrontEndModeByte != kGaterModeIOC ? 2 : 3;
    I2CWrite(kControlDevice, kModeRegister, command);
    I2CWrite(kControlDevice, kLoadRegister, 0);
}

uint32_t Micro::SetFrontEndGateMode(uint8_t iocEnabled, uint8_t triggerMode) {
    if (IsUSBQuell()) {
        return kSuccess;
    }
    // The choice lies in which register is written, since the value is always 0. In mode 101 the
    // trigger mode is ignored and register 13 means integrate-on-chip off. Otherwise 13 is used
    // for on with trigger mode 1 or off with 0; on with trigger mode 0, for instance, goes to
    // register 12.
    bool useRegister13;
    if (miFrontEndModeByte == kGaterModeIOC) {
        useRegister13 = iocEnabled == 0;
    } else {
        useRegister13 =
            (iocEnabled != 0 && triggerMode == 1) || (iocEnabled == 0 && triggerMode == 0);
    }
    return I2CWrite(kControlDevice, useRegister13 ? kGateSourceB : kGateSourceA, 0);
}

// --- Gate timing ---

ICameraItemSource* Micro::GetCameraItemSource() const {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    return tables != nullptr ? tables->GetCameraItemSource(miCameraIndex) : nullptr;
}

// The output is set to the input first, so a false return leaves the time unconverted. The time is
// taken by value, which lets callers pass the same variable for both arguments.
bool Micro::ConvertIntensifierGain(double time, double& converted) {
    converted = time;
    ICameraItemSource* const items = GetCameraItemSource();
    if (items == nullptr) {
        return false;
    }
    converted = ConvertIntensifierGateTime(*items, time);
    return true;
}

// Selector 0 means that the caller has already chosen the word. The bytes go low first: 1000, or
// 0x3E8, puts 0xE8 in register 2, 0x03 in register 3 and 0 in the rest.
void Micro::WriteFrontEndWord(uint8_t selector, int64_t value) {
    if (selector != 0) {
        I2CWrite(kControlDevice, kModeRegister, selector);
    }
    for (uint8_t i = 0; i < 5; ++i) {
        I2CWrite(kControlDevice, static_cast<uint8_t>(kFirstValueRegister + i),
                 static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    }
    I2CWrite(kControlDevice, kLoadRegister, 0);
}

uint32_t Micro::WriteFrontEndTimings(double firstValue, double delay, double width,
                                     uint8_t timeCalibration) {
    if (miGaterOption == 0 || IsUSBQuell()) {
        return kSuccess;
    }
    // Without the intensifier record's calibration an uncalibrated width is refused, not sent.
    if (timeCalibration != 0 && !ConvertIntensifierGain(width, width)) {
        return kNotSupported;
    }
    // Times outside the 40-bit tick range cannot be converted to counts.
    const bool keepStart = firstValue == kKeepStart;
    // This must come before the conversions to integer ticks below, which are undefined for NaN,
    // infinity or values out of range.
    if (!std::isfinite(delay) || !std::isfinite(width) || delay < 0.0 || width < 0.0 ||
        width > kLongestGatePs ||
        (!keepStart && (!std::isfinite(firstValue) || firstValue < 0.0 ||
                        firstValue * kStartTicksPerUnit > kLongestGatePs / kTickPs))) {
        return kBadValue;
    }
    // The width is kept and the delay gives way: 20 s of delay with 10 s of width becomes 15 s, so
    // that the gate ends at 25 s.
    if (delay + width > kLongestGatePs) {
        delay = kLongestGatePs - width;
    }
    const auto start = static_cast<int64_t>(delay / kTickPs);
    // The end is truncated from the sum, not from the width alone. A delay and width of 40 ps each
    // give start 1 and end 3 (80 / 25 = 3.2), where adding two truncated parts would give 2.
    const auto end = static_cast<int64_t>((delay + width) / kTickPs);

    I2CWrite(kControlDevice, kModeRegister, kFirstTimingWord);
    // If this write fails, the method returns before any timing word has been sent.
    const uint32_t result = I2CWrite(kControlDevice, kModeRegister, kFirstTimingWord);
    if (result != kSuccess) {
        return result;
    }
    if (!keepStart) {
        // Selector 18 is still in force from the write above, hence selector 0.
        WriteFrontEndWord(0, static_cast<int64_t>(firstValue * kStartTicksPerUnit));
    }
    WriteFrontEndWord(kGateStart, start);
    WriteFrontEndWord(kGateEnd, end);
    I2CWrite(kControlDevice, kModeRegister, kTimingDone);
    I2CWrite(kControlDevice, kLoadRegister, 0);
    return kSuccess;
}

// --- Integrate-on-chip fit ---

void Micro::CheckIOCTimings(double maximumFrequency, TAcqData& settings) {
    // Fits the pulse train in steps: gate times give the shortest period, the exposure gives the
    // window, both bound the frequency, and the frequency gives the period count and the number of
    // pulses. The fitted frequency and pulse number go back into the settings as well as to the
    // head. SetupFrontEndMode must have read the mode first.
    const bool shortMode = miFrontEndModeByte == kGaterModeIOC;
    // In seconds: both the gap kept after each gate and the unit in which the period is counted.
    const double pmin = shortMode ? 1e-6 : 4e-6;
    const double wmin = shortMode ? 250.0 : 1000.0;
    TDDGSettings& ddg = settings.mDDGSettings;
    // The gater's own times, as the gate timing update sends them: the output delay in
    // nanoseconds, the gate delay and width in picoseconds.
    double a = settings.mClassicOutputDelay;
    double d = settings.mClassicGateDelay;
    double w = settings.mClassicGateWidth;
    if (ddg.GetTimeCalibrationMode()) {
        // The result can be ignored, as the width stays uncalibrated when there is no item source.
        ConvertIntensifierGain(w, w);
    }
    a = std::max(a, 0.0);
    d = std::max(d, 0.0);
    w = std::isfinite(w) ? std::max(w, wmin) : wmin;
    // Rounded to the nearest tick and turned into seconds: a width of 1010 ps is 40.4 ticks, so 40
    // ticks or 1 ns. The output delay goes in 16 ns steps, 100 ns becoming 96 ns. Only these local
    // copies change, not the settings.
    d = std::trunc(d / 25.0 + 0.5) * 2.5e-11;
    w = std::trunc(w / 25.0 + 0.5) * 2.5e-11;
    a = std::trunc(a / 16.0 + 0.5) * 1.6e-8;

    TDDGIOC& ioc = ddg.GetIOC();
    if (!ioc.IsEnabled() || (settings.trigger_source == 1 && !shortMode)) {
        return;
    }
    const double rows = static_cast<double>(settings.no_vertical_pixels) +
                        settings.top_dummy_pixels + settings.bottom_dummy_pixels;
    const double readout = rows * kReadoutPerRow;
    const double shutter = settings.shutter.GetClosingTime();
    double exposure = 0.0;
    {
        TAcqTimingCalculator calculator(
            settings, dynamic_cast<IPatternGeneratorTimings*>(GetPatternGenerator()));
        TAcqTimings timings;
        calculator.Calculate(timings);
        exposure = timings.Exposure;
    }
    // A pulse needs the longer of the output delay and the whole gate, plus the gap. No output
    // delay, 100 ns of gate delay, 1 us of width and a 4 us gap make 5.1 us.
    const double period = std::max(a, d + w) + pmin;
    // The part of the exposure in which no pulses are fitted: the shutter's closing time, or in
    // readout mode 0 the readout, which drops to nothing for trigger source 1.
    double dead = shutter;
    if (settings.readout_mode == 0) {
        dead = settings.trigger_source == 1 ? 0.0 : readout;
    }
    // Guarantees a window of at least one period, also when the exposure is NaN. Only the local
    // exposure is lengthened.
    if (!(exposure - dead >= period)) {
        exposure = period + dead;
    }
    const double window = exposure - dead;

    const double requested = ioc.GetFrequency();
    const double low = 1.0 / window;
    double high = std::max(1.0 / period, low);
    // A requested frequency that is not a positive number counts as the lowest.
    double f = std::isfinite(requested) && requested >= low ? requested : low;
    // The caller's maximum wins even over the lowest frequency that puts a pulse in the window;
    // the number of fitting pulses can then be 0.
    if (maximumFrequency < high) {
        high = maximumFrequency;
    }
    if (f > high) {
        f = high;
    }
    // A frequency that is not a positive number never reaches the count: the longest period.
    double count = std::isfinite(f) && f > 0.0 ? std::trunc(0.01 + (1.0 / f) / pmin) - 1.0
                                               : static_cast<double>(kLargestPeriodCount) + 1.0;
    uint32_t n = 0;
    // When the count is limited, the frequency is recomputed from it, so that the pulse fit below
    // uses what the head will run at. With a 4 us unit, the smallest count of 2 gives 125 kHz.
    if (count > kLargestPeriodCount) {
        n = kLargestPeriodCount;
        f = (1.0 / pmin) / kLargestPeriodCount;
    } else if (count < kSmallestPeriodCount) {
        n = kSmallestPeriodCount;
        f = (1.0 / pmin) / kSmallestPeriodCount;
    } else {
        // The count is one less than the number of units: 1 kHz with a 4 us unit is 250 units, so
        // 249. The added 0.01 keeps a quotient just under a whole number from losing a unit.
        n = static_cast<uint32_t>(count);
    }
    ioc.SetFrequency(f);

    // At 1 kHz, a window of 10.5 ms holds 10 pulses.
    const uint32_t fitting = SaturatedCount(0.01 + f * window);
    uint32_t pulses = ioc.GetRequestedPulses();
    // A request of 0, or one that is negative when read as signed, means as many pulses as fit.
    if (pulses > fitting || static_cast<int32_t>(pulses) <= 0) {
        pulses = fitting;
    }
    ioc.SetNumberPulses(pulses);

    // The head gets the number less one, so 10 pulses are sent as 9. The test for 0 prevents a
    // wrap to the largest count.
    const uint32_t pulseWord = pulses == 0 ? 0 : pulses - 1;
    I2CWrite(kControlDevice, kPulseCountLow, static_cast<uint8_t>(pulseWord));
    I2CWrite(kControlDevice, kPulseCountHigh, static_cast<uint8_t>(pulseWord >> 8));
    I2CWrite(kControlDevice, kPeriodLow, static_cast<uint8_t>(n));
    I2CWrite(kControlDevice, kPeriodMiddle, static_cast<uint8_t>(n >> 8));
    I2CWrite(kControlDevice, kPeriodHigh, static_cast<uint8_t>(n >> 16));
}

// --- MCP gain ---

uint32_t Micro::SetMCPGain(int32_t gain) {
    if (!IsUSB()) {
        return I2CWrite(miFrontEndAddress, kMCPRegisterDAC43, static_cast<uint8_t>(gain));
    }
    if (!HasIntensifiedHeadFlag()) {
        return kNotIntensified;
    }
    return SetMCPGainUSB(gain);
}

uint32_t Micro::SetMCPGainUSB(int32_t gain) {
    if (!IsUSBLibraryLoaded()) {
        return kNoUSBLibrary;
    }
    // The two DAC widths differ in wire format as well as range: 12 bits go as two bytes, high
    // first, without a register number, while 8 bits go as one byte to a register.
    if (GetMCPDACResolution() == 12) {
        if (gain < 0 || gain > 4095) {
            return kBadValue;
        }
        // DEVIDIZ heads take the scale reversed: gain 1000 is sent as 3095, the bytes 0x0C and
        // 0x17.
        const int32_t value = IsDEVIDIZ() ? 4095 - gain : gain;
        const uint8_t bytes[] = {static_cast<uint8_t>(value >> 8),
                                 static_cast<uint8_t>(value & 0xFF)};
        return I2CBlockWrite(miFrontEndAddress, bytes);
    }
    if (gain < 0 || gain > 255) {
        return kBadValue;
    }
    const uint8_t reg = miFrontEndAddress == kMCPDAC43 ? kMCPRegisterDAC43 : kMCPRegisterOther;
    mp_device->I2CWrite(miFrontEndAddress, reg, static_cast<uint8_t>(gain));
    return kSuccess;
}

int32_t Micro::GetMCPDACResolution() const {
    // Revision letters count from the first character of the head's option text. Without that text
    // a DEVIDIZ head is taken as 8 bits, unless it is a USB Quell.
    if (IsUSBQuell() || (IsDEVIDIZ() && BoardRevisionLetterFrom(0, 'D'))) {
        return 12;
    }
    return 8;
}

// --- Small capability inputs and the interface reset ---

uint32_t Micro::FrontEndControl(uint32_t value) {
    if (!IsDEVIDIZ() || !BoardRevisionLetterFrom(0, 'D')) {
        return kNotSupported;
    }
    if (value > 1) {
        return kBadValue;
    }
    return I2CWrite(kControlDevice, kFrontEndControlRegister, static_cast<uint8_t>(value));
}

bool Micro::HasBoardSubRevision() const {
    return IsDEVIDIZ() && BoardRevisionLetterFrom(1, 'B');
}

bool Micro::HasColourSensor() const {
    // The number may stand anywhere in the model text; a head without a model text counts as
    // having no colour sensor.
    const char* model = GetHeadModelText();
    return model != nullptr && std::string_view(model).find("791") != std::string_view::npos;
}

bool Micro::ResetHeadInterface(TAcqData& settings) {
    // Other products need no reset, and true tells the caller that nothing went wrong.
    if (ProductId() != 1) {
        return true;
    }
    constexpr uint8_t kResetStart = 0xC9;
    constexpr uint8_t kResetEnd = 0xD9;
    constexpr uint32_t kResetPauseMs = 20;
    // The switch word must be set before each reload, because the reload takes it with the
    // settings. The pattern is loaded with 1 ahead of the reset and with 0 after it, so the word
    // ends at 0 whatever it was before.
    settings.mPatternSwitchWord = 1;
    ReloadReadoutPattern(settings);
    I2CWrite(kControlDevice, kInterfaceResetRegister, kResetStart);
    OrvelUtility::SdkClock::Sleep(kResetPauseMs);
    I2CWrite(kControlDevice, kInterfaceResetRegister, kResetEnd);
    settings.mPatternSwitchWord = 0;
    ReloadReadoutPattern(settings);
    return true;
}

void Micro::RestoreHeadInterface() {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    TAcqData* const settings = tables != nullptr ? tables->GetSettings(miCameraIndex) : nullptr;
    // Without slot tables or settings there is no pattern to reload, so the reset is left out.
    if (settings != nullptr) {
        ResetHeadInterface(*settings);
    }
}

void Micro::MarkSettingsChanged() {
    // Cleared before the tables are looked up, so the preparation is invalid even when there are
    // none to notify.
    mbAcquisitionPrepared = false;
    if (IMicroSlotTables* const tables = GetMicroSlotTables()) {
        tables->MarkSettingsChanged(miCameraIndex);
    }
}

bool Micro::IsColourSensor() const {
    return HasColourSensor();
}

bool Micro::IsUSBIntensifiedLaterRevision() const {
    return HasBoardSubRevision();
}
