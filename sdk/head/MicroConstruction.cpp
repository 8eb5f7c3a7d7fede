// The head controller's construction (transport choice, companions) and destruction (the
// close-time head writes, then every owned object released before what it uses).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "acquisition/AcqMem.h"
#include "ddg/GpibBus.h"
#include "device/DevicePCI.h"
#include "device/DeviceUSB.h"
#include "device/SystemIndexDevice.h"
#include "device/USBCameraEnumerator.h"
#include "files/SpoolerControl.h"
#include "head/AFE.h"
#include "head/AFEOvida.h"
#include "head/Converter.h"
#include "head/Equation.h"
#include "head/Micro.h"
#include "head/MicroI2C.h"
#include "head/MicroSlotTables.h"
#include "head/ReaderWriter.h"
#include "head/ReadoutAreaRecord.h"
#include "head/ReadoutCapabilityProbe.h"
#include "head/SensorCompensation.h"
#include "head/SwitchRegisterBlock.h"
#include "head/TemperatureDevice.h"
#include "pattern/PatternGeneratorProgram.h"
#include "platform/DeviceDescriptions.h"
#include "settings/AcqData.h"
#include "settings/AdditionalData.h"
#include "settings/AdditionalDataEEPROM.h"
#include "settings/AdditionalDataPatternFile.h"
#include "settings/AdditionalDataPatternFileCache.h"
#include "settings/AdditionalDataPatternFileCompress.h"
#include "settings/AdditionalDataPatternFileDecorator.h"
#include "settings/PreAmpGainTable.h"
#include "util/Clock.h"
#include "util/I2CLog.h"
#include "util/Log.h"
#include "util/OrvelException.h"
#include "util/SystemSettings.h"
#include "util/VRLog.h"

namespace {

constexpr int32_t kMissingRecord = 100;
constexpr int32_t kOutOfRange = 101;
constexpr uint8_t kSensorCompensationDevice = 84;
constexpr const char* kOldDriverDescription = "Orvel Spectroscopy";
constexpr const char* kOldDriverDescriptionV2 = "Orvel Spectroscopy V2";
constexpr const char* kNewDriverText = "Please install new USB driver for this software";
constexpr const char* kNewDriverCaption = "USB Status";
// The close-time writes of an EMCCD head's control device.
constexpr uint8_t kCloseRegisterA = 41;
constexpr uint8_t kCloseRegisterB = 42;
constexpr uint32_t kCloseRegisterPauseMs = 300;
constexpr uint8_t kCloseBlockRegisterA = 35;
constexpr uint8_t kCloseBlockRegisterB = 36;
// The companion value recorded in the device with the last target when the cooling goes down.
constexpr int32_t kCloseTemperatureCompanion = -20;
constexpr int32_t kTemperatureKind = 0;

void LogUserNotice(std::string_view text, std::string_view caption) {
    if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
        record << caption << ": " << text;
    }
}

std::atomic<Micro::TUserNotifier> gUserNotifier{&LogUserNotice};

int32_t CheckedCameraIndex(int32_t cameraIndex) {
    if (cameraIndex < 0 || cameraIndex >= Micro::kCameraCount) {
        const std::string text =
            "Micro: camera index " + std::to_string(cameraIndex) + " is outside 0 to 7";
        throw TOrvelException(text.c_str(), kOutOfRange);
    }
    return cameraIndex;
}

TAcqData& SettingsOfSlot(int32_t cameraIndex) {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    TAcqData* const settings = tables != nullptr ? tables->GetSettings(cameraIndex) : nullptr;
    if (settings == nullptr) {
        const std::string text =
            "Micro: camera slot " + std::to_string(cameraIndex) + " has no settings record";
        throw TOrvelException(text.c_str(), kMissingRecord);
    }
    return *settings;
}

}  // namespace

Micro::Micro() = default;

Micro::Micro(const char* iniPath, int32_t cameraIndex, IMicroImageListener* listenerClient)
    : Micro(iniPath, cameraIndex, listenerClient,
            DeviceOfSystemIndex(static_cast<uint32_t>(CheckedCameraIndex(cameraIndex)))) {}

Micro::Micro(const char* iniPath, int32_t cameraIndex, IMicroImageListener* listenerClient,
             TCameraDevice device)
    : miCameraIndex(CheckedCameraIndex(cameraIndex)),
      mCameraDevice(device),
      mp_listenerClient(listenerClient) {
    TAcqData& settings = SettingsOfSlot(miCameraIndex);
    if (iniPath != nullptr) {
        std::strncpy(maIniPath.data(), iniPath, maIniPath.size() - 1);
    }
    try {
        mp_i2c = std::make_unique<TMicroI2C>(*this);
        mp_externalI2C = std::make_unique<TMicroExternalI2C>(*this);
        ReadIniFlags();
        CreateLogs();
        DetectUSBCamera();
        WarnAboutOutdatedUSBDriver();
        CreateDevice();
        mp_acqMem = std::make_unique<TAcqMem>(mp_device.get());
        mp_preAmpGainTable = std::make_unique<TPreAmpGainTable>(this);
        mp_gpibBus = TGpibBus::Acquire();
        InitialiseAdditionalData();
        CreateCompanions(settings);
    } catch (...) {
        ReleaseCompanions();
        ReleaseDevice();
        ReleaseTemperatureDeviceChain();
        ReleaseBuses();
        throw;
    }
}

Micro::~Micro() {
    ReleaseCompanions();
    // Without a device (ended at the process end) nothing would reach the head.
    if (mbEMCCDHead && mp_device) {
        WriteCloseSequence();
    }
    CloseDeviceLink();
    if (miCoolerMode == 0) {
        ResetDevice();
    }
    ReleaseDevice();
    ReleaseTemperatureDeviceChain();
    ReleaseBuses();
}

void Micro::SetUserNotifier(TUserNotifier notifier) {
    gUserNotifier.store(notifier != nullptr ? notifier : &LogUserNotice);
}

TI2CInterface* Micro::GetI2CInterface() {
    return mp_i2c.get();
}

TReadoutAreaRecord* Micro::GetPortModeArea(int32_t portMode) const {
    if (portMode < 0 || portMode >= kPortModes) {
        return nullptr;
    }
    return mp_portModeAreas[static_cast<std::size_t>(portMode)].get();
}

void Micro::CreateTemperatureDevice() {
    mp_switchRegisterBlock = std::make_unique<TSwitchRegisterBlock>(*this);
}

void Micro::OnImage(uint32_t image, uint32_t parImage) {
    if (mp_listenerClient != nullptr) {
        mp_listenerClient->OnImage(*this, image, parImage);
    }
}

bool Micro::FindUSBDriverDevice(const char* description) {
    if (description == nullptr) {
        return false;
    }
    bool found = false;
    for (const std::string& present : OrvelPlatform::PresentDeviceDescriptions()) {
        if (present == description) {
            std::strncpy(maModelName.data(), description, maModelName.size() - 1);
            found = true;
        }
    }
    return found;
}

void Micro::ReadIniFlags() {
    miCoolerMode = TSystemSettings(maIniPath.data()).GetInitialCoolerMode() ? 1 : 0;
    miGainConfigState = 0;
    mbDemoMode = TSystemSettings(maIniPath.data()).GetDemoMode();
    mbMetaData = TSystemSettings(maIniPath.data()).GetMSTimings();
}

void Micro::CreateLogs() {
    mp_i2cLog = std::make_unique<TI2CLog>(maIniPath.data(), miCameraIndex);
    mp_vrLog = std::make_unique<TVRLog>(maIniPath.data(), miCameraIndex);
}

void Micro::DetectUSBCamera() {
    mbUSB = false;
    maModelName.fill('\0');
    mbUSB = TUSBCameraEnumerator::GetInstance().GetNumberOfCameras() >= 1;
}

// Shown once per head controller when an old driver's device is present and no camera of this
// SDK's USB driver is counted.
void Micro::WarnAboutOutdatedUSBDriver() {
    const bool oldDriver =
        FindUSBDriverDevice(kOldDriverDescription) || FindUSBDriverDevice(kOldDriverDescriptionV2);
    if (oldDriver && !mbUSB) {
        gUserNotifier.load()(kNewDriverText, kNewDriverCaption);
    }
}

// The device the camera was made for. A USB camera is counted only through a loaded USB library,
// so its device needs no fallback.
void Micro::CreateDevice() {
    mp_device.reset();
    mp_devicePCI = nullptr;
    mbUSB = mCameraDevice.IsUSB();
    if (mbUSB) {
        mp_device =
            std::make_unique<DeviceUSB>(static_cast<IUSBDeviceHeadController&>(*this),
                                        static_cast<uint32_t>(miCameraIndex), mCameraDevice.usbKey);
        return;
    }
    auto pci =
        std::make_unique<DevicePCI>(static_cast<IDevicePCIHeadController&>(*this),
                                    static_cast<uint32_t>(miCameraIndex), mCameraDevice.number);
    mp_devicePCI = pci.get();
    mp_device = std::move(pci);
}

void Micro::CreateCompanions(TAcqData& settings) {
    if (IsKolmXL()) {
        mp_sensorCompensation =
            std::make_unique<TSensorCompensation>(GetI2CInterface(), kSensorCompensationDevice);
    }
    for (auto& area : mp_portModeAreas) {
        area = std::make_unique<TReadoutAreaRecord>(settings);
    }
}

// The objects that reach the head through the device or the buses go first. The device stops
// counting frames into the acquisition memory before that memory goes.
void Micro::ReleaseCompanions() {
    mp_sensorCompensation.reset();
    ReleaseAdditionalDataChain();
    mp_gpibBus.reset();
    mp_switchRegisterBlock.reset();
    mp_preAmpGainTable.reset();
    ReleaseAcquisitionMemory();
    for (auto& area : mp_portModeAreas) {
        area.reset();
    }
}

// The device allocated the acquisition memory's buffers, so the memory goes while it is there.
void Micro::ReleaseAcquisitionMemory() {
    if (mp_device && mp_acqMem) {
        mp_device->SetFrameListener(nullptr);
    }
    // The store spools through the spooler controls' spoolers, so the controls go after it.
    mp_acqMem.reset();
    mStoredSeries.reset();
    mp_spoolerControl.reset();
    mp_spoolerControl2.reset();
}

// The results are not used: closing goes on whatever the head answers.
void Micro::WriteCloseSequence() {
    if (miCoolerMode == 0) {
        LeaveCoolingOnClose();
    }
    if (!IsUSBQuell()) {
        I2CWrite(kControlDevice, kCloseRegisterA, 0);
        I2CWrite(kControlDevice, kCloseRegisterB, 0);
        if (!mbDemoMode) {
            SleepMilliseconds(kCloseRegisterPauseMs);
        }
        const uint8_t usb = mbUSB ? 1 : 0;
        I2CWrite(kControlDevice, kCloseRegisterA, usb);
        I2CWrite(kControlDevice, kCloseRegisterB, usb);
    }
    if (IMicroSlotTables* const tables = GetMicroSlotTables()) {
        if (IPatternGeneratorProgram* const generator =
                tables->GetPatternGenerator(miCameraIndex)) {
            generator->Release();
        }
    }
    const uint8_t blockA[] = {kCloseBlockRegisterA, 0};
    const uint8_t blockB[] = {kCloseBlockRegisterB, 0};
    I2CBlockWrite(kControlDevice, blockA);
    I2CBlockWrite(kControlDevice, blockB);
}

// The cooler goes to its off position: through the temperature device where the head has one,
// else as a raw set point on the head's temperature converter.
void Micro::LeaveCoolingOnClose() {
    if (mp_temperatureDevice) {
        WriteTemperatureDeviceTarget(static_cast<double>(miMaxTemperature));
        return;
    }
    if (mp_device) {
        mp_device->SetTemperatureSetPoint(miTargetTemperature, kCloseTemperatureCompanion);
    }
    const int32_t raw =
        IsVexaUltra() ? 0 : TemperatureToRaw(static_cast<float>(miSetPointTemperature));
    const int32_t bits = GetTemperatureADCBits();
    if (bits == 12) {
        uint16_t value = static_cast<uint16_t>(raw);
        TransferTemperature12Bit(kTemperatureKind, true, &value);
    } else if (bits == 16) {
        uint16_t value = static_cast<uint16_t>(raw);
        TransferTemperature16Bit(kTemperatureKind, true, &value);
    } else {
        uint8_t value = 0;
        TransferTemperature8Bit(kTemperatureKind, true, &value);
    }
}

uint32_t Micro::CloseDeviceLink() {
    uint32_t result = kSuccess;
    if (mbDeviceOpen && mp_device) {
        result = mp_device->ReleaseDevice();
    }
    mbDeviceOpen = false;
    return result;
}

uint32_t Micro::ResetDevice() {
    return mp_device ? mp_device->Reset() : kNotReachable;
}

void Micro::ReleaseDevice() {
    mp_devicePCI = nullptr;
    mp_device.reset();
}

// Users before what they use: the device, then its reader and writer, then their converters
// and equations.
void Micro::ReleaseTemperatureDeviceChain() {
    mp_temperatureDevice.reset();
    mp_temperatureReader.reset();
    mp_temperatureWriter.reset();
    mp_temperatureReadConverter.reset();
    mp_temperatureWriteConverter.reset();
    mp_temperatureReadEquation.reset();
    mp_temperatureWriteEquation.reset();
}

// The front ends and the readout probe talk through the bus interfaces, so they go before them;
// the logs the transfers write to go last.
void Micro::ReleaseBuses() {
    mp_readoutProbe.reset();
    mp_afe.reset();
    mp_afeRegisters.reset();
    mp_i2c.reset();
    mp_externalI2C.reset();
    mp_headModelText.reset();
    mp_headOptionText.reset();
    mp_i2cLog.reset();
    mp_vrLog.reset();
    ClearMemoryBuffers();
    mp_correction32.reset();
    mp_correction16.reset();
}
