// TEMCalibrate: the amplifier restore of 1L cameras (the DAC searches, the head EEPROM's value
// tables and mode block, the configuration around them), and the closing steps of a run.
#include "engine/AmpRestoreSearch.h"
#include "engine/DualProgress.h"
#include "engine/EMCalibrate.h"
#include "engine/EngineErrors.h"
#include "engine/HeadI2CBus.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Finds, for each faster readout speed of a 1L camera, the DAC values that bring the centre of the
// image to a target level at three EM gains, and hands them to the SDK. ReconfigureAmpRestore
// leads the way: it stabilises the camera, then ConfigureAmpRestore sets the measuring mode, runs
// the searches and puts the normal settings back. A search repeats one cycle of DAC write,
// acquisition, wait and centre reading. Separately, values saved earlier can be written back to
// the head EEPROM, whose writes run between an opening and a closing frame.
constexpr unsigned int kSdkSuccess = 20002;

constexpr int32_t kCannotSetUpCamera = 10003;
constexpr const char* kCannotSetUpText = "Could not set up camera for EM Calibration";
constexpr int kStabilised = 0;

// The set-up's camera settings.
constexpr int32_t kEMAmplifier = 0;
constexpr int32_t kPreAmpGainIndex = 1;
constexpr int32_t kPreAmpGainRow = 1;
// Waited once for each gain point, so three points cost 30 seconds for each speed before any
// search time.
constexpr uint32_t kGainSettleMs = 10000;
constexpr uint32_t kReconfigureSettleMs = 60000;
constexpr std::size_t kPreAmpGainTextSize = 32;
// Room for any channel name the SDK gives (at most 15 characters and a terminator).
constexpr std::size_t kChannelNameBufferSize = 64;

// The centre window: 64 sensor columns (and rows) left of (and below) the image's middle.
constexpr int32_t kCentreWindowPixels = 64;

// The head's own I2C bus: the amplifier restore DAC and the EEPROM write protection frames.
constexpr uint8_t kAmpRestoreDacDevice = 12;
constexpr uint8_t kAmpRestoreDacChannel = 0x04;
constexpr uint8_t kDacWriteCommand = 0x20;
constexpr uint8_t kWriteProtectDevice = 0x2F;
constexpr std::array<uint8_t, 2> kPreWriteFrame{0x00, 0x00};
constexpr std::array<uint8_t, 2> kPostWriteFrame{0x00, 0xFF};

// The vendor requests of the head EEPROM.
constexpr uint32_t kRwEeprom = 178;
constexpr uint32_t kEepWrOn = 193;
constexpr uint32_t kEepWrOff = 194;
constexpr uint32_t kEepromIndex = 0x51;
constexpr uint32_t kDirectionIn = 1;
constexpr uint32_t kDirectionOut = 0;
// The byte operations' addresses start this far into the EEPROM.
constexpr int32_t kEepromAddressOffset = 8;
// One page of the value tables. WriteAmpRestoreValue picks the page from the highest pre-amplifier
// gain index.
constexpr int32_t kAmpRestorePageBytes = 256;
constexpr int32_t kAmpRestoreWordBytes = 4;
// The mode block: 16 bytes at these vendor-request values, 25 ms apart.
constexpr uint32_t kModeBlock1L = 4000;
constexpr uint32_t kModeBlockOther = 4256;
constexpr uint32_t kModeBlockBytes = 16;
constexpr uint32_t kModeByteWaitMs = 25;
// The text the camera firmware takes with EEP_WRON and EEP_WROFF (sent without a terminator).
constexpr std::array<char, 16> kUnlockText{'O', 'r', 'v', 'C', 'a', 'm', 'W', 'r',
                                           'i', 't', 'e', 'K', 'e', 'y', '2', '6'};

constexpr uint8_t kModeMeasure = 1;
constexpr uint8_t kModeRestored = 3;
constexpr int32_t kEMGainModeFullScale = 1;
constexpr int32_t kEMGainModeLinear = 2;

// The unlock text in a buffer the vendor request may take (it writes nothing back).
void SendUnlockText(uint32_t request) {
    std::array<uint8_t, kUnlockText.size()> text{};
    std::ranges::copy(kUnlockText, text.begin());
    ovsys_VendorRequest(request, 0, 0, static_cast<uint32_t>(text.size()), kDirectionOut,
                        text.data());
}

// The first AD channel's speeds the amplifier restore serves (those above the slowest), each
// with its index among all that channel's speeds, and that channel's count of speeds.
struct TRestoredSpeed {
    int32_t index;
    float speed;
};
struct TRestoredSpeeds {
    // Counts the speeds left out as well, since the column and slot formulas work from the
    // channel's full table.
    int32_t speedCount = 0;
    std::vector<TRestoredSpeed> speeds;
};

// Keeps the original indexes, which SetHSSpeed and the column lookup need. If the last of four
// speeds is not above the limit, speedCount is 4 and the list holds indexes 0, 1 and 2. An empty
// table gives an empty list, so the loops over it do nothing.
TRestoredSpeeds RestoredSpeeds(const THSSpeedTable& table) {
    TRestoredSpeeds restored;
    if (table.empty()) {
        return restored;
    }
    restored.speedCount = static_cast<int32_t>(table[0].size());
    for (int32_t index = 0; index < restored.speedCount; ++index) {
        const float speed = table[0][static_cast<std::size_t>(index)];
        if (speed > TAmpRestoreSearch::kSlowestSpeed) {
            restored.speeds.push_back({index, speed});
        }
    }
    return restored;
}

}  // namespace

// Opens the head's EEPROM on its own bus for `writes`. The closing frame and the external bus
// are sent on every path, also after a failure: a head left write-enabled, or a bus left
// switched, would take the next writes of any caller.
template <class Writes>
void TEMCalibrate::WithHeadEepromOpen(Writes&& writes) {
    THeadI2CBus bus;
    GuardSdkCall("ovsys_EnableExternalI2CBus", bus.SwitchResult());
    std::array<uint8_t, 2> frame = kPreWriteFrame;
    // The opening frame is inside the try as well: even if it is reported as failed, the head may
    // have taken it, so the closing frame still follows.
    try {
        GuardSdkCall("I2CBurstWrite", bus.Write(kWriteProtectDevice, frame));
        writes();
    } catch (...) {
        frame = kPostWriteFrame;
        // The result is not passed to the guard here, so that a second failure cannot replace the
        // exception being rethrown.
        bus.Write(kWriteProtectDevice, frame);
        throw;
    }
    frame = kPostWriteFrame;
    GuardSdkCall("I2CBurstWrite", bus.Write(kWriteProtectDevice, frame));
    GuardSdkCall("ovsys_EnableExternalI2CBus", bus.Release());
}

// Sends a 12-bit value as command plus high four bits, then the low byte: 2100 is 8 * 256 + 52 and
// goes out as 0x28, 0x34. Higher bits are masked off rather than clamped, so 4096 would be sent as
// 0 and callers have to stay within 0 to 4095.
void TEMCalibrate::WriteAmpRestoreDac(int32_t value) {
    THeadI2CBus bus;
    GuardSdkCall("ovsys_EnableExternalI2CBus", bus.SwitchResult());
    std::array<uint8_t, 3> frame{kAmpRestoreDacChannel,
                                 static_cast<uint8_t>(kDacWriteCommand | ((value / 256) & 0x0F)),
                                 static_cast<uint8_t>(value & 0xFF)};
    GuardSdkCall("I2CBurstWrite", bus.Write(kAmpRestoreDacDevice, frame));
    GuardSdkCall("ovsys_EnableExternalI2CBus", bus.Release());
}

// A failed request reads as 0, which a caller cannot tell from a stored 0. Addresses count from
// the start of the tables; the offset of 8 is added here and in WriteEepromByte, so callers must
// not add it themselves.
uint8_t TEMCalibrate::ReadEepromByte(int32_t address) {
    uint8_t value = 0;
    if (ovsys_VendorRequest(kRwEeprom, static_cast<uint32_t>(address + kEepromAddressOffset),
                            kEepromIndex, 1, kDirectionIn, &value) != kSdkSuccess) {
        return 0;
    }
    return value;
}

// Has to run inside WithHeadEepromOpen. It reports no failure; a byte that was not taken shows up
// when the word is read back.
void TEMCalibrate::WriteEepromByte(int32_t address, uint8_t value) {
    ovsys_VendorRequest(kRwEeprom, static_cast<uint32_t>(address + kEepromAddressOffset),
                        kEepromIndex, 1, kDirectionOut, &value);
}

// The lowest address holds the lowest byte, so reading starts at the highest one and shifts
// upwards. Stored bytes 0x34, 0x12, 0, 0 give 0x1234.
uint32_t TEMCalibrate::ReadEepromWord(int32_t address) {
    uint32_t word = 0;
    for (int32_t i = kAmpRestoreWordBytes - 1; i >= 0; --i) {
        word = (word << 8) | ReadEepromByte(address + i);
    }
    return word;
}

// Opens and closes the EEPROM around each word of four bytes, so it can be called on its own.
void TEMCalibrate::WriteEepromWord(int32_t address, int32_t value) {
    WithHeadEepromOpen([&] {
        // Negative values are split by their bit pattern: -1 is stored as four bytes of 0xFF, the
        // same form WriteAmpRestoreValue compares on reading back.
        const auto bits = static_cast<uint32_t>(value);
        for (int32_t i = 0; i < kAmpRestoreWordBytes; ++i) {
            WriteEepromByte(address + i, static_cast<uint8_t>(bits >> (8 * i)));
        }
    });
}

// Searches downwards, so the first gain found available is the highest. A refused query counts as
// not available, and index 0 is returned without being asked for when no higher one fits.
int32_t TEMCalibrate::HighestPreAmpGainIndex() {
    for (int32_t index = miNumberPreAmpGains - 1; index > 0; --index) {
        int available = 0;
        if (IsPreAmpGainAvailable(0, kEMAmplifier, 0, index, &available) == kSdkSuccess &&
            available != 0) {
            return index;
        }
    }
    return 0;
}

// The tables start two pages plus one page per gain index into the EEPROM. With a highest index of
// 2, slot 3 and table offset 0 the address is 4 * 256 + 4 * 3 = 1036, which the byte operations
// send as 1044. Returns true only if the word reads back as written.
bool TEMCalibrate::WriteAmpRestoreValue(int32_t slot, int32_t tableOffset, int32_t value) {
    const int32_t address = (HighestPreAmpGainIndex() + 2) * kAmpRestorePageBytes +
                            kAmpRestoreWordBytes * slot + tableOffset;
    WriteEepromWord(address, value);
    return ReadEepromWord(address) == static_cast<uint32_t>(value);
}

uint32_t TEMCalibrate::AmpRestoreModeBlockStart() {
    // Zero-filled, and its last byte is set to zero again after the call, so the comparison cannot
    // run past the buffer.
    std::array<char, kChannelNameBufferSize> name{};
    ovsys_GetChannelName(0, name.data());
    name.back() = '\0';
    // Both conditions are needed for the 1L block: a Mstrx2 camera, and a first channel named 1L
    // in either case. Anything else uses the other block.
    return IsMstrx2Camera() && ::strcasecmp(name.data(), "1L") == 0 ? kModeBlock1L
                                                                    : kModeBlockOther;
}

// Fills the 16-byte block with one and the same mode value, which takes at least 16 * 25 = 400 ms.
// The start is already the request's own value, so the offset of 8 used for the table bytes is not
// added: the 1L block runs from 4000 to 4015.
void TEMCalibrate::WriteAmpRestoreMode(uint8_t mode) {
    WithHeadEepromOpen([&] {
        const uint32_t start = AmpRestoreModeBlockStart();
        SendUnlockText(kEepWrOn);
        for (uint32_t i = 0; i < kModeBlockBytes; ++i) {
            uint8_t value = mode;
            ovsys_VendorRequest(kRwEeprom, start + i, kEepromIndex, 1, kDirectionOut, &value);
            SleepMilliseconds(kModeByteWaitMs);
        }
        SendUnlockText(kEepWrOff);
    });
    // Comes after the EEPROM is closed again, so the reload finds the complete block.
    ovsys_ReloadHeadData();
}

// Averages a window that ends just left of the image's middle, converted from sensor pixels to
// binned ones. At a binning of 4 by 512 and an image 256 columns wide it is 64 / 4 = 16 columns,
// 112 to 127, in rows 0 and 1.
float TEMCalibrate::MeasureCentreSignal(bool& saturated) {
    const int32_t hbin = std::max(miHBin, 1);
    const int32_t vbin = std::max(miVBin, 1);
    const int32_t width = kCentreWindowPixels / hbin;
    std::array<int32_t, 4> window{miImageWidth / 2 - width, miImageWidth / 2 - 1, 0, 1};
    // With more than 64 sensor rows in a bin the height would come out as 0 rows, so the first two
    // binned rows set above are used instead.
    if (vbin <= kCentreWindowPixels) {
        const int32_t height = kCentreWindowPixels / vbin;
        window[2] = miImageHeight / 2 - height;
        window[3] = miImageHeight / 2 - 1;
    }
    // The window is read from the frame buffer: it has to lie inside the binned image.
    const bool inside =
        window[0] >= 0 && window[0] <= window[1] && window[2] >= 0 && window[2] <= window[3] &&
        window[1] < miImageWidth && window[3] < miImageHeight &&
        static_cast<std::size_t>(miImageWidth) * miImageHeight <= mImageBuffer.size();
    if (!inside) {
        SetState(TRunState::kIdle);
        throw TOrvelException(kCannotSetUpText, kCannotSetUpCamera);
    }
    saturated = false;
    GuardSdkCall("GetAcquiredData", GetAcquiredData(mImageBuffer.data(), mImageBuffer.size()));
    return WindowMean(window, saturated);
}

// Steps the DAC until the centre level, cut to a whole number, falls within the window around
// `target`, and returns that DAC value or -1 once the trials are used up. `level` is then the last
// one measured, which the caller logs. If a level of 0 already satisfied the target, `start` would
// be returned with no DAC written and `level` unchanged.
int32_t TEMCalibrate::FindAmpRestoreDac(int32_t target, int32_t start, float& level) {
    GuardSdkCall("StartAcquisition", StartAcquisition());
    WaitWhileAcquiring();
    int32_t truncated = 0;
    int32_t dac = start;
    for (int32_t trial = 0; !TAmpRestoreSearch::IsWithinWindow(truncated, target); ++trial) {
        // The loop condition is tested first, so a match on the last allowed trial still counts as
        // found.
        if (trial == TAmpRestoreSearch::kTrialLimit) {
            return -1;
        }
        // The first step is worked out from a level of 0, since nothing has been measured yet;
        // later steps use the level the previous DAC value gave.
        dac = TAmpRestoreSearch::NextDac(dac, truncated, target);
        WriteAmpRestoreDac(dac);
        GuardSdkCall("StartAcquisition", StartAcquisition());
        WaitWhileAcquiring();
        bool saturated = false;
        level = MeasureCentreSignal(saturated);
        truncated = static_cast<int32_t>(std::trunc(level));
    }
    return dac;
}

// Used for the log tables alone, so a refused call gives an empty text instead of ending the run.
std::string TEMCalibrate::PreAmpGainText() {
    std::array<char, kPreAmpGainTextSize> text{};
    if (GetPreAmpGainText(kPreAmpGainIndex, text.data(), static_cast<int>(text.size())) !=
        kSdkSuccess) {
        return {};
    }
    text.back() = '\0';
    return text.data();
}

// Goes through the speeds and, at each, through the gain points, searching one DAC value per
// point. The three values of a speed are handed over together after the last search, so a speed
// whose search fails hands over none, while speeds finished before it have already been passed on.
void TEMCalibrate::SetUpAmpRestoreValues() {
    Log("\nSetUpAmpRestoreValues:\n\nHSS\tPAG\t\tGain\tSigLevel\tDAC\n");
    GuardSdkCall("SetPreAmpGain", SetPreAmpGain(kPreAmpGainIndex));
    const std::string preAmpText = PreAmpGainText();
    const auto [speedCount, speeds] = RestoredSpeeds(mHSSpeeds);
    for (const auto& [index, speed] : speeds) {
        const int32_t column = TAmpRestoreSearch::SpeedColumn(speedCount, index);
        if (!TAmpRestoreSearch::IsStorableColumn(column)) {
            // The SDK's tables have no such column; its speed keeps the values it has.
            std::ostringstream text;
            text << "Not setting up Amp Restore for HSS " << static_cast<int32_t>(speed)
                 << " MHz - no column " << column << "\n";
            Log(text.str());
            continue;
        }
        // Takes the index in the full speed table, which is why RestoredSpeeds keeps it beside the
        // speed.
        SetHSSpeed(kEMAmplifier, index);
        const int32_t target = TAmpRestoreSearch::TargetLevel(speedCount, index, miHBin);
        std::array<int32_t, TAmpRestoreSearch::kGainPoints.size()> dacs{};
        for (std::size_t point = 0; point < dacs.size(); ++point) {
            const int32_t gain = TAmpRestoreSearch::kGainPoints[point].mGain;
            GuardSdkCall("SetEMCCDGain", SetEMCCDGain(gain));
            // The gain has to settle before the first frame, or the search would tune the DAC to a
            // level that is still moving.
            SleepMilliseconds(kGainSettleMs);
            GuardSdkCall("StartAcquisition", StartAcquisition());
            WaitWhileAcquiring();
            float level = 0.0f;
            dacs[point] = FindAmpRestoreDac(target, TAmpRestoreSearch::kStartDac, level);
            // -1 means the trials ran out. The run stops here, with the last level and the target
            // logged to show how far off the search was.
            if (dacs[point] < 0) {
                std::ostringstream text;
                text << "\nAmp Restore DAC search gave up - HSS " << static_cast<int32_t>(speed)
                     << " MHz, Gain " << gain << ", Level " << std::fixed << std::setprecision(1)
                     << level << ", Target " << target << "\n";
                Log(text.str());
                SetState(TRunState::kIdle);
                throw TOrvelException(kCannotSetUpText, kCannotSetUpCamera);
            }
            std::ostringstream row;
            row << static_cast<int32_t>(speed) << "\t" << preAmpText << "\t" << gain << "\t"
                << std::fixed << std::setprecision(1) << level << "\t" << dacs[point];
            Log(row.str());
        }
        ovsys_SetAmpRestoreValues(column, kPreAmpGainRow, dacs[0], dacs[1], dacs[2]);
    }
    // The EM gain goes back to 0 once the last speed is done, so the steps that follow do not
    // inherit the last gain point.
    GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
}

// Brackets the searches: the measuring mode is written and the camera settings changed before
// them, and the restored mode and normal settings follow. A setting changed in the first half
// needs its counterpart in the second.
void TEMCalibrate::ConfigureAmpRestore() {
    Log("Configure Amp Restore:\n");
    WriteAmpRestoreMode(kModeMeasure);
    ovsys_EnableRegisterOverride(0);
    GuardSdkCall("SetEMGainMode", SetEMGainMode(kEMGainModeFullScale));
    // Called again after each change of the EM gain mode, so the range is set under the mode then
    // in force.
    UseFullEMRangeAtGainZero();
    GuardSdkCall("SetBaselineClamp", SetBaselineClamp(0));
    // The higher amplitude is used for the searches when columns are binned, as with the 1L
    // binning of 4; the second half sets it to 0 either way.
    GuardSdkCall("SetVSAmplitude", SetVSAmplitude(miHBin > 1 ? 2 : 0));
    GuardSdkCall("SetNumberAccumulations", SetNumberAccumulations(1));
    GuardSdkCall("SetNumberKinetics", SetNumberKinetics(1));
    SetUpAmpRestoreValues();
    WriteAmpRestoreMode(kModeRestored);
    GuardSdkCall("SetBaselineClamp", SetBaselineClamp(1));
    GuardSdkCall("SetVSAmplitude", SetVSAmplitude(0));
    // The searches ran on single exposures; this brings back the shared count that
    // SetUpProfileAcquisition also uses.
    GuardSdkCall("SetNumberAccumulations", SetNumberAccumulations(giNumberAccumulations));
    GuardSdkCall("SetNumberKinetics", SetNumberKinetics(1));
    ovsys_EnableRegisterOverride(1);
    GuardSdkCall("SetEMGainMode", SetEMGainMode(kEMGainModeLinear));
    UseFullEMRangeAtGainZero();
}

// Cameras without a 1L channel have nothing to configure and return 0 at once. Otherwise the
// result is 1 after a stop request, 0 when the step ran and -1 when it was not running to begin
// with.
int TEMCalibrate::ReconfigureAmpRestore() {
    if (!mbChannel1L) {
        return 0;
    }
    mRunState.BeginStep();
    if (mpProgress != nullptr) {
        mpProgress->SetMainProgress(0);
        mpProgress->SetSubProgress(0);
    }
    int result = -1;
    if (IsRunning()) {
        std::ostringstream banner;
        banner << "Re-configure Amp Restore for camera X-" << miSerialNumber << "\n"
               << "=======================================\n";
        Log(banner.str());
        // Without a stable temperature the configuration and its settling minute are skipped, yet
        // the result is still 0: it says that the step ran, not that new values were stored.
        if (StabiliseForStep(GetFitTemperature()) == kStabilised) {
            ConfigureAmpRestore();
            SleepMilliseconds(kReconfigureSettleMs);
        }
        result = 0;
    }
    // Tested last, so a stop request overrides either earlier result.
    if (IsStopping()) {
        result = 1;
    }
    return result;
}

int TEMCalibrate::SwitchLEDsOff() {
    // The LED control is touched only with a camera connected and LEDs present; otherwise there is
    // nothing to switch and the call still returns 0.
    if (mbConnected && mbHasLEDs) {
        mLEDControl.SetState(TLEDControl::kStateOff);
        mLEDControl.SetBrightness(0);
    }
    return 0;
}

// Writes the saved DAC values back to their slots in the head EEPROM, three gain points to a
// speed. Does nothing when no values were saved.
int TEMCalibrate::RestoreOriginalAmpRestoreValues() {
    if (mAmpRestoreValues.empty()) {
        return 0;
    }
    Log("\nRestore original Amp Restore values:\n\nHSS\tPAG\t\tGain\tDAC\n");
    const std::string preAmpText = PreAmpGainText();
    const auto [speedCount, speeds] = RestoredSpeeds(mHSSpeeds);
    for (const auto& [index, speed] : speeds) {
        const int32_t slot = TAmpRestoreSearch::RestoreSlot(speedCount, index);
        if (!TAmpRestoreSearch::IsStorableColumn(slot)) {
            // Past the last slot the address would fall into the next table.
            continue;
        }
        for (const TAmpRestoreSearch::TGainPoint& point : TAmpRestoreSearch::kGainPoints) {
            int32_t value = 0;
            // Looked up with find, so a missing slot or table offset adds no entry to the map; its
            // value is then written as 0.
            if (const auto saved = mAmpRestoreValues.find(slot); saved != mAmpRestoreValues.end()) {
                if (const auto entry = saved->second.find(point.mTableOffset);
                    entry != saved->second.end()) {
                    value = entry->second;
                }
            }
            WriteAmpRestoreValue(slot, point.mTableOffset, value);
            std::ostringstream row;
            row << static_cast<int32_t>(speed) << "\t" << preAmpText << "\t" << point.mGain
                << "\t\t" << value;
            Log(row.str());
        }
    }
    // Cleared only after the whole loop, so a second call does nothing, while a call cut short by
    // an exception keeps the values and can be repeated from the start.
    mAmpRestoreValues.clear();
    return 0;
}
