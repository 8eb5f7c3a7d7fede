// What the head controller reads and applies when a camera comes up and goes down: the head
// state of KCB-33 systems, the sensor compensation table, the circular buffer sized from the
// sensor, files kept in the camera's additional data, the readout-state reset at every head-data
// load and the settle delay before a USB acquisition starts.
#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <sstream>
#include <string_view>

#include "device/Device.h"
#include "head/ChannelTransferWidth.h"
#include "head/HeadData.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "head/ReadoutCapabilityProbe.h"
#include "head/SensorCompensation.h"
#include "settings/AcqData.h"
#include "settings/AdditionalDataPatternFile.h"
#include "settings/ByteBuffer.h"
#include "settings/CameraCapabilities.h"
#include "util/Clock.h"
#include "util/PathString.h"

namespace {

constexpr uint32_t kCommandHeadState = 46;
constexpr int32_t kHeadStateOff = 0;
constexpr int32_t kHeadStateOn = 1;
constexpr int32_t kHeadStateQuery = 2;
constexpr uint32_t kTimedOut = 20013;
constexpr uint32_t kInitialisationFailed = 20990;
constexpr uint8_t kRegisterCompensationEnable = 236;
constexpr uint8_t kRegisterCompensationEnable2 = 237;
constexpr std::size_t kMaxStoredFileKey = 32;
constexpr uint32_t kStartSettleMs = 10;
constexpr uint32_t kNotSupported = 20991;
constexpr int32_t kStructureVersionIndex = 10;
// The second and third additional-data words: the head's temperature circuit version and the
// newest one this system drives.
constexpr std::size_t kCircuitVersionFlag = 1;
constexpr std::size_t kSupportedCircuitVersionFlag = 2;
constexpr int16_t kSupportedCircuitVersion = 1;
// The head's two texts go to registers 170 (18 bytes) and 171 (10 bytes).
constexpr uint8_t kRegisterHeadText1 = 170;
constexpr uint8_t kRegisterHeadText2 = 171;

// The settings record of camera `camera`, or null.
TAcqData* SettingsOf(int32_t camera) {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    return tables != nullptr ? tables->GetSettings(camera) : nullptr;
}

bool FrameFitsBuffer(int32_t width, int32_t height) {
    return width > 0 && height > 0 &&
           int64_t{width} * height <= int64_t{std::numeric_limits<uint32_t>::max()};
}

}  // namespace

uint32_t Micro::SendHeadStateCommand(int32_t argument, int32_t& state) {
    TMailboxRecord command;
    TMailboxRecord reply;
    command.command = kCommandHeadState;
    command.p1 = static_cast<uint32_t>(argument);
    const uint32_t result = ExecuteMailboxCommand(command, reply);
    if (result == kSuccess) {
        state = static_cast<int32_t>(reply.p1);
    }
    return result;
}

uint32_t Micro::RunHeadInitialisationSteps() {
    if (!UsesHeadStateCommand()) {
        return kSuccess;
    }
    int32_t state = kHeadStateOff;
    const uint32_t query = SendHeadStateCommand(kHeadStateQuery, state);
    if (query != kSuccess) {
        return query;
    }
    if (state != kHeadStateOff) {
        return kSuccess;
    }
    // A head that is switching on may not answer in time; it is on all the same.
    const uint32_t result = SendHeadStateCommand(kHeadStateOn, state);
    return result == kTimedOut ? kSuccess : result;
}

uint32_t Micro::RunHeadShutdownSteps() {
    if (!UsesHeadStateCommand()) {
        return kSuccess;
    }
    int32_t state = kHeadStateOff;
    const uint32_t query = SendHeadStateCommand(kHeadStateQuery, state);
    if (query != kSuccess) {
        return query;
    }
    if (state == kHeadStateOff) {
        return kSuccess;
    }
    const uint32_t result = SendHeadStateCommand(kHeadStateOff, state);
    return result == kTimedOut ? kInitialisationFailed : result;
}

int32_t Micro::ReadHeadRecordValue(TAcqData& /*settings*/) {
    if (mp_device) {
        mp_device->Refresh();
    }
    LoadFirmware();
    return 1;
}

uint32_t Micro::SetCompensationEnable(bool enable) {
    const uint8_t value = enable ? 255 : 0;
    const uint32_t result = I2CWrite(kControlDevice, kRegisterCompensationEnable, value);
    if (result != kSuccess) {
        return result;
    }
    return I2CWrite(kControlDevice, kRegisterCompensationEnable2, value);
}

uint32_t Micro::ReadHeadProductFlag() {
    TAcqData* const settings = SettingsOf(miCameraIndex);
    if (settings == nullptr) {
        return kInitialisationFailed;
    }
    uint16_t version = 0;
    {
        THeadData head(*this, *settings);
        version = head.GetTemperatureCircuitVersion();
    }
    settings->mAdditionalDataFlags[kCircuitVersionFlag] = static_cast<int16_t>(version);
    settings->mAdditionalDataFlags[kSupportedCircuitVersionFlag] = kSupportedCircuitVersion;
    if (version > kSupportedCircuitVersion || mp_temperatureDevice) {
        return kNotSupported;
    }
    if (version == kSupportedCircuitVersion) {
        CreateEquationTemperatureDevice();
    }
    return kSuccess;
}

void Micro::ReadInstrumentSerialNumber() {
    TAcqData* const settings = SettingsOf(miCameraIndex);
    if (settings == nullptr || !mp_device) {
        return;
    }
    THeadData head(*this, *settings);
    if (!IsProductID1() && !head.HasLongStructure()) {
        return;
    }
    const int32_t number = head.GetInstrumentVersionNumber();
    if (number > 0) {
        SetCameraSerialNumber(number);
    }
}

// The circular buffer holds whole frames of the sensor. A recorded size that is not positive or
// does not fit 32 bits is not taken and makes no buffer.
uint32_t Micro::LoadHeadRecord() {
    if (mp_sensorCompensation) {
        mp_sensorCompensation->Load();
        SetCompensationEnable(true);
    }
    TAcqData* const settings = SettingsOf(miCameraIndex);
    if (settings == nullptr || !mp_device) {
        return kInitialisationFailed;
    }
    if (mbEMCCDHead) {
        THeadData head(*this, *settings);
        if (head.ReadStructureByte(kStructureVersionIndex, 0) > 0) {
            const int32_t width = head.GetFormatWidth();
            const int32_t height = head.GetFormatHeight();
            if (!FrameFitsBuffer(width, height)) {
                return kInitialisationFailed;
            }
            settings->no_horizontal_pixels = width;
            settings->no_vertical_pixels = height;
        }
    }
    const int32_t width = settings->no_horizontal_pixels;
    const int32_t height = settings->no_vertical_pixels;
    if (!FrameFitsBuffer(width, height)) {
        return kInitialisationFailed;
    }
    const auto pixels = static_cast<uint32_t>(int64_t{width} * height);
    return mp_device->AllocateCircularBuffer(pixels) ? kSuccess : kInitialisationFailed;
}

// Only the channels the head was found to have count.
void Micro::InitialiseTransferWidth(const TAcqData& settings) {
    const auto channels =
        static_cast<std::size_t>(std::clamp(settings.mNumChannels, 0, TAcqData::kChannels));
    const std::span<const TChannelRecord> records(settings.mADChannel, channels);
    mb16BitTransfer = mbUSB && std::ranges::all_of(records, FitsSixteenBitPixels);
}

// The head's texts are the vertical and horizontal clock configurations the head data gave the
// settings, under their shared enable flag.
void Micro::WriteHeadStrings(const TAcqData& settings) {
    if (settings.mClockConfigsEnabled == 0) {
        return;
    }
    std::array<uint8_t, 1 + sizeof settings.mVClockConfig> first{kRegisterHeadText1};
    std::copy(std::begin(settings.mVClockConfig), std::end(settings.mVClockConfig),
              first.begin() + 1);
    I2CBlockWrite(kControlDevice, first);
    std::array<uint8_t, 1 + sizeof settings.mHClockConfig> second{kRegisterHeadText2};
    std::copy(std::begin(settings.mHClockConfig), std::end(settings.mHClockConfig),
              second.begin() + 1);
    I2CBlockWrite(kControlDevice, second);
}

std::unique_ptr<std::iostream> Micro::OpenCameraStoredFile(const char* path) {
    const TAcqData* const settings = SettingsOf(miCameraIndex);
    if (path == nullptr || settings == nullptr || settings->mAdditionalDataEnabled == 0 ||
        mp_patternFileData == nullptr) {
        return nullptr;
    }
    // Stored files are named as the configuration archive names its members.
    const std::string_view key = FileNameOfPath(path);
    if (key.size() >= kMaxStoredFileKey) {
        return nullptr;
    }
    TByteBuffer keyBytes(static_cast<uint32_t>(key.size() + 1));
    std::copy(key.begin(), key.end(), keyBytes.GetData());
    keyBytes.GetData()[key.size()] = 0;
    TByteBuffer content;
    if (mp_patternFileData->Load(keyBytes, content) != 0) {
        return nullptr;
    }
    auto stream =
        std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    stream->write(reinterpret_cast<const char*>(content.GetData()), content.GetSize());
    stream->seekg(0);
    return stream;
}

uint32_t Micro::ResetReadoutState() {
    if (mp_readoutProbe) {
        mp_readoutProbe.reset();
        ClearMemoryBuffers();
    }
    return kSuccess;
}

uint32_t Micro::ResetReadoutCapabilityProbe() {
    return ResetReadoutState();
}

bool Micro::HasFeatureBit28() const {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    const TCameraCapabilities* const capabilities =
        tables != nullptr ? tables->GetCapabilities(miCameraIndex) : nullptr;
    return capabilities != nullptr && capabilities->FeatureBit28();
}

bool Micro::NeedsStartDelay() const {
    const TAcqData* const settings = SettingsOf(miCameraIndex);
    if (settings == nullptr || (settings->mode != 5 && settings->mode != 7)) {
        return false;
    }
    return IsYsoltCCD() || IsKolmXL() || IsKolmL() || IsVexaUltra();
}

// Saturates: a speed that is not a number or negative shifts in no time, a long one in 65535 ms.
uint16_t Micro::GetFrameShiftTimeMs() const {
    const TAcqData* const settings = SettingsOf(miCameraIndex);
    if (settings == nullptr) {
        return 0;
    }
    const int32_t index = settings->v_readout_index;
    const int32_t count = std::clamp(settings->number_v_readout_speeds, 0,
                                     static_cast<int32_t>(std::size(settings->v_readout_speed)));
    if (index < 0 || index >= count) {
        return 0;
    }
    const double milliseconds = static_cast<double>(settings->v_readout_speed[index]) *
                                settings->no_vertical_pixels / 1000.0;
    if (!(milliseconds > 0.0)) {
        return 0;
    }
    return milliseconds >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(milliseconds);
}

void Micro::WaitBeforeUSBStart() {
    if (NeedsStartDelay()) {
        SleepAtLeast(uint32_t{GetFrameShiftTimeMs()} + kStartSettleMs);
    }
}
