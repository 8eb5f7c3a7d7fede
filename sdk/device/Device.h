// The camera device interface: the one door through which a camera's head controller reaches its
// camera, whatever the transport (DevicePCI over the PCI card's driver, DeviceUSB over the USB
// facade). It is also the allocator of the camera's acquisition memory. Operations a transport
// does not support answer with a fixed code or value and never throw.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "acquisition/CircularBufferAllocator.h"
#include "device/DeviceTables.h"
#include "device/WindowMessages.h"
#include "util/Event.h"
#include "util/SystemTime.h"

namespace OrvelUtility {
class TOrvelCriticalSection;
}

class IDeviceHeadController;
class TOrvelProgress;
class TCircularBuffer;

// The eight 32-bit words of an acquisition's parameters (frames per image, series length,
// acquisition mode, ..., frames per transfer in word 6).
using TAcquisitionParameters = std::array<uint32_t, 8>;

class Device : public TCircularBufferAllocator {
public:
    static constexpr uint32_t kSuccess = 20002;
    static constexpr uint32_t kNotOpen = 20003;
    static constexpr uint32_t kNotAvailable = 20007;
    // The acquisition memory a device offers when its transport says nothing else.
    static constexpr uint32_t kDefaultBufferSizeMB = 48;

    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // TCircularBufferAllocator: the acquisition buffer (Allocate, Release) and its size.
    uint32_t GetMemorySizeMB(uint32_t& sizeMB) override;

    // The answer when the handler is still busy at the call's bound: as for a driver request that
    // never completes.
    static constexpr uint32_t kEventHandlerBusy = 20017;

    // Waits until the camera's event handler is idle, at most until the calling API call's
    // deadline for such waits (TEventHandlerCallBound: kBoundMs of real time after the call's
    // first wait, shared by all its waits; outside a call, kBoundMs from now): 20002, or
    // kEventHandlerBusy (with a warning in the log) when it is not by then. 20002 at once when
    // the handler keeps no idle event (a USB device, a device whose handler never started). The
    // caller holds no lock the handler needs.
    virtual uint32_t WaitForEventHandler();
    virtual uint32_t ReadDeviceMemory(std::span<uint32_t> words) = 0;
    virtual uint32_t WriteDeviceMemory(std::span<const uint32_t> words) = 0;
    virtual uint32_t QueryDeviceItem(uint32_t item, uint8_t& value) = 0;
    virtual uint32_t SetDeviceItem(uint32_t item, uint8_t value) = 0;
    virtual uint32_t OpenDeviceStep2(uint8_t flag) = 0;
    virtual uint32_t AllocateAcquisitionBuffer(uint32_t width, uint32_t count) = 0;
    virtual uint32_t OpenDeviceStep3() = 0;
    virtual uint32_t OpenDeviceStep1() = 0;
    virtual uint32_t Reserved16(uint32_t first, uint32_t second) = 0;
    virtual uint32_t DriverCall304(uint32_t value) = 0;
    virtual uint32_t DriverCall2FC(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                                   int32_t fifth, uint32_t sixth) = 0;
    virtual uint32_t DriverCall308() = 0;
    virtual uint32_t DriverCall300(uint32_t value) = 0;
    virtual uint32_t RegisterUserBuffer(void* address, uint32_t count) = 0;
    virtual uint32_t CheckOpenA(uint32_t first, uint32_t second) = 0;
    virtual uint32_t CheckOpenB(uint32_t first, uint32_t second) = 0;
    virtual uint32_t CheckOpenC(uint32_t first, uint32_t second) = 0;
    virtual uint32_t GetAcquisitionState(int32_t& state) = 0;
    virtual uint32_t StartAcquisition() = 0;
    virtual uint32_t ReleaseDevice() = 0;
    virtual uint32_t GetKernelDriverVersion(uint32_t& version) = 0;
    virtual uint32_t DriverQuery290(uint32_t& value) = 0;
    virtual uint32_t AbortAcquisition() = 0;
    virtual uint32_t StopDriverAcquisition() = 0;
    // 20002 and no output unless the transport knows the device's ids.
    virtual uint32_t GetDeviceDetails(uint16_t& vendorId, uint16_t& productId, uint16_t& release,
                                      uint16_t& usbVersion);
    virtual uint32_t Reset() = 0;
    virtual uint32_t ReConnect();
    virtual uint32_t ResetDriverState() = 0;
    virtual uint32_t PulseMailboxReset() = 0;
    virtual uint32_t DriverQuery2B0(uint32_t value, uint32_t& answer) = 0;
    virtual uint32_t DriverQuery2B4(uint32_t value, uint32_t& answer) = 0;
    virtual uint32_t DriverCall2A8(uint32_t first, uint32_t second) = 0;
    virtual uint32_t DriverCall2AC(uint32_t first, uint32_t second) = 0;
    virtual uint32_t GetLastDeviceStatus(uint32_t& status) = 0;
    virtual uint32_t SetClientWindow(OrvelPlatform::TWindowHandle window) = 0;
    virtual uint32_t Reserved43() = 0;
    virtual uint32_t SetAcquisitionParameters(const TAcquisitionParameters& parameters) = 0;
    virtual uint32_t Reserved45(uint32_t word) = 0;
    virtual uint32_t SetControllerOption(uint32_t option) = 0;
    virtual uint32_t SetTimeStampClockPeriod(float nanosecondsPerTick) = 0;
    virtual uint32_t SetMetaData(uint32_t flag) = 0;
    virtual uint32_t SetAcquisitionWordA(uint32_t word);
    virtual uint32_t SetAcquisitionWordB(uint32_t word);
    virtual uint32_t SetAcquisitionWordC(uint32_t word);
    // The external delay generator's settings, kept in the device and the notification record.
    virtual uint32_t SetDelayGeneratorType(int32_t board, int16_t address, uint32_t type);
    virtual uint32_t SetDDGGateSteps(uint32_t stepDelay, uint32_t delayStep, uint32_t stepWidth);
    virtual uint32_t SetDDGGateTimes(double gateDelay, double gateWidth, uint8_t flagA,
                                     uint8_t flagB);
    virtual uint32_t SetTriggerMode(uint32_t mode);
    virtual uint32_t SetEventReportMode(uint32_t mode);
    virtual uint32_t SetTemperatureSetPoint(int32_t setPoint, int32_t companionValue) = 0;
    virtual uint32_t SetDDGStepFunction(uint32_t function, double coefficientA,
                                        double coefficientB);
    virtual uint32_t SetAcquisitionWordD(uint32_t word) = 0;
    virtual uint32_t SetFrameLimitMode(uint32_t mode);
    virtual uint32_t DriverCall2D8(uint32_t value) = 0;
    virtual uint32_t SetPhotonCounting(uint32_t mode, uint32_t lowerThreshold,
                                       uint32_t upperThreshold) = 0;
    virtual uint32_t SetBytesPerPixel(uint32_t bytesPerPixel) = 0;
    virtual uint32_t CheckMailboxReply(uint32_t mailbox) = 0;
    virtual uint32_t PollMailboxReady(uint32_t mailbox) = 0;
    virtual uint32_t PostMailboxRegister(uint32_t mailbox, uint32_t value) = 0;
    virtual uint32_t ReadMailboxRegister(uint32_t mailbox, uint32_t& value) = 0;
    virtual uint32_t WriteMailboxRegister(uint32_t mailbox, uint32_t value) = 0;
    virtual uint32_t PeekMailboxRegister(uint32_t mailbox, uint32_t& value) = 0;
    virtual uint32_t OpenDriverHandle() = 0;
    virtual uint32_t SetEventHandlerArguments(uint8_t flag) = 0;
    virtual uint32_t SetDriverEvent(OrvelUtility::TWaitHandle event) = 0;
    virtual uint32_t SetCommsLostEvent(OrvelUtility::TWaitHandle event) = 0;
    virtual uint32_t SetUSBEventB(OrvelUtility::TWaitHandle event) = 0;
    virtual uint32_t SetAcquisitionEvent(OrvelUtility::TWaitHandle event) = 0;
    virtual uint32_t SetPhosphorEvent(OrvelUtility::TWaitHandle event) = 0;
    virtual uint32_t SetFrontEndEvent(OrvelUtility::TWaitHandle event) = 0;
    virtual uint32_t SetTECEvent(OrvelUtility::TWaitHandle event) = 0;
    virtual uint32_t SetFrameConditionEvent(OrvelUtility::TWaitHandle event) = 0;
    virtual bool SetFrameDoneEvent(OrvelUtility::TOrvelEvent* event);
    // The head controller the device's threads and the delay-generator steps reach (null: none);
    // 20002.
    virtual uint32_t RegisterHeadController(IDeviceHeadController* head);
    virtual uint32_t GetBufferPageList(uint32_t bufferHalf, uint32_t byteCount,
                                       std::span<uint64_t> entries) = 0;
    virtual uint32_t SetSpoolParameters(uint32_t spoolValue, uint32_t spoolMode, uint32_t ignored1,
                                        uint32_t ignored2, const char* path, uint32_t ignored3,
                                        uint32_t ignored4) = 0;
    virtual uint32_t GetSpoolStatus(uint32_t& status);
    virtual uint32_t GetLastFrameCounter(uint32_t& counter);
    // The progress the event handler last reported, both words of one report.
    virtual uint32_t GetAcquisitionProgress(int32_t& framesIntoImage, int32_t& imagesCompleted);
    virtual uint32_t DriverQuery30C(uint32_t& value) = 0;
    virtual void StartEventThread() = 0;
    // Ends the threads StartEventThread started and waits for them, taking no lock of the API's:
    // a caller that holds one would wait for a thread that waits for it. StartEventThread starts
    // them again. Nothing when they are not running.
    virtual void StopEventThread() = 0;
    virtual void CloseDeviceHandle() = 0;
    virtual bool GetPhosphorFlag() = 0;
    virtual bool GetTECOverFlag() = 0;
    virtual bool GetFrontEndOverFlag() = 0;
    virtual uint32_t SetFrameListener(TCircularBuffer* listener);
    virtual uint32_t PrepareFPGALoad() = 0;
    virtual uint32_t FinishFPGALoad() = 0;
    virtual bool IsDeviceReady() = 0;
    // Sizes in bytes; the outputs stay as they are unless the transport has limits.
    virtual void GetCircularBufferLimits(uint32_t pixelCount, int32_t& minimum, int32_t& maximum,
                                         int32_t& defaultSize);
    virtual bool AllocateCircularBuffer(uint32_t pixelCount) = 0;
    // 0 to 3 from a transport that sizes its buffer; 4 otherwise.
    virtual int32_t SetCircularBufferSize(uint32_t pixelCount, uint32_t sizeMB);
    virtual uint32_t GetFeatureSupport(uint32_t& value) = 0;
    virtual int32_t LoadFile(const char* fileName, const char* alternatePath) = 0;
    virtual bool GetPipes() = 0;
    virtual uint32_t LoadPatternData(const uint8_t* dataOrFileName, uint32_t length) = 0;
    virtual uint32_t ReadHeadBlock(uint32_t length, uint8_t* destination) = 0;
    virtual void ProgramFPGA(const char* fileName, TOrvelProgress* progress) = 0;
    virtual void ResetHeadFrameCounter(bool withAbort) = 0;
    // The lock each I2C transfer holds, for a caller that needs several transfers as one
    // transaction (a register selection and its read); null where no other thread of the device
    // uses the bus.
    virtual OrvelUtility::TOrvelCriticalSection* I2CTransactionLock() { return nullptr; }
    virtual uint32_t I2CWrite(uint8_t deviceAddress, uint8_t firstByte, uint8_t secondByte) = 0;
    virtual bool I2CRead(uint8_t deviceAddress, uint8_t registerAddress, uint8_t& value) = 0;
    virtual uint32_t I2CBlockWrite(uint8_t deviceAddress, uint32_t count, const uint8_t* data) = 0;
    // False when a transfer failed (the buffer then holds what arrived).
    virtual bool I2CBlockRead(uint8_t deviceAddress, uint32_t count, uint8_t* buffer) = 0;
    virtual uint32_t ExternalI2CWrite(uint8_t deviceAddress, uint8_t firstByte,
                                      uint8_t secondByte) = 0;
    // False when the read was not made (the value or buffer then holds what arrived).
    virtual bool ExternalI2CRead(uint8_t deviceAddress, uint8_t registerAddress,
                                 uint8_t& value) = 0;
    virtual uint32_t ExternalI2CBurstWrite(uint8_t deviceAddress, uint32_t count,
                                           const uint8_t* data) = 0;
    virtual bool ExternalI2CBurstRead(uint8_t deviceAddress, uint32_t count, uint8_t* buffer) = 0;
    virtual bool PollUSBStatus() = 0;
    virtual bool PollUSBAcquisition() = 0;
    virtual uint32_t ReadSingleFrame(uint32_t* image, uint32_t imageIndex) = 0;
    virtual uint32_t GetMaxPacketSize() = 0;
    virtual uint32_t GetNumberUSBdevices(uint32_t& count) = 0;
    virtual uint32_t OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index,
                                        uint32_t length, uint8_t direction, uint8_t* data) = 0;
    virtual uint32_t GetProductID(int32_t& productId) = 0;
    virtual uint32_t GetDriverVersion(std::span<char> text) = 0;
    virtual bool IsDeprecatedUSBDriver() = 0;
    virtual uint32_t ReadHeadStatus(int32_t& status) = 0;
    virtual uint32_t VerifyHeadMemory(const char* filePath) = 0;
    virtual uint32_t ReadHeadVersions(int32_t& first, int32_t& second, int32_t& third) = 0;
    virtual uint32_t ReadHeadFlags(uint8_t& flags) = 0;
    virtual uint32_t EnableHeadInterrupt(uint32_t value) = 0;
    virtual void CloseUSBDevice() = 0;
    virtual bool usbLibraryLoaded() = 0;
    virtual void Refresh() = 0;
    virtual void FrameCounterResetLow() = 0;
    virtual void FrameCounterResetHigh() = 0;
    virtual uint32_t SetMailboxControl(uint32_t value) = 0;
    virtual uint32_t WaitMailboxAccepted() = 0;
    virtual uint32_t AcknowledgeMailbox() = 0;
    virtual bool SupportsAcquisitionMode(uint32_t mode);
    // The event handler's thread, or none.
    virtual OrvelUtility::TWaitHandle GetEventThreadHandle();
    virtual uint32_t GetCardType();
    // 0, 1 (no time stamps kept) or 3 (count differs from the stamps kept).
    virtual int32_t GetImageTimeStamps(TSystemTime& startTime, std::span<float> times);
    virtual int32_t GetMetaDataInfo(TSystemTime& startTime, float& millisecondsFromStart,
                                    uint32_t imageIndex) = 0;
    virtual uint32_t GetMetaDataRange(uint32_t& firstIndex, uint32_t& lastIndex) = 0;
    virtual int32_t GetRelativeImageTimes(uint64_t& nanosecondsFromStart, uint32_t imageIndex) = 0;
    virtual int32_t GetMissedTriggerCount(uint16_t& count, uint32_t imageIndex) = 0;
    virtual int32_t GetIRIGRecord(std::array<uint8_t, 16>& record, uint32_t imageIndex) = 0;
    virtual int32_t GetImageTimeStamp(uint32_t& frameCount, uint64_t& ticks,
                                      uint32_t imageIndex) = 0;
    // Writes 1 when the USB link is lost; 0 on transports without one.
    virtual uint32_t IsLinkLost(int32_t& lost);
    virtual uint32_t GetCameraEventCount(uint32_t& startOfExposureCount,
                                         uint32_t& endOfExposureCount) = 0;
    virtual uint32_t GetCameraStatus(uint32_t& status) = 0;
    virtual uint32_t SetCameraStatusEnable(uint32_t value) = 0;
    virtual bool SetStatusFlag(bool flag) = 0;
    virtual bool GetStatusFlag() = 0;
    virtual uint32_t ReservedNotSupported1(uint32_t first, uint32_t second);
    virtual uint32_t ReservedNotSupported2(uint32_t word);
    virtual uint32_t SetUSBOptionValue(bool enable, float value);
    virtual uint32_t GetUSBOptionValue(bool& enable, float& value);
    virtual uint32_t GetFIFOLevel() = 0;
    virtual uint32_t GetMetaDataVersion() = 0;
    virtual void SetMetaDataBlockSize(uint32_t bytes) = 0;
    virtual uint32_t GetMetaDataBlockSize() = 0;
    virtual bool IsFX3Product(uint16_t productId) = 0;
    virtual uint32_t SetShutterState(bool open) = 0;

    uint32_t CameraIndex() const { return mCameraIndex; }
    // The driver's two values for the mapped acquisition buffer ({0, 0} while none is mapped).
    const std::array<uint32_t, 2>& GetMappedBuffer() const { return mMappedBuffer; }

protected:
    // The device of camera `cameraIndex` (0 to 7; TOrvelException otherwise), with the start
    // values both transports give the shared fields and the three window messages registered.
    explicit Device(uint32_t cameraIndex);

    OrvelDevice::CameraNotifyRecord& Notify() const {
        return OrvelDevice::NotifyRecord(mCameraIndex);
    }

    std::array<uint32_t, 2> mMappedBuffer{};
    uint32_t mDriverCameraNumber = 0;
    std::array<char, 260> mDeviceName{};
    uint32_t mMapSize = 0;
    OrvelUtility::TWaitHandle mEventThread;
    uint32_t mEventThreadId = 0;
    intptr_t mDeviceHandle = -1;
    OrvelPlatform::TWindowHandle mClientWindow = 0;
    uint32_t mClientThreadId = 0;
    int32_t mDdgBoard = -1;
    int16_t mDdgAddress = 0;
    double mGateDelay = 0.0;
    double mGateWidth = 0.0;
    uint32_t mStepDelay = 0;
    uint32_t mDelayStep = 0;
    uint32_t mStepWidth = 0;
    uint32_t mDdgType = 0;
    uint32_t mFrameLimitMode = 0;
    // Ids of "PERAN_MICROBGCALCULATION", "PERAN_ABORTACQUISITION", "PERAN_POSTMICROMESSAGE".
    uint32_t mBackgroundCalculationMessage = 0;
    uint32_t mAbortAcquisitionMessage = 0;
    uint32_t mPostMicroMessage = 0;
    uint32_t mAcquisitionWordA = 1;
    uint32_t mAcquisitionWordB = 1;
    uint32_t mAcquisitionWordFour = 4;
    // Both read by the camera's device threads (USB transfer time-outs, the temperature thread's
    // mailbox) while the caller's thread prepares or reopens.
    std::atomic<uint32_t> mAcquisitionWordC{0};
    std::atomic<uint32_t> mOpen{0};
    uint8_t mSkipMapping = 1;
    uint32_t mCardType = 0;
    uint8_t* mAcquisitionBuffer = nullptr;
    uint32_t mAcquisitionBufferSize = 0;
    std::array<uint32_t, 4> mCardVersion{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

private:
    const uint32_t mCameraIndex;
};

// Reports an acquisition event of camera `cameraIndex`: keeps the counts in the camera's
// notification record, steps the external delay generator after each completed image of a series
// with the stepping option on, restarts the head's frame counter at the end of a series in trigger
// mode 7, posts "PERAN_POSTMICROMESSAGE" to the client window for a non-zero status code and keeps
// temperature and acquisition status codes in the camera's status words. Does nothing for a camera
// index outside 0 to 7.
void NotifyAcquisitionEvent(uint32_t statusCode, int32_t imagesCompleted, int32_t framesIntoImage,
                            uint32_t cameraIndex);
