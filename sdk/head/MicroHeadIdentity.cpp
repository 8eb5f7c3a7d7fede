// The head identity steps of the acquisition set-up: the identity copied from the settings, the
// front-end addresses of the USB intensified head, the front-end revision, the head firmware
// version table, the head parameter command and the Brenta/Kolm sensor readout-mode switch.
#include <array>
#include <cstring>
#include <memory>

#include "head/Micro.h"
#include "settings/AcqData.h"
#include "util/Clock.h"

namespace {

// Copies the head's identity from the settings into Micro, derives front-end addresses from it,
// reads the firmware version and switches the sensor readout mode of Brenta and Kolm heads.
// ApplyHeadIdentity must store the option text before ApplyBoardRevisionAddresses reads its first
// letter. ApplySensorReadoutMode compares the settings with those applied last and runs
// SwitchSensorReadoutMode on a difference or on force, leaving the outcome in miGainConfigState.
// Firmware versions go into one static table shared by all Micro objects and indexed by camera.
constexpr uint32_t kFirmwareVersionCommand = 3;
constexpr uint8_t kRegisterSpeedSelect = 140;
constexpr uint8_t kRegisterModeControl = 138;
constexpr uint8_t kRegisterModeStatus = 128;
constexpr uint8_t kRegisterModeRestart = 135;
constexpr uint8_t kModeStatusDone = 0x80;
constexpr uint8_t kModeRestartBit = 0x08;
constexpr uint8_t kMCPDACAddressRevisionC = 72;
constexpr uint8_t kMCPDACAddressLaterRevision = 96;
constexpr uint8_t kGatingAddress = 112;
constexpr int32_t kModeSwitchPolls = 100;
constexpr int32_t kFirstSensorModeVersion = 11;
constexpr int32_t kLastRevisionTextVersion = 24;
constexpr int32_t kSpeedSelectBoardId = 21;
constexpr float kFastSpeedMHz = 4.9f;

struct TFirmwareVersion {
    uint16_t version = 0;
    uint16_t build = 0;
};

// The table is created zeroed on first use, so a camera that was never queried reads as version 0,
// build 0.
std::array<TFirmwareVersion, Micro::kCameraCount>& FirmwareVersions() {
    static std::array<TFirmwareVersion, Micro::kCameraCount> versions;
    return versions;
}

// C is left out because the caller gives it an address of its own. A, B and characters that are
// not letters also return false.
bool IsLaterRevisionLetter(char letter) {
    return (letter >= 'D' && letter <= 'Z') || (letter >= 'd' && letter <= 'z');
}

// The source needs no terminator, but it must have at least `length` readable bytes; the copy gets
// its own terminator.
std::unique_ptr<char[]> CopyText(const char* text, std::size_t length) {
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    return copy;
}

// The selected readout speed and its owning channel; a selection outside the list reads as
// speed 0 on channel 0.
float SelectedSpeed(const TAcqData& settings) {
    const int32_t index = settings.readout_index;
    // The bound is the capacity of the list, not the number of speeds in use.
    return index >= 0 && index < TAcqData::kMaxCombinedSpeeds ? settings.readout_speed[index]
                                                              : 0.0f;
}

int32_t SelectedChannel(const TAcqData& settings) {
    const int32_t index = settings.readout_index;
    return index >= 0 && index < TAcqData::kMaxCombinedSpeeds ? settings.readout_channel[index] : 0;
}

int32_t FirstSubImageHorizontalBinning(const TAcqData& settings) {
    return settings.sub_images.empty() ? 0 : settings.sub_images.front().horizontal_bin;
}

}  // namespace

void Micro::ApplyHeadIdentity(TAcqData& settings) {
    miHeadEngineVersion = static_cast<uint8_t>(settings.miEngineVersion);
    miHeadEngineRevision = static_cast<uint8_t>(settings.miEngineRevision);
    // The engine version is the head's revision: above 100 its sequencer takes the memory image
    // and runs the high-speed blocks.
    miHeadRevision = miHeadEngineVersion;
    miHeadRevisionMinor = miHeadEngineRevision;
    mHeadStructureVersion = settings.miEPROMVersion;
    mp_headModelText = CopyText(settings.mHeadModel.data(), settings.mHeadModel.size());
    // From structure version 24 on, the option text is left as it was, and the address choice
    // below works with whatever it already holds.
    if (mHeadStructureVersion < kLastRevisionTextVersion) {
        // The search stops one byte before the end of the field, so a text without a terminator is
        // not read past it.
        mp_headOptionText = CopyText(settings.mHeadboard,
                                     strnlen(settings.mHeadboard, sizeof settings.mHeadboard - 1));
    }
    // strncpy adds no terminator when the name fills the field, so the next line sets one. Unlike
    // the copies above, this one goes from the head object into the settings.
    std::strncpy(settings.szHead, maModelName.data(), sizeof settings.szHead - 1);
    settings.szHead[sizeof settings.szHead - 1] = '\0';
    ApplyBoardRevisionAddresses(settings);
}

int32_t Micro::ApplyBoardRevisionAddresses(TAcqData& settings) {
    // Revision C gets addresses 72 and 112, D to Z get 96 and 112. With an empty text or another
    // first character both addresses keep their values.
    if (IsDEVIDIZ() && mp_headOptionText && mp_headOptionText[0] != '\0') {
        const char letter = mp_headOptionText[0];
        if (letter == 'c' || letter == 'C') {
            miFrontEndAddress = kMCPDACAddressRevisionC;
            miFrontEndAddress2 = kGatingAddress;
        } else if (IsLaterRevisionLetter(letter)) {
            miFrontEndAddress = kMCPDACAddressLaterRevision;
            miFrontEndAddress2 = kGatingAddress;
        }
    }
    ApplyDDGLiteSettings(settings);
    return 0;
}

int32_t Micro::GetFrontEndRevision() const {
    // A non-zero gater option makes the revision read as 0, except on iDEVIDIZ heads, which report
    // it regardless.
    return miGaterOption == 0 || IsDEVIDIZ() ? miFrontEndRevision : 0;
}

uint32_t Micro::GetHeadFirmwareVersion(uint16_t& version, uint16_t& build) {
    version = 0;
    build = 0;
    uint32_t result = kSuccess;
    // USB heads are not asked: they report success with version 0 and build 0.
    if (!IsUSB()) {
        const TMailboxRecord command{kFirmwareVersionCommand, 0, 0, 0};
        TMailboxRecord reply;
        result = ExecuteMailboxCommand(command, reply);
        if (result == kSuccess) {
            // The reply packs both numbers into one word: 0x000201B5 is version 2, build 437.
            version = static_cast<uint16_t>(reply.p1 >> 16);
            build = static_cast<uint16_t>(reply.p1 & 0xFFFF);
        }
    }
    // Stored after a failure too, so a failed query replaces an earlier version with zeros.
    // miCameraIndex must be a valid table index here.
    FirmwareVersions()[static_cast<std::size_t>(miCameraIndex)] = {version, build};
    return result;
}

void Micro::GetStoredHeadFirmwareVersion(int32_t cameraIndex, uint16_t& version, uint16_t& build) {
    version = 0;
    build = 0;
    if (cameraIndex >= 0 && cameraIndex < kCameraCount) {
        const TFirmwareVersion& stored = FirmwareVersions()[static_cast<std::size_t>(cameraIndex)];
        version = stored.version;
        build = stored.build;
    }
}

uint32_t Micro::SendHeadParameter(int32_t parameter, int32_t value) {
    return SetHeadSetting(parameter, value);
}

void Micro::ApplySensorReadoutMode(TAcqData& settings, bool force) {
    // Set before the model test, so other heads get a status as well. A switch that fails later
    // overwrites it.
    miGainConfigState =
        mHeadStructureVersion < kFirstSensorModeVersion ? kSetupStatusOldStructure : kSetupStatusOk;
    if (!IsBrenta() && !IsKolm()) {
        return;
    }
    const bool newFirmware = settings.mHeadNewFirmware != 0;
    const int32_t speedIndex = settings.readout_index;
    uint8_t boardId = 0;
    uint8_t revision = 0;
    ReadFrontEndRegisters(boardId, revision);
    // The speed select follows a change of speed index only; force does not repeat it. The limit
    // itself counts as slow: 4.9 writes 0 and 5.0 writes 1.
    if (newFirmware && boardId >= kSpeedSelectBoardId && speedIndex != mAppliedSpeedIndex) {
        I2CWrite(kControlDevice, kRegisterSpeedSelect,
                 SelectedSpeed(settings) > kFastSpeedMHz ? 1 : 0);
    }
    const int32_t binning = FirstSubImageHorizontalBinning(settings);
    // Has to be evaluated before the applied values are updated at the end, otherwise no change
    // would ever be seen.
    const bool unchanged = settings.mSensorModeWord == mAppliedSensorMode &&
                           settings.mSensorModeRequest == mAppliedModeRequest &&
                           speedIndex == mAppliedSpeedIndex && binning == mAppliedHorizontalBin;
    if (!unchanged || force) {
        SwitchSensorReadoutMode(settings, newFirmware);
    }
    mAppliedSensorMode = settings.mSensorModeWord;
    // Read again after the switch, which may have cleared the request from 1 to 0. Storing the
    // cleared value keeps the next call from seeing a change and switching again.
    mAppliedModeRequest = settings.mSensorModeRequest;
    mAppliedSpeedIndex = speedIndex;
    mAppliedHorizontalBin = binning;
}

void Micro::SwitchSensorReadoutMode(TAcqData& settings, bool newFirmware) {
    // The pattern is reloaded twice: with the flag set before the mode registers are touched, and
    // with it cleared once they are done.
    settings.mbPatternReload = 1;
    ReloadReadoutPattern(settings);
    I2CWrite(kControlDevice, kRegisterModeControl, 8);
    SleepMilliseconds(200);
    const int32_t channel = SelectedChannel(settings);
    if (settings.mSensorModeWord == 1) {
        if (settings.mSensorModeRequest == 1) {
            // A register that could not be read is not rewritten from a guess.
            uint8_t status = 0;
            if (I2CRead(kControlDevice, kRegisterModeStatus, status) == kSuccess) {
                // Pulses bit 3 and keeps the other bits: a status of 0x81 is written as 0x89, then
                // as 0x81 again.
                I2CWrite(kControlDevice, kRegisterModeStatus, status | kModeRestartBit);
                I2CWrite(kControlDevice, kRegisterModeStatus,
                         static_cast<uint8_t>(status & ~kModeRestartBit));
            } else {
                miGainConfigState = kSetupStatusSwitchTimedOut;
            }
            // The request is used up even when the status read failed, so it acts once per
            // setting.
            settings.mSensorModeRequest = 0;
        }
        I2CWrite(kControlDevice, kRegisterModeControl, 24);
    } else if (channel == 1 || (channel == 0 && newFirmware)) {
        // This is the one branch that waits for the head to report completion. The branch below
        // relies on fixed 200 ms pauses and cannot time out.
        I2CWrite(kControlDevice, kRegisterModeControl, 40);
        if (!WaitForSensorModeSwitch()) {
            miGainConfigState = kSetupStatusSwitchTimedOut;
        }
    } else {
        I2CWrite(kControlDevice, kRegisterModeControl, 0);
        SleepMilliseconds(200);
        I2CWrite(kControlDevice, kRegisterModeRestart, 73);
        SleepMilliseconds(200);
        I2CWrite(kControlDevice, kRegisterModeRestart, 89);
    }
    settings.mbPatternReload = 0;
    ReloadReadoutPattern(settings);
}

// A failed read ends the wait as a failed switch: the head's state is then unknown.
bool Micro::WaitForSensorModeSwitch() {
    // With 100 reads and a 100 ms pause after each unfinished one, the wait ends after about ten
    // seconds plus the transfer time.
    for (int32_t reads = 0; reads < kModeSwitchPolls; ++reads) {
        uint8_t status = 0;
        if (I2CRead(kControlDevice, kRegisterModeStatus, status) != kSuccess) {
            return false;
        }
        if ((status & kModeStatusDone) != 0) {
            return true;
        }
        SleepMilliseconds(100);
    }
    return false;
}
