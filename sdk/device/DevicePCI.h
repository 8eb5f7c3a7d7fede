// The camera device of a head on a PCI controller card, reached through the card's kernel driver
// (the kernel-driver door): the driver connection and its I/O control requests, the event handler
// and acquisition memory, acquisition control, and the card's registers and command mailbox.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "device/Device.h"
#include "device/DevicePCIHeadController.h"
#include "device/PCIDriverChannel.h"
#include "device/PCIEventHandler.h"
#include "platform/KernelDriverDoor.h"
#include "util/ZeroPageBlock.h"

// The operating-system check of the driver connection: every system this SDK runs on passes.
inline bool IsWindowsXPOrGreater() {
    return true;
}

class DevicePCI : public Device {
public:
    // Result codes of the PCI device besides Device's.
    static constexpr uint32_t kEventHandlerArgumentsNotSet = 20010;
    static constexpr uint32_t kRequestFailed = 20017;
    static constexpr uint32_t kBufferNotRegistered = 20018;
    static constexpr uint32_t kDriverDeviceNotOpened = 302;
    static constexpr uint32_t kMappingFailed = 303;
    static constexpr uint32_t kCardRegisterFailed = 100;
    static constexpr uint32_t kMailboxBusy = 101;
    static constexpr uint32_t kMailboxEmpty = 102;
    static constexpr uint32_t kMailboxOutOfRange = 103;
    static constexpr uint32_t kMailboxReadFailed = 104;
    static constexpr uint32_t kMailboxWriteFailed = 105;

    // The device of camera slot `cameraIndex` owned by `head`, which opens driver device
    // `driverDeviceNumber` (the card index plus 1), over the process's kernel-driver door or over
    // `door` (tests). Allocates the acquisition memory for an image of 0 pixels.
    DevicePCI(IDevicePCIHeadController& head, uint32_t cameraIndex, uint32_t driverDeviceNumber);
    DevicePCI(IDevicePCIHeadController& head, uint32_t cameraIndex, uint32_t driverDeviceNumber,
              const OrvelPlatform::TKernelDriverDoor& door);
    // Ends the event handler before anything it uses goes, then closes the driver device (the
    // card stops writing into the acquisition memory) and frees the memory last.
    ~DevicePCI() override;

    // TCircularBufferAllocator: the acquisition memory, registered with the driver as the DMA
    // target. A request that does not fit, or a target the driver refuses, gets null.
    void Allocate(uint32_t*& buffer, uint32_t pixelCount) override;
    void Allocate(uint16_t*& buffer, uint32_t pixelCount) override;
    void Release(uint32_t* buffer) override;
    void Release(uint16_t* buffer) override;
    uint32_t GetMemorySizeMB(uint32_t& sizeMB) override;

    // Driver connection and I/O control requests.
    uint32_t OpenDriverHandle() override;
    uint32_t OpenDeviceStep1() override;
    uint32_t OpenDeviceStep2(uint8_t flag) override;
    uint32_t OpenDeviceStep3() override;
    uint32_t SetEventHandlerArguments(uint8_t flag) override;
    void CloseDeviceHandle() override;
    uint32_t ReleaseDevice() override;
    uint32_t GetKernelDriverVersion(uint32_t& version) override;
    bool SupportsAcquisitionMode(uint32_t mode) override;
    bool usbLibraryLoaded() override;
    uint32_t SetClientWindow(OrvelPlatform::TWindowHandle window) override;
    uint32_t SetControllerOption(uint32_t option) override;
    uint32_t SetTemperatureSetPoint(int32_t setPoint, int32_t companionValue) override;
    uint32_t QueryDeviceItem(uint32_t item, uint8_t& value) override;
    uint32_t SetDeviceItem(uint32_t item, uint8_t value) override;
    uint32_t ReadDeviceMemory(std::span<uint32_t> words) override;
    uint32_t WriteDeviceMemory(std::span<const uint32_t> words) override;
    uint32_t DriverCall304(uint32_t value) override;
    uint32_t DriverCall2FC(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                           int32_t fifth, uint32_t sixth) override;
    uint32_t DriverCall308() override;
    uint32_t DriverCall300(uint32_t value) override;
    uint32_t DriverQuery290(uint32_t& value) override;
    uint32_t DriverQuery2B0(uint32_t value, uint32_t& answer) override;
    uint32_t DriverQuery2B4(uint32_t value, uint32_t& answer) override;
    uint32_t DriverCall2A8(uint32_t first, uint32_t second) override;
    uint32_t DriverCall2AC(uint32_t first, uint32_t second) override;
    uint32_t DriverCall2D8(uint32_t value) override;
    uint32_t SetPhotonCounting(uint32_t mode, uint32_t lowerThreshold,
                               uint32_t upperThreshold) override;
    uint32_t DriverQuery30C(uint32_t& value) override;
    uint32_t SetCameraStatusEnable(uint32_t value) override;
    uint32_t CheckOpenA(uint32_t first, uint32_t second) override;
    uint32_t CheckOpenB(uint32_t first, uint32_t second) override;
    uint32_t CheckOpenC(uint32_t first, uint32_t second) override;

    // Event handler, acquisition memory and acquisition control.
    void StartEventThread() override;
    void StopEventThread() override;
    OrvelUtility::TWaitHandle GetEventThreadHandle() override;
    void GetCircularBufferLimits(uint32_t pixelCount, int32_t& minimum, int32_t& maximum,
                                 int32_t& defaultSize) override;
    bool AllocateCircularBuffer(uint32_t pixelCount) override;
    int32_t SetCircularBufferSize(uint32_t pixelCount, uint32_t sizeMB) override;
    uint32_t AllocateAcquisitionBuffer(uint32_t width, uint32_t count) override;
    uint32_t GetBufferPageList(uint32_t bufferHalf, uint32_t byteCount,
                               std::span<uint64_t> entries) override;
    uint32_t RegisterUserBuffer(void* address, uint32_t count) override;
    uint32_t SetAcquisitionParameters(const TAcquisitionParameters& parameters) override;
    uint32_t StartAcquisition() override;
    uint32_t AbortAcquisition() override;
    uint32_t StopDriverAcquisition() override;
    uint32_t GetAcquisitionState(int32_t& state) override;
    uint32_t SetShutterState(bool open) override;
    uint32_t SetSpoolParameters(uint32_t spoolValue, uint32_t spoolMode, uint32_t ignored1,
                                uint32_t ignored2, const char* path, uint32_t ignored3,
                                uint32_t ignored4) override;
    uint32_t GetCameraStatus(uint32_t& status) override;
    uint32_t SetDriverEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetAcquisitionEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetFrameConditionEvent(OrvelUtility::TWaitHandle event) override;
    int32_t GetImageTimeStamps(TSystemTime& startTime, std::span<float> times) override;

    // Card registers and the command mailbox (mailboxes numbered 1 to 4; 0 in a test: any).
    uint32_t CheckMailboxReply(uint32_t mailbox) override;
    uint32_t PollMailboxReady(uint32_t mailbox) override;
    uint32_t PostMailboxRegister(uint32_t mailbox, uint32_t value) override;
    uint32_t ReadMailboxRegister(uint32_t mailbox, uint32_t& value) override;
    uint32_t WriteMailboxRegister(uint32_t mailbox, uint32_t value) override;
    uint32_t PeekMailboxRegister(uint32_t mailbox, uint32_t& value) override;
    uint32_t SetMailboxControl(uint32_t value) override;
    uint32_t WaitMailboxAccepted() override;
    uint32_t AcknowledgeMailbox() override;
    uint32_t Reset() override;
    uint32_t ResetDriverState() override;
    uint32_t PulseMailboxReset() override;
    uint32_t PrepareFPGALoad() override;
    uint32_t FinishFPGALoad() override;

    // Operations the PCI device answers without the driver.
    uint32_t Reserved16(uint32_t first, uint32_t second) override;
    uint32_t Reserved43() override;
    uint32_t Reserved45(uint32_t word) override;
    uint32_t SetTimeStampClockPeriod(float nanosecondsPerTick) override;
    uint32_t SetAcquisitionWordD(uint32_t word) override;
    uint32_t SetBytesPerPixel(uint32_t bytesPerPixel) override;
    uint32_t ReadSingleFrame(uint32_t* image, uint32_t imageIndex) override;
    uint32_t I2CWrite(uint8_t deviceAddress, uint8_t firstByte, uint8_t secondByte) override;
    uint32_t I2CBlockWrite(uint8_t deviceAddress, uint32_t count, const uint8_t* data) override;
    uint32_t GetCameraEventCount(uint32_t& startOfExposureCount,
                                 uint32_t& endOfExposureCount) override;
    uint32_t SetCommsLostEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetUSBEventB(OrvelUtility::TWaitHandle event) override;
    uint32_t SetPhosphorEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetTECEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetFrontEndEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t GetLastDeviceStatus(uint32_t& status) override;
    uint32_t SetMetaData(uint32_t flag) override;
    int32_t LoadFile(const char* fileName, const char* alternatePath) override;
    bool I2CRead(uint8_t deviceAddress, uint8_t registerAddress, uint8_t& value) override;
    uint32_t ExternalI2CWrite(uint8_t deviceAddress, uint8_t firstByte,
                              uint8_t secondByte) override;
    uint32_t ExternalI2CBurstWrite(uint8_t deviceAddress, uint32_t count,
                                   const uint8_t* data) override;
    uint32_t GetMaxPacketSize() override;
    uint32_t OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index, uint32_t length,
                                uint8_t direction, uint8_t* data) override;
    uint32_t GetDriverVersion(std::span<char> text) override;
    uint32_t VerifyHeadMemory(const char* filePath) override;
    uint32_t EnableHeadInterrupt(uint32_t value) override;
    uint32_t GetFIFOLevel() override;
    uint32_t GetMetaDataVersion() override;
    uint32_t GetMetaDataBlockSize() override;
    uint32_t GetFeatureSupport(uint32_t& value) override;
    uint32_t GetNumberUSBdevices(uint32_t& count) override;
    uint32_t ReadHeadStatus(int32_t& status) override;
    uint32_t ReadHeadVersions(int32_t& first, int32_t& second, int32_t& third) override;
    uint32_t GetProductID(int32_t& productId) override;
    uint32_t ReadHeadFlags(uint8_t& flags) override;
    int32_t GetMetaDataInfo(TSystemTime& startTime, float& millisecondsFromStart,
                            uint32_t imageIndex) override;
    uint32_t GetMetaDataRange(uint32_t& firstIndex, uint32_t& lastIndex) override;
    int32_t GetRelativeImageTimes(uint64_t& nanosecondsFromStart, uint32_t imageIndex) override;
    int32_t GetMissedTriggerCount(uint16_t& count, uint32_t imageIndex) override;
    int32_t GetIRIGRecord(std::array<uint8_t, 16>& record, uint32_t imageIndex) override;
    int32_t GetImageTimeStamp(uint32_t& frameCount, uint64_t& ticks, uint32_t imageIndex) override;
    bool IsDeviceReady() override;
    bool GetPipes() override;
    bool GetPhosphorFlag() override;
    bool GetTECOverFlag() override;
    bool GetFrontEndOverFlag() override;
    bool IsDeprecatedUSBDriver() override;
    bool PollUSBStatus() override;
    bool PollUSBAcquisition() override;
    bool GetStatusFlag() override;
    bool IsFX3Product(uint16_t productId) override;
    void ResetHeadFrameCounter(bool withAbort) override;
    bool SetStatusFlag(bool flag) override;
    void SetMetaDataBlockSize(uint32_t bytes) override;
    uint32_t LoadPatternData(const uint8_t* dataOrFileName, uint32_t length) override;
    uint32_t ReadHeadBlock(uint32_t length, uint8_t* destination) override;
    void ProgramFPGA(const char* fileName, TOrvelProgress* progress) override;
    bool I2CBlockRead(uint8_t deviceAddress, uint32_t count, uint8_t* buffer) override;
    bool ExternalI2CRead(uint8_t deviceAddress, uint8_t registerAddress, uint8_t& value) override;
    bool ExternalI2CBurstRead(uint8_t deviceAddress, uint32_t count, uint8_t* buffer) override;
    void CloseUSBDevice() override;
    void Refresh() override;
    void FrameCounterResetLow() override;
    void FrameCounterResetHigh() override;

    // The four card version words the driver reported (0xFFFF each when it did not).
    const std::array<uint32_t, 4>& CardVersion() const { return mCardVersion; }
    // The device path of the opened driver device ("\\.\KVCAM<n>").
    const char* DeviceName() const { return mDeviceName.data(); }

private:
    bool IsOpen() const { return mOpen != 0; }
    bool HasHandle() const { return mDeviceHandle >= 0; }
    bool IsHighSpeedCard() const { return mCardType == 1 || mCardType == 2; }
    OrvelDevice::TPCIDriverChannel Channel() const {
        return OrvelDevice::TPCIDriverChannel(mDoor, mDeviceHandle);
    }
    // The status answer's word 0, or kRequestFailed.
    uint32_t StatusResult(uint32_t code, std::span<const uint8_t> input = {}) const;
    // kSuccess, or kRequestFailed when the driver failed the request (the answer is not used).
    uint32_t PlainResult(uint32_t code, std::span<const uint8_t> input,
                         uint32_t failure = kRequestFailed) const;

    // Acquisition memory.
    bool AllocateBlock(uint64_t bytes);
    void FreeBlock();
    void ReleaseDriverTarget();
    template <class Pixel>
    void AllocatePixels(Pixel*& buffer, uint32_t pixelCount);
    uint32_t RegisterBuffer(const void* address, uint32_t count, uint32_t bytesPerElement);

    // Card registers.
    bool ReadCardRegister(uint32_t reg, uint32_t& value) const;
    bool WriteCardRegister(uint32_t reg, uint32_t value) const;
    // Sets `pulse` in the card control register, then writes it back masked with `keep`.
    bool PulseCardControl(uint32_t pulse, uint32_t keep) const;
    template <class Condition>
    uint32_t WaitForHandOver(Condition done) const;

    IDevicePCIHeadController& mHead;
    const OrvelPlatform::TKernelDriverDoor& mDoor;
    const uint32_t mDriverDeviceNumber;
    OrvelDevice::TPCIEventHandler mEventHandler;
    OrvelUtility::TZeroPageBlock mBlock;
    bool mBlockRegistered = false;
};
