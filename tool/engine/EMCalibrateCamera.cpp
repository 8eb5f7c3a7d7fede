// TEMCalibrate: connecting to a camera and checking that it can be calibrated, reading its
// identity and speed tables, the camera report and the fit temperature.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "engine/EngineErrors.h"
#include "util/OrvelException.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>
#include <utility>

namespace {

// The code that the direct comparisons below test SDK answers against. Calls made without
// GuardSdkCall either compare with it themselves or leave a default in place on failure.
constexpr unsigned int kSdkSuccess = 20002;

// The identity texts keep at most this many characters.
constexpr std::size_t kIdentityTextLength = 18;
// Room for any text information item (the widest holds 30 characters).
constexpr std::size_t kItemBufferSize = 256;
// Room for GetHeadModel's text and for ovsys_GetChannelName's (at most 15 characters).
constexpr std::size_t kHeadModelBufferSize = 260;
constexpr std::size_t kChannelNameBufferSize = 64;

// Item numbers for ovsys_EEPRD, which takes an untyped destination, so each number has to be
// paired with the right kind of variable: a character buffer for the three texts, an int32_t for
// the structure version and a single byte for the write count.
constexpr uint32_t kHeadModelItem = 7;
constexpr uint32_t kDeviceItem = 8;
constexpr uint32_t kStructureVersionItem = 2;
constexpr uint32_t kMasterFileItem = 79;
constexpr uint32_t kCalibrationWritesItem = 542;
constexpr int32_t kMinimumStructureVersion = 15;

// A camera model the calibration knows: its measurement windows and vertical binning.
struct TCompatibleModel {
    // Both codes are searched for as parts of the camera's texts, not compared whole, so a new
    // code must not also occur inside the text of another model.
    std::string_view headCode;
    std::string_view deviceCode;
    std::array<int32_t, 4> windowA;
    std::array<int32_t, 4> windowB;
    int32_t verticalBinning;
};

// The search takes the first row that matches, and miModelIndex is the position in this table, so
// inserting or reordering rows changes the index of the rows after them. The "60" and "285" rows
// are listed although CheckCameraAndSetUp turns those devices down: being found here gives them
// their own message instead of the general one.
constexpr std::array<TCompatibleModel, 7> kCompatibleModels{{
    {"QU8", "97", {160, 223, 1, 6}, {288, 351, 1, 6}, 64},
    {"QU8", "88", {128, 383, 0, 7}, {640, 895, 0, 7}, 128},
    {"QU8", "60", {1, 32, 1, 2}, {97, 126, 1, 2}, 32},
    {"QV8", "60", {1, 32, 1, 2}, {97, 126, 1, 2}, 32},
    {"QU8", "285", {128, 383, 0, 7}, {640, 895, 0, 7}, 128},
    {"QV8", "285", {128, 383, 0, 7}, {640, 895, 0, 7}, 128},
    {"QU8", "795", {128, 383, 0, 7}, {640, 895, 0, 7}, 128},
}};

// The vertical shift speed the "795" cameras need at 10 MHz, and how far its limit is raised.
constexpr float kSlowestVSSpeedFloor = 50.0f;
// The limit itself is still tried: starting at 50 and going up by 1, the search makes at most 951
// attempts before it gives up.
constexpr float kSlowestVSLimitBound = 1000.0f;

constexpr float kUltraLEDRequiredBaseSignal = 350.0f;

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The thresholds of a camera type.
struct TConstants {
    int32_t vsDacMax;
    int32_t vsDacAddress;
    float saturationLevel;
    float darknessThreshold;
    int32_t requiredBaseSignal;
};

// Sets chosen by CameraType in SetConstants. The DAC range, its address and the signal thresholds
// belong together, so they are switched as one unit and not one by one.
constexpr TConstants kType21Constants{255, 44, gfSaturationLevelType21, gfDarknessThresholds[1],
                                      400};
constexpr TConstants kOtherConstants{4095, 12, gfSaturationLevelOther, gfDarknessThresholds[0],
                                     125};

}  // namespace

// Selects the camera by handle before anything else, because the later SDK calls carry no handle
// and work on the current camera. With skipInitialise the driver is used in the state it is
// already in. A non-zero result from the check marks the run as failed and is also passed to the
// caller.
int TEMCalibrate::Connect(int32_t cameraIndex, bool skipInitialise) {
    int handle = 0;
    GuardSdkCall("GetCameraHandle", GetCameraHandle(cameraIndex, &handle));
    GuardSdkCall("SetCurrentCamera", SetCurrentCamera(handle));
    if (!skipInitialise && Initialize("./") != kSdkSuccess) {
        SetState(TRunState::kFailed);
        throw TOrvelException("Could not initialise driver! Check camera.", kDriverNotInitialised);
    }
    mbConnected = true;
    // CheckCameraAndSetUp returns -1 in any state but idle, so the state has to change before the
    // call.
    SetState(TRunState::kIdle);
    const int result = CheckCameraAndSetUp();
    if (result != 0) {
        SetState(TRunState::kFailed);
    }
    return result;
}

// Reads the camera first, then rejects unsuitable ones, and only then programs the acquisition. A
// camera that fails a check therefore gets none of the acquisition settings below. Unsuitable
// cameras leave by exception; a return value other than 0 means the state was not idle.
int TEMCalibrate::CheckCameraAndSetUp() {
    if (GetState() != TRunState::kIdle) {
        return -1;
    }
    std::ostringstream report;
    const int readResult = ReadCameraAndSetDefaults();
    if (readResult != 0) {
        return readResult;
    }
    // The two texts were filled by ReadCameraAndSetDefaults just above. A head model containing
    // "QU8" with a device containing "88", for example, ends at the second row and index 1.
    const auto model = std::ranges::find_if(kCompatibleModels, [this](const TCompatibleModel& m) {
        return Contains(msHeadModel, m.headCode) && Contains(msDevice, m.deviceCode);
    });
    if (model == kCompatibleModels.end()) {
        throw TOrvelException(kNotCompatibleText, kCameraNotCompatible);
    }
    miModelIndex = static_cast<int32_t>(model - kCompatibleModels.begin());
    if (Contains(msDevice, "60")) {
        throw TOrvelException("The Vexa 736 is not Brixel compatible.\n", kCameraNotCompatible);
    }
    if (Contains(msDevice, "285")) {
        throw TOrvelException("The Vexa 748 does not require EM Calibration.\n",
                              kCameraNotCompatible);
    }
    // Two conditions must both hold: one of the two master file marks, and a structure version of
    // at least 15. Version 14 is rejected even with a valid mark, and version 20 is rejected
    // without one.
    if ((!Contains(msMasterFile, "mstr+") && !Contains(msMasterFile, "mstrx")) ||
        miEEPROMStructureVersion < kMinimumStructureVersion) {
        throw TOrvelException(
            "The camera is not Brixel Ready.\nPlease contact Orvel Technology product support",
            kCameraNotCompatible);
    }
    // Clearing the record first leaves nothing from an earlier connection in it, and it carries
    // its own size into the call.
    mCapabilities = CapabilitiesRecord{};
    mCapabilities.Size = sizeof(CapabilitiesRecord);
    GuardSdkCall("GetCapabilities", GetCapabilities(&mCapabilities));
    // Needs mbChannel1L, which ReadCameraAndSetDefaults has already settled through
    // IsChannel1LCamera. Moved above that call, it would use an old flag for the lower DAC bound.
    SetConstants();
    miVBin = model->verticalBinning;
    miHBin = 1;
    // A record that cannot be read is reported as far as it was read.
    mEEPROMData.Read();
    // Relies on the speed tables built during the camera read as well as on the record read just
    // before. The text is only collected here and reaches the log at the end of the setup.
    ReportStoredCoefficients(report);

    GuardSdkCall("SetADChannel", SetADChannel(0));
    ovsys_EnableRegisterOverride(1);
    GuardSdkCall("SetReadMode", SetReadMode(4));
    GuardSdkCall("SetAcquisitionMode", SetAcquisitionMode(3));
    GuardSdkCall("SetAccumulationCycleTime", SetAccumulationCycleTime(0.0f));
    GuardSdkCall("SetNumberAccumulations", SetNumberAccumulations(giNumberAccumulations));
    GuardSdkCall("SetFrameTransferMode", SetFrameTransferMode(0));
    GuardSdkCall("SetNumberKinetics", SetNumberKinetics(1));

    miWindowA = model->windowA;
    miWindowB = model->windowB;
    SetAcquisitionArea();
    SetUpProfileAcquisition();
    // A 1L camera skips LED detection altogether, and the separate LED area is set only when
    // detection has found LEDs.
    if (!mbChannel1L) {
        DetectLEDs();
        if (mbHasLEDs) {
            SetLEDAcquisitionArea();
        }
    }
    Log(report.str());
    return 0;
}

// Walks the slots once across all channels, without restarting for each one. A channel's number of
// speeds only limits how many used slots its turn may print. With two speeds in the first channel
// and slot 1 unused, its turn prints slots 0 and 2 and the next channel goes on at slot 3.
void TEMCalibrate::ReportStoredCoefficients(std::ostream& stream) const {
    // The walk ends with the slot table or the record's slots, whichever is shorter.
    const int32_t slots = static_cast<int32_t>(
        std::min<std::size_t>(mSlotHSSpeeds.size(), TBrixelEEPROMData::kSlotCount));
    int32_t slot = 0;
    for (const std::vector<float>& channelSpeeds : mHSSpeeds) {
        std::size_t count = 0;
        while (count < channelSpeeds.size() && slot < slots) {
            if (IsCoefficientSlotUsed(slot)) {
                TBrixelEEPROMData::TSlot values;
                mEEPROMData.GetSlot(static_cast<uint32_t>(slot), values);
                stream << "Brixel Coefficients[" << slot << "] = [ " << values.mCoefficientA << ", "
                       << values.mCoefficientB << ", " << values.mCoefficientC
                       << " ] Shift Factor = " << values.mShiftFactor << "\n";
                ++count;
            }
            // Unused slots advance the walk too but do not count towards the channel's share.
            // Without this step the loop would never get past an unused slot.
            ++slot;
        }
    }
    // The cast makes the temperature print as a number; a one-byte integer would go to the stream
    // as a character.
    stream << "Brixel Fit Temperature = [ " << static_cast<int>(mEEPROMData.GetFitTemperature())
           << " ]\n"
           << "Brixel Max Gain        = [ " << mEEPROMData.GetMaximumGain() << " ]\n";
}

// Copies the set for the camera type into the members and logs it. Call it after
// IsChannel1LCamera, which decides the lower DAC bound.
void TEMCalibrate::SetConstants() {
    const TConstants& constants =
        CameraType() == kCameraType21 ? kType21Constants : kOtherConstants;
    miVSDacMin = mbChannel1L ? 124 : 1;
    miVSDacMax = constants.vsDacMax;
    miVSDacAddress = constants.vsDacAddress;
    mfSaturationLevel = constants.saturationLevel;
    mfDarknessThreshold = constants.darknessThreshold;
    miRequiredBaseSignal = constants.requiredBaseSignal;
    // Starts in the middle of the range, with integer division. A type 21 camera gets (255 + 1) /
    // 2 = 128, or (255 + 124) / 2 = 189 when it is 1L; the others get 2048 or 2109.
    miVSDacLevel = (miVSDacMax + miVSDacMin) / 2;

    std::ostringstream text;
    text << "\nSetting Constants:\n"
         << "VS_DAC_MIN = [ " << miVSDacMin << " ]\n"
         << "VS_DAC_MAX = [ " << miVSDacMax << " ]\n"
         << "VS_DAC_ADDRESS = [ " << miVSDacAddress << " ]\n"
         << "SATURATION_LEVEL = [ " << mfSaturationLevel << " ]\n"
         << "CAMERA_DARKNESS_THRESHOLD = [ " << mfDarknessThreshold << " ]\n"
         << "REQUIRED_BASE_SIGNAL = [ " << miRequiredBaseSignal << " ]\n"
         << "ULTRA LED REQUIRED_BASE_SIGNAL = [ " << kUltraLEDRequiredBaseSignal << " ]\n";
    Log(text.str());
}

// The read goes into a buffer wider than any text item, and the cut to 18 characters comes
// afterwards. A 30-character text thus loses its last 12, and the model codes and master file
// marks are found only within the first 18. The bounded length also means the result does not
// depend on a terminator.
std::string TEMCalibrate::ReadIdentityText(uint32_t item) {
    std::array<char, kItemBufferSize> buffer{};
    GuardSdkCall("ovsys_EEPRD", ovsys_EEPRD(item, buffer.data()));
    return std::string(buffer.data(), ::strnlen(buffer.data(), kIdentityTextLength));
}

// When the state is not idle, the reading is skipped and -1 returned, but the trigger, shutter,
// speed and exposure defaults are still applied, using the number of vertical speeds already held
// in the member.
int TEMCalibrate::ReadCameraAndSetDefaults() {
    // BuildHSSpeedTables adds to this total without resetting it, so it has to start from 0 here
    // or repeated connections would pile up.
    miTotalHSSpeeds = 0;
    const int result = GetState() == TRunState::kIdle ? 0 : -1;
    if (result == 0) {
        std::ostringstream report;
        GuardSdkCall("GetCameraSerialNumber", GetCameraSerialNumber(&miSerialNumber));
        GuardSdkCall("GetDetector", GetDetector(&miDetectorWidth, &miDetectorHeight));
        GuardSdkCall("GetNumberADChannels", GetNumberADChannels(&miNumberADChannels));
        GuardSdkCall("GetNumberPreAmpGains", GetNumberPreAmpGains(&miNumberPreAmpGains));
        // Failed getters write nothing: the members keep the SDK's defaults.
        ovsys_GetDummyPixels(&miDummyPixels[0], &miDummyPixels[1], &miDummyPixels[2],
                             &miDummyPixels[3]);
        ovsys_GetRegisterSize(&miRegisterSize);

        msHeadModel = ReadIdentityText(kHeadModelItem);
        msDevice = ReadIdentityText(kDeviceItem);
        int32_t version = 0;
        GuardSdkCall("ovsys_EEPRD", ovsys_EEPRD(kStructureVersionItem, &version));
        miEEPROMStructureVersion = version;
        msMasterFile = ReadIdentityText(kMasterFileItem);
        uint8_t writes = 0;
        GuardSdkCall("ovsys_EEPRD", ovsys_EEPRD(kCalibrationWritesItem, &writes));
        miBrixelWrites = writes;

        // The order matters: the tables need the AD channel count read above, SelectVSSpeed needs
        // msDevice, and the report walks the finished tables.
        BuildHSSpeedTables();
        SelectVSSpeed();
        ReportCamera(report, false);
        ReadFitTemperature();
        IsChannel1LCamera();
        Log(report.str());
    }

    GuardSdkCall("SetTriggerMode", SetTriggerMode(0));
    GuardSdkCall("SetNumberAccumulations", SetNumberAccumulations(giNumberAccumulations));
    GuardSdkCall("SetFrameTransferMode", SetFrameTransferMode(0));
    GuardSdkCall("SetNumberKinetics", SetNumberKinetics(1));
    GuardSdkCall("SetShutter", SetShutter(1, 2, 0, 0));
    // The last index is taken as the slowest speed, as in SelectVSSpeed: with 4 speeds it is index
    // 3.
    miVSSpeed = miNumberVSSpeeds - 1;
    GuardSdkCall("GetVSSpeed", GetVSSpeed(miVSSpeed, &mfVSSpeed));
    GuardSdkCall("SetVSSpeed", SetVSSpeed(miVSSpeed));
    GuardSdkCall("SetExposureTime", SetExposureTime(0.0f));
    return result;
}

// A slot counts as used when its speed occurs among the amplifier 0 speeds of any channel; one
// that came only from amplifier 1 does not. Slots outside the table or the record are unused, so
// callers may pass any index. The comparison is exact, which works because both tables are filled
// with values from GetHSSpeed.
bool TEMCalibrate::IsCoefficientSlotUsed(int32_t slot) const {
    const std::size_t slots =
        std::min<std::size_t>(mSlotHSSpeeds.size(), TBrixelEEPROMData::kSlotCount);
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots) {
        return false;
    }
    const float speed = mSlotHSSpeeds[static_cast<std::size_t>(slot)];
    return std::ranges::any_of(mHSSpeeds, [speed](const std::vector<float>& channelSpeeds) {
        return std::ranges::find(channelSpeeds, speed) != channelSpeeds.end();
    });
}

namespace {

// A count the SDK answered, or 0 when it failed or answered a negative number.
int32_t SpeedCount(int32_t channel, int32_t amplifier) {
    int count = 0;
    if (GetNumberHSSpeeds(channel, amplifier, &count) != kSdkSuccess || count < 0) {
        return 0;
    }
    return count;
}

// The result of the call is not examined: a speed the SDK does not write stays 0.
float Speed(int32_t channel, int32_t amplifier, int32_t index) {
    float speed = 0.0f;
    GetHSSpeed(channel, amplifier, index, &speed);
    return speed;
}

}  // namespace

// Fills two views of the speeds. mHSSpeeds keeps the amplifier 0 speeds per channel in SDK order,
// while the slot tables hold these plus the extra amplifier 1 speeds, sorted. If channel 0 has
// {10, 5} and {5, 1} and channel 1 has {5} and nothing, the slots are 1, 5, 5, 10 on channels 0,
// 0, 1, 0.
int TEMCalibrate::BuildHSSpeedTables() {
    const int32_t channels = std::max(miNumberADChannels, 0);
    mHSSpeeds.assign(static_cast<std::size_t>(channels), {});
    // Speed and AD channel of every slot, before sorting.
    std::vector<std::pair<float, int32_t>> collected;
    for (int32_t channel = 0; channel < channels; ++channel) {
        std::vector<float>& row = mHSSpeeds[static_cast<std::size_t>(channel)];
        const int32_t emCount = SpeedCount(channel, 0);
        miTotalHSSpeeds += emCount;
        const int32_t conventionalCount = SpeedCount(channel, 1);
        for (int32_t k = 0; k < emCount; ++k) {
            row.push_back(Speed(channel, 0, k));
            collected.emplace_back(row.back(), channel);
        }
        for (int32_t j = 0; j < conventionalCount; ++j) {
            const float speed = Speed(channel, 1, j);
            // A speed both amplifiers share gets one slot per channel, not two. The same speed on
            // another channel still gets its own.
            if (std::ranges::find(row, speed) == row.end()) {
                collected.emplace_back(speed, channel);
            }
        }
    }
    // The stable sort keeps equal speeds in channel order. The slot number is the position in the
    // camera's record, so a different order would attach stored coefficients to the wrong speed.
    std::ranges::stable_sort(collected, {}, &std::pair<float, int32_t>::first);
    mSlotHSSpeeds.clear();
    mSlotADChannels.clear();
    for (const auto& [speed, channel] : collected) {
        mSlotHSSpeeds.push_back(speed);
        mSlotADChannels.push_back(channel);
    }
    return 0;
}

// Chooses the slowest vertical speed and makes it active. A "795" device on channel 0, speed index
// 0 and 10 MHz first has its limit raised until that speed reaches 50 us; in other cases the limit
// is reset.
int TEMCalibrate::SelectVSSpeed() {
    float speed = 0.0f;
    GuardSdkCall("GetHSSpeed", GetHSSpeed(miADChannel, 0, miHSSpeed, &speed));
    const auto readSlowest = [this] {
        // The count is read again together with the speed, because the index of the slowest speed
        // depends on it and may differ after a limit change or reset.
        GuardSdkCall("GetNumberVSSpeeds", GetNumberVSSpeeds(&miNumberVSSpeeds));
        miVSSpeed = miNumberVSSpeeds - 1;
        GuardSdkCall("GetVSSpeed", GetVSSpeed(miVSSpeed, &mfVSSpeed));
    };
    if (Contains(msDevice, "795") && miHSSpeed == 0 && miADChannel == 0 && IsHSSpeed10MHz(speed)) {
        // The slowest speed is derived from the limit; it is raised until the speed suffices.
        float limit = kSlowestVSSpeedFloor;
        // If a limit of 50 gives 48 us, 51 is tried next, and so on. The test is on the speed the
        // SDK reports, not on the limit requested, and the loop ends by break or by the exception.
        for (;; limit += 1.0f) {
            if (limit > kSlowestVSLimitBound) {
                char text[TOrvelException::kMaxTextLength];
                std::snprintf(text, sizeof text,
                              "This camera is not Brixel compatible.\nIts slowest vertical shift "
                              "speed stays at %g us, below %g us.\n",
                              static_cast<double>(mfVSSpeed),
                              static_cast<double>(kSlowestVSSpeedFloor));
                throw TOrvelException(text, kCameraNotCompatible);
            }
            ovsys_SetSlowestVSSpeed(limit);
            readSlowest();
            if (mfVSSpeed >= kSlowestVSSpeedFloor) {
                break;
            }
        }
    } else {
        // A fresh load drops any limit set before.
        ovsys_EEReset();
        readSlowest();
    }
    GuardSdkCall("SetVSSpeed", SetVSSpeed(miVSSpeed));
    return 0;
}

// Writes the fresh value back into mHSSpeeds, so producing a report also refreshes the table.
// Neither index is checked; callers stay within the table's sizes.
float TEMCalibrate::ReadReportSpeed(int32_t channel, int32_t index) {
    float& entry = mHSSpeeds[static_cast<std::size_t>(channel)][static_cast<std::size_t>(index)];
    GuardSdkCall("GetHSSpeed", GetHSSpeed(channel, 0, index, &entry));
    return entry;
}

// The brief form lists the speeds of all channels on one line, such as "10, 5, 1 MHz" for {10, 5}
// and {1}. The full form gives each channel its name and each speed its own line, with no line
// break after the very last one.
int TEMCalibrate::ReportCamera(std::ostream& stream, bool brief) {
    const int32_t channels = static_cast<int32_t>(mHSSpeeds.size());
    const auto isLastSpeed = [&](int32_t channel, std::size_t index) {
        return channel == channels - 1 &&
               index + 1 == mHSSpeeds[static_cast<std::size_t>(channel)].size();
    };
    if (brief) {
        std::array<char, kHeadModelBufferSize> model{};
        // An unread model prints as nothing.
        if (GetHeadModel(model.data()) != kSdkSuccess) {
            model[0] = '\0';
        }
        model.back() = '\0';
        stream << "Serial      = X-" << miSerialNumber << "\n"
               << "Model       = " << model.data() << "\n"
               << "Sensor Size = " << miDetectorWidth << " x " << miDetectorHeight << "\n"
               << "Horizontal Shift Speeds:\n";
        for (int32_t channel = 0; channel < channels; ++channel) {
            const std::size_t count = mHSSpeeds[static_cast<std::size_t>(channel)].size();
            for (std::size_t index = 0; index < count; ++index) {
                stream << ReadReportSpeed(channel, static_cast<int32_t>(index));
                if (!isLastSpeed(channel, index)) {
                    stream << ", ";
                }
            }
        }
        stream << " MHz\n";
        return 0;
    }
    stream << "BRIXEL - Detected camera X-" << miSerialNumber << "\n"
           << "Head Model              = [ " << msHeadModel << " ]\n"
           << "Device                  = [ " << msDevice << " ]\n"
           << "EEPROM Structure Ver    = [ " << miEEPROMStructureVersion << " ]\n"
           << "Master File             = [ " << msMasterFile << " ]\n"
           << "Real Sensor Size        = [ " << miDetectorWidth << ", " << miDetectorHeight
           << " ]\n"
           << "Successful Brixel Writes = [ " << static_cast<unsigned>(miBrixelWrites) << " ]\n"
           << "Number of AD Channels   = [ " << miNumberADChannels << " ]\n";
    for (int32_t channel = 0; channel < channels; ++channel) {
        std::array<char, kChannelNameBufferSize> name{};
        GuardSdkCall("ovsys_GetChannelName", ovsys_GetChannelName(channel, name.data()));
        // Ends the text inside the buffer even if the call filled it completely.
        name.back() = '\0';
        stream << "Channel[ " << channel << " ] = " << name.data() << "\n";
        const std::size_t count = mHSSpeeds[static_cast<std::size_t>(channel)].size();
        for (std::size_t index = 0; index < count; ++index) {
            stream << "  HS Speed[ " << index
                   << " ] = " << ReadReportSpeed(channel, static_cast<int32_t>(index)) << " MHz";
            if (!isLastSpeed(channel, index)) {
                stream << "\n";
            }
        }
    }
    return 0;
}

void TEMCalibrate::ReadFitTemperature() {
    int8_t stored = 0;
    GuardSdkCall("ovsys_GetEMFitTemp", ovsys_GetEMFitTemp(&stored));
    // 0: no fit temperature stored.
    const int32_t fitTemperature = stored == 0 ? -50 : stored;
    giFitTemperature.store(fitTemperature);
    // Picks a second temperature at least 10 away from the fit temperature: -50 gives -70, -60 and
    // -65 give -80, and -70 or colder gives -60. Both comparisons are strict, so -60 and -70 fall
    // into the next case.
    miShiftTemperature = fitTemperature > -60 ? -70 : fitTemperature > -70 ? -80 : -60;
}

// Both conditions are needed, and case is ignored, so "1l" counts as well. SetConstants and the
// LED detection depend on the flag stored here.
bool TEMCalibrate::IsChannel1LCamera() {
    std::array<char, kChannelNameBufferSize> name{};
    // An unread name is not "1L".
    if (ovsys_GetChannelName(0, name.data()) != kSdkSuccess) {
        name[0] = '\0';
    }
    name.back() = '\0';
    mbChannel1L = IsMstrx2Camera() && ::strcasecmp(name.data(), "1L") == 0;
    return mbChannel1L;
}
