// The camera device of a head on USB, behind a Cypress FX2 or FX3 controller that runs the camera
// firmware. Every transfer goes through the process-wide USB device facade. The operations are
// spread over the DeviceUSB*.cpp files by concern: opening and closing, vendor requests and bulk
// transfers with the link check, firmware and FPGA loading, the I2C buses, and the acquisition
// path (start and abort, the device threads and their event handler, the status polls, frame
// reading into the ring buffer and the frame metadata).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "device/Device.h"
#include "device/DeviceUSBHeadController.h"
#include "device/FrameMetadata.h"
#include "device/USBAcqStatusEvent.h"
#include "device/USBEventHandler.h"
#include "device/USBFrameConversion.h"
#include "device/USBFrameLayout.h"
#include "device/USBFrameTimeStamps.h"
#include "device/UsbDeviceKey.h"
#include "device/VendorRequestSetup.h"
#include "util/CriticalSection.h"
#include "util/Event.h"
#include "util/MetadataLog.h"
#include "util/Thread.h"
#include "util/WorkThread.h"
#include "util/ZeroPageBlock.h"

struct THexRecord;

class DeviceUSB : public Device, private OrvelDevice::IUSBEventHandlerDevice {
public:
    // Result codes of the USB device besides those of Device.
    static constexpr uint32_t kBulkReadNotDone = 20001;
    static constexpr uint32_t kSmallOperationFailed = 20049;
    static constexpr uint32_t kLengthInvalid = 20067;
    static constexpr uint32_t kI2CNotAcknowledged = 20081;
    // StartAcquisition: the frames cannot be taken (frames without pixels, a pixel width other
    // than 2 or 4 bytes, a ring buffer that does not hold the images, no transfer buffer).
    static constexpr uint32_t kAcquisitionBufferUnusable = 20018;

    // Results of LoadFile.
    static constexpr int32_t kFirmwareLoaded = 0;
    static constexpr int32_t kHexMalformed = 1;
    static constexpr int32_t kCpuControlFailed = 2;
    static constexpr int32_t kMemoryWriteFailed = 3;
    static constexpr int32_t kExternalWriteFailed = 4;
    static constexpr int32_t kLoaderQueryFailed = 5;
    static constexpr int32_t kLoaderAnsweredZero = 6;
    static constexpr int32_t kFx2NotBack = 7;
    static constexpr int32_t kFileNotOpened = 8;
    static constexpr int32_t kBootImageBad = 9;
    static constexpr int32_t kFx3NotBack = 10;

    static constexpr uint32_t kBlockBufferSize = 131072;
    static constexpr uint32_t kFrameTableEntries = 0x100000;
    static constexpr uint32_t kFpgaImageLimit = 0xA00000;
    static constexpr size_t kMaxPathLength = 260;

    // Opens, for camera slot `cameraIndex` (0 to 7; TOrvelException otherwise), the USB device
    // the back end finds under `key` through the facade and keeps its product id in the camera's
    // notification record. A camera that does not open still gives a device; its later facade
    // calls fail. `headController` owns the device and outlives it.
    DeviceUSB(IUSBDeviceHeadController& headController, uint32_t cameraIndex,
              const OrvelUsb::TUsbDeviceKey& key);
    // Stops the camera's device threads and the camera (USR_CMD), closes the USB device, then
    // frees what the threads used.
    ~DeviceUSB() override;
    // The back end's handle of the open device (the camera slots follow the camera through it).
    int32_t UsbHandle() const { return mUsbHandle; }

    // TCircularBufferAllocator: the whole circular buffer, or null when it holds fewer than
    // `pixelCount` pixels.
    void Allocate(uint32_t*& buffer, uint32_t pixelCount) override;
    void Allocate(uint16_t*& buffer, uint32_t pixelCount) override;
    void Release(uint32_t* buffer) override;
    void Release(uint16_t* buffer) override;
    uint32_t GetMemorySizeMB(uint32_t& sizeMB) override;

    // Operations without an effect on USB: 20002 (or as noted).
    uint32_t ReadDeviceMemory(std::span<uint32_t> words) override;
    uint32_t WriteDeviceMemory(std::span<const uint32_t> words) override;
    uint32_t QueryDeviceItem(uint32_t item, uint8_t& value) override;
    uint32_t SetDeviceItem(uint32_t item, uint8_t value) override;
    uint32_t AllocateAcquisitionBuffer(uint32_t width, uint32_t count) override;
    uint32_t OpenDeviceStep3() override;
    uint32_t Reserved16(uint32_t first, uint32_t second) override;
    uint32_t DriverCall304(uint32_t value) override;
    uint32_t DriverCall2FC(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                           int32_t fifth, uint32_t sixth) override;
    uint32_t DriverCall308() override;
    uint32_t DriverCall300(uint32_t value) override;
    uint32_t RegisterUserBuffer(void* address, uint32_t count) override;
    uint32_t CheckOpenA(uint32_t first, uint32_t second) override;
    uint32_t CheckOpenB(uint32_t first, uint32_t second) override;
    uint32_t CheckOpenC(uint32_t first, uint32_t second) override;
    uint32_t ReleaseDevice() override;
    // Writes 0x03020000.
    uint32_t GetKernelDriverVersion(uint32_t& version) override;
    uint32_t DriverQuery290(uint32_t& value) override;
    uint32_t StopDriverAcquisition() override;
    uint32_t ResetDriverState() override;
    uint32_t PulseMailboxReset() override;
    uint32_t DriverQuery2B0(uint32_t value, uint32_t& answer) override;
    uint32_t DriverQuery2B4(uint32_t value, uint32_t& answer) override;
    uint32_t DriverCall2A8(uint32_t first, uint32_t second) override;
    uint32_t DriverCall2AC(uint32_t first, uint32_t second) override;
    // Writes 20002.
    uint32_t GetLastDeviceStatus(uint32_t& status) override;
    uint32_t Reserved43() override;
    uint32_t Reserved45(uint32_t word) override;
    uint32_t SetAcquisitionWordD(uint32_t word) override;
    uint32_t DriverCall2D8(uint32_t value) override;
    uint32_t CheckMailboxReply(uint32_t mailbox) override;
    uint32_t PollMailboxReady(uint32_t mailbox) override;
    uint32_t PostMailboxRegister(uint32_t mailbox, uint32_t value) override;
    uint32_t ReadMailboxRegister(uint32_t mailbox, uint32_t& value) override;
    uint32_t WriteMailboxRegister(uint32_t mailbox, uint32_t value) override;
    uint32_t PeekMailboxRegister(uint32_t mailbox, uint32_t& value) override;
    uint32_t OpenDriverHandle() override;
    uint32_t GetBufferPageList(uint32_t bufferHalf, uint32_t byteCount,
                               std::span<uint64_t> entries) override;
    // Writes 0.
    uint32_t DriverQuery30C(uint32_t& value) override;
    uint32_t PrepareFPGALoad() override;
    uint32_t FinishFPGALoad() override;
    uint32_t SetMailboxControl(uint32_t value) override;
    uint32_t WaitMailboxAccepted() override;
    uint32_t AcknowledgeMailbox() override;
    bool IsDeviceReady() override;  // true

    // Opening and closing.
    uint32_t OpenDeviceStep1() override;
    uint32_t OpenDeviceStep2(uint8_t flag) override;
    // The opening step: event-handler arguments, the head interface set-up with the abort
    // command, the device's event object, a USB reset and the Tirel/Pemrin flag. 20002.
    uint32_t SetEventHandlerArguments(uint8_t flag) override;
    void CloseDeviceHandle() override;
    bool AllocateCircularBuffer(uint32_t pixelCount) override;
    void GetCircularBufferLimits(uint32_t pixelCount, int32_t& minimum, int32_t& maximum,
                                 int32_t& defaultSize) override;
    int32_t SetCircularBufferSize(uint32_t pixelCount, uint32_t sizeMB) override;

    // Settings kept in the device and in the camera's tables.
    uint32_t SetClientWindow(OrvelPlatform::TWindowHandle window) override;
    uint32_t SetAcquisitionParameters(const TAcquisitionParameters& parameters) override;
    uint32_t SetControllerOption(uint32_t option) override;
    uint32_t SetTimeStampClockPeriod(float nanosecondsPerTick) override;
    // Keeps the flag and writes it to the front end's metadata register.
    uint32_t SetMetaData(uint32_t flag) override;
    uint32_t SetTemperatureSetPoint(int32_t setPoint, int32_t companionValue) override;
    uint32_t SetPhotonCounting(uint32_t mode, uint32_t lowerThreshold,
                               uint32_t upperThreshold) override;
    uint32_t SetBytesPerPixel(uint32_t bytesPerPixel) override;
    uint32_t SetDriverEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetCommsLostEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetUSBEventB(OrvelUtility::TWaitHandle event) override;
    uint32_t SetAcquisitionEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetPhosphorEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetFrontEndEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetTECEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetFrameConditionEvent(OrvelUtility::TWaitHandle event) override;
    uint32_t SetSpoolParameters(uint32_t spoolValue, uint32_t spoolMode, uint32_t ignored1,
                                uint32_t ignored2, const char* path, uint32_t ignored3,
                                uint32_t ignored4) override;
    uint32_t SetShutterState(bool open) override;
    bool SetStatusFlag(bool flag) override;
    bool GetStatusFlag() override;
    bool GetPhosphorFlag() override;
    bool GetTECOverFlag() override;
    bool GetFrontEndOverFlag() override;
    bool SupportsAcquisitionMode(uint32_t mode) override;  // mode 0 only
    uint32_t IsLinkLost(int32_t& lost) override;

    // The USB link through the facade. GetDeviceDetails, Reset and ReConnect return the
    // facade's code; the details are 0 when they could not be read. GetMaxPacketSize is 0 when
    // the facade could not tell it.
    uint32_t GetDeviceDetails(uint16_t& vendorId, uint16_t& productId, uint16_t& release,
                              uint16_t& usbVersion) override;
    // A USB reset and a reconnection through the facade; the facade's code.
    uint32_t Reset() override;
    uint32_t ReConnect() override;
    void CloseUSBDevice() override;
    void Refresh() override;
    uint32_t GetMaxPacketSize() override;
    bool usbLibraryLoaded() override;
    bool GetPipes() override;
    uint32_t GetNumberUSBdevices(uint32_t& count) override;
    uint32_t GetProductID(int32_t& productId) override;
    uint32_t GetDriverVersion(std::span<char> text) override;
    bool IsDeprecatedUSBDriver() override;

    // The head flag byte of USB Quell heads (20049 on other heads; the byte 6 of no alarm when
    // the read fails), and the temperature-coded option value of heads with the cooler's I2C
    // path (20002 and nothing sent on other heads). One vendor request each; 20049 when it fails.
    uint32_t ReadHeadFlags(uint8_t& flags) override;
    uint32_t SetUSBOptionValue(bool enable, float value) override;
    uint32_t GetUSBOptionValue(bool& enable, float& value) override;

    // Vendor requests. OrvelVendorRequest sends one request of its own (no lock, no link test)
    // and returns the facade's code.
    uint32_t OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index, uint32_t length,
                                uint8_t direction, uint8_t* data) override;
    uint32_t ReadHeadStatus(int32_t& status) override;
    uint32_t ReadHeadVersions(int32_t& first, int32_t& second, int32_t& third) override;
    uint32_t EnableHeadInterrupt(uint32_t value) override;
    uint32_t GetFeatureSupport(uint32_t& value) override;
    // Compares a head memory image file of 512 KiB with the head's memory: 20002 when every
    // byte is the same, 20049 when one differs or a block could not be read.
    uint32_t VerifyHeadMemory(const char* filePath) override;
    // Sends readout pattern data (a file path when `length` is 0) to the front end in blocks of
    // 48 bytes: 20002, 20067 for more than 131072 bytes, 20049 when a block was not taken.
    uint32_t LoadPatternData(const uint8_t* dataOrFileName, uint32_t length) override;
    // Reads `length` bytes from the front end into `destination`: 20002 or 20049.
    uint32_t ReadHeadBlock(uint32_t length, uint8_t* destination) override;

    // Firmware and FPGA.
    int32_t LoadFile(const char* fileName, const char* alternatePath) override;
    bool IsFX3Product(uint16_t productId) override;
    void ProgramFPGA(const char* fileName, TOrvelProgress* progress) override;

    // I2C buses.
    void ResetHeadFrameCounter(bool withAbort) override;
    // The front-end monitor reads register 0xB1 of the head's control device once a second.
    OrvelUtility::TOrvelCriticalSection* I2CTransactionLock() override { return &mLock; }
    uint32_t I2CWrite(uint8_t deviceAddress, uint8_t firstByte, uint8_t secondByte) override;
    bool I2CRead(uint8_t deviceAddress, uint8_t registerAddress, uint8_t& value) override;
    uint32_t I2CBlockWrite(uint8_t deviceAddress, uint32_t count, const uint8_t* data) override;
    bool I2CBlockRead(uint8_t deviceAddress, uint32_t count, uint8_t* buffer) override;
    uint32_t ExternalI2CWrite(uint8_t deviceAddress, uint8_t firstByte,
                              uint8_t secondByte) override;
    bool ExternalI2CRead(uint8_t deviceAddress, uint8_t registerAddress, uint8_t& value) override;
    uint32_t ExternalI2CBurstWrite(uint8_t deviceAddress, uint32_t count,
                                   const uint8_t* data) override;
    bool ExternalI2CBurstRead(uint8_t deviceAddress, uint32_t count, uint8_t* buffer) override;
    void FrameCounterResetLow() override;
    void FrameCounterResetHigh() override;

    // The acquisition path. StartAcquisition works out the frame layout and the transfer buffer,
    // resets the time stamps and the head's metadata counter at the first start of a run and
    // starts the camera: 20002, kAcquisitionBufferUnusable, or the code of the start request or
    // the shutter that failed. AbortAcquisition stops the camera, waits (bounded) for a running
    // read step to end, and makes the device idle: 20002 or the code of the abort request, the
    // USB abort or the shutter that failed.
    uint32_t GetAcquisitionState(int32_t& state) override;
    uint32_t StartAcquisition() override;
    uint32_t AbortAcquisition() override;
    // Lets the event handler finish the events it holds first, so the listener it replaces is
    // out of use (and may be destroyed) once this returns.
    uint32_t SetFrameListener(TCircularBuffer* listener) override;
    // Starts the read, end-of-exposure, event-handler and two monitor threads once.
    void StartEventThread() override;
    // Joins them; the camera keeps its settings, and a later StartEventThread starts them anew.
    void StopEventThread() override;
    // The status byte of pipe 2: true when frames are ready (the read step is then due).
    bool PollUSBStatus() override;
    // Waits for the wake event, then reads the end-of-exposure pipe; false always.
    bool PollUSBAcquisition() override;
    // The monitor threads' polls: the link check, and bit 0x10 of front-end register 0xB1; false
    // always.
    bool MonitorSuperSpeedReset();
    bool MonitorFrontEndRegisterB1();
    uint32_t ReadSingleFrame(uint32_t* image, uint32_t imageIndex) override;
    uint32_t GetCameraEventCount(uint32_t& startOfExposureCount,
                                 uint32_t& endOfExposureCount) override;
    uint32_t GetCameraStatus(uint32_t& status) override;
    uint32_t SetCameraStatusEnable(uint32_t value) override;
    int32_t GetMetaDataInfo(TSystemTime& startTime, float& millisecondsFromStart,
                            uint32_t imageIndex) override;
    uint32_t GetMetaDataRange(uint32_t& firstIndex, uint32_t& lastIndex) override;
    int32_t GetRelativeImageTimes(uint64_t& nanosecondsFromStart, uint32_t imageIndex) override;
    int32_t GetMissedTriggerCount(uint16_t& count, uint32_t imageIndex) override;
    int32_t GetIRIGRecord(std::array<uint8_t, 16>& record, uint32_t imageIndex) override;
    int32_t GetImageTimeStamp(uint32_t& frameCount, uint64_t& ticks, uint32_t imageIndex) override;
    uint32_t GetFIFOLevel() override;
    uint32_t GetMetaDataVersion() override;
    void SetMetaDataBlockSize(uint32_t bytes) override;
    uint32_t GetMetaDataBlockSize() override;

    // The link check, run after a bulk transfer failed with 20093 and by the monitor threads:
    // true only on the call that first notices that the link is lost. When the camera answers
    // again it loads the firmware again, flags the head for a new set-up (its head data and
    // settings, which the head controller rebuilds in a call that owns the camera's slot) and
    // signals the comms-lost event.
    bool HasSsResetOccurred();
    // True while the USB link to the camera is lost.
    bool IsCommunicationLost() const { return mLinkLost; }

protected:
    // Transport primitives of the device's operations; callers hold `mLock` and have filled
    // `mRequest` before VendorRequest. False (and nothing sent) while the link is lost; true
    // without sending in demo mode.
    bool VendorRequest(uint16_t length, uint32_t* transferred, uint8_t* data);
    // A logged bulk read or write with the time-out of acquisition word C + 5000 ms; 20093
    // starts the link check. While the link is lost both wait 1000 ms and fail.
    bool BulkTransferIn(uint8_t* buffer, uint32_t length, uint32_t& transferred, uint8_t endpoint);
    bool BulkTransferOut(const uint8_t* buffer, uint32_t length);
    // The frame-data read: reads in pieces of at most the "MaxUSBBulkReadSize", back to back,
    // and stops at the first piece that fails or comes back short. `transferred` counts every
    // byte that arrived; true when the last piece succeeded. ReadFrameData gives the facade's
    // code of the last piece.
    bool BulkReadChunked(uint32_t timeoutMs, uint8_t* buffer, uint32_t length,
                         uint32_t& transferred, uint8_t endpoint);
    uint32_t ReadFrameData(uint32_t timeoutMs, uint8_t* buffer, uint32_t length,
                           uint32_t& transferred, uint8_t endpoint);
    // Holds (1) or runs (0) the FX2's processor; the facade's code.
    uint32_t ResetFX2(uint8_t hold);

    int32_t MaxBulkReadSize() const { return mMaxBulkReadSize; }

private:
    enum class TI2CAddressClass { OneByteAddress, TwoByteAddress, TwoByteAddressPaged, Plain };

    // Construction and opening.
    void InitialiseCameraTables(uint32_t productId);
    void ReadMaxBulkReadSize();
    void StopDeviceThreads();
    void JoinTransferThread(OrvelUtility::TStartedThread& thread, const char* name);
    void TakeBackPollWake();

    // Vendor requests on the persistent set-up record.
    void PrepareRequest(uint8_t direction, uint8_t request);
    void PrepareRequest(uint8_t direction, uint8_t request, uint16_t value, uint16_t index);
    void LogRequest(const VendorRequestSetup& setup, uint32_t length, const uint32_t* transferred,
                    const uint8_t* data, uint32_t result);
    void RestoreAfterLinkReturn();
    void SignalCommsLost();
    bool ReadHeadMemoryBlock(uint16_t block, std::span<uint8_t> destination);

    // I2C.
    TI2CAddressClass AddressClassOf(uint8_t deviceAddress) const;
    bool ReadI2CStatus();
    bool ExternalBusPresent(bool& present);
    // The abort command: a front-end register write on FX3 firmware, DECODE_CMD on FX2; its code.
    uint32_t SendAbortCommand();

    // Firmware.
    int32_t DownloadHexRecords(const THexRecord& head);
    int32_t StartFx2Loader();
    int32_t WriteFx2Records(const THexRecord& head, bool external);
    int32_t DownloadImageFile(std::istream& stream);
    int32_t WriteImageSection(const uint8_t* data, uint32_t byteCount, uint32_t address);
    bool WaitForCameraCount(uint32_t keptCount, uint32_t periodMs, uint32_t tries) const;
    void ReportProgress(TOrvelProgress* progress, int32_t percentage, const char* text) const;
    bool SendFpgaControl(uint8_t request);
    void CheckConfigurationPin(TOrvelProgress* progress);

    IUSBDeviceHeadController& mHeadController;
    int32_t mUsbHandle = 0;
    VendorRequestSetup mRequest;
    std::array<uint8_t, kBlockBufferSize> mBlockBuffer{};
    uint8_t mReplyByte = 0;
    // One flag per camera index: this camera's entry tells a Tirel or Pemrin head.
    std::array<uint8_t, 8> mTirelFlags{};
    std::unique_ptr<OrvelUtility::TOrvelEvent> mPollWakeEvent;
    std::unique_ptr<OrvelUtility::TOrvelEvent> mDeviceEvent;
    OrvelUtility::TZeroPageBlock mCircularBuffer;
    std::atomic<float> mTimeStampClockPeriod{0.0F};
    uint32_t mBufferImages = 0;
    uint32_t mRingPixelType = 0;
    uint32_t mPhotonCountingMode = 0;
    uint32_t mPhotonCountingLow = 0;
    uint32_t mPhotonCountingHigh = 0;
    uint32_t mBytesPerPixel = 2;
    int32_t mMaxBulkReadSize = -1;
    std::atomic<bool> mKeepRunning{true};
    std::atomic<bool> mLinkLost{false};
    bool mRestoringLink = false;  // under mLinkLock
    std::atomic<bool> mStatusThreadOption{false};
    std::atomic<bool> mLastPhosphor{false};
    std::atomic<bool> mLastTec{false};
    std::atomic<bool> mLastFrontEnd{false};
    OrvelUtility::TOrvelCriticalSection mLock;
    OrvelUtility::TOrvelCriticalSection mLinkLock;

    // ---- The acquisition path ----

    // What the read step needs of the running acquisition, fixed by StartAcquisition.
    struct TTransferPlan {
        TUSBFrameLayout layout;
        TUSBPixelConversion conversion;
        uint32_t framesPerTransfer = 1;
        uint32_t framesPerImage = 1;
        uint32_t bufferImages = 0;
        std::shared_ptr<std::vector<uint8_t>> buffer;  // kept alive by a read that uses it
    };

    // IUSBEventHandlerDevice
    uint32_t FramesReceived() const override { return mFramesReceived.load(); }
    void EndAcquisition() override { AbortAcquisition(); }
    void SignalAcquisitionEvent() override;
    OrvelUtility::TOrvelCriticalSection& AcquisitionStateLock() override { return mStateLock; }
    bool ReadsEndOfExposurePipe() const override;

    // Acquisition start and abort.
    uint32_t MakeTransferPlan(TTransferPlan& plan);
    bool RingHolds(const TTransferPlan& plan) const;
    void CountFrontEndFrame();
    void StartRun();
    void ResetMetadataCounter();
    void StartStatusThread();
    void StopStatusThread();
    bool WaitForReadStepEnd();
    uint32_t StopReading();
    bool IsAcquiring() const;

    // Device threads.
    void RunReadThread();
    void RunExposurePollThread();
    void RunLinkCheckThread();
    void RunFrontEndThread();
    void RaiseEvent(uint32_t event);
    bool IsHeadErrorSet();
    void PollHeadFlags();

    // The read step and its frames.
    void ReadTransfer();
    uint32_t TransferFrames(const TTransferPlan& plan) const;
    uint32_t TransferTimeout(const TTransferPlan& plan) const;
    bool ReceiveTransfer(uint32_t timeoutMs, uint8_t* buffer, uint32_t length, uint32_t& received,
                         uint64_t generation);
    void ProcessFrames(const TTransferPlan& plan, uint64_t frames);
    void KeepFrameMetadata(std::span<const uint8_t> frame, uint32_t pixels);

    // Start, abort and the event handler's record changes happen under this lock (re-entrant:
    // the event handler ends a finite series through AbortAcquisition).
    OrvelUtility::TOrvelCriticalSection mStateLock;
    // Guards the transfer plan, the run generation, the ring buffer and the time stamps between
    // the read thread and the caller's thread; never held across a USB transfer.
    mutable std::mutex mFrameMutex;
    TTransferPlan mPlan;  // under mFrameMutex
    // Changed under mFrameMutex by each new run and abort: an older read's frames are dropped.
    std::atomic<uint64_t> mRunGeneration{0};
    TFrameMetadata mStatusBlock;      // read thread, and the block size under mFrameMutex
    TUSBFrameTimeStamps mTimeStamps;  // under mFrameMutex
    std::unique_ptr<TMetadataLog> mMetadataLog;
    std::unique_ptr<TUSBAcqStatusEvent> mAcqStatusEvent;
    std::unique_ptr<OrvelUtility::TOrvelWorkThread> mStatusThread;  // under mStateLock
    std::atomic<uint32_t> mFramesReceived{0};
    std::atomic<uint32_t> mReadPosition{0};
    std::atomic<bool> mIdle{true};
    std::atomic<bool> mFirstStart{true};
    std::atomic<bool> mReadBusy{false};
    std::atomic<bool> mFrontEndLatch{false};

    // The device threads: read, end-of-exposure poll, link check and front-end monitor, and the
    // event handler. Set when the device is destroyed, so their pauses end at once.
    OrvelUtility::TOrvelEvent mThreadsStopping{true, false};
    OrvelUtility::TStartedThread mReadThread;
    OrvelUtility::TStartedThread mExposurePollThread;
    OrvelUtility::TStartedThread mLinkCheckThread;
    OrvelUtility::TStartedThread mFrontEndThread;
    std::unique_ptr<OrvelDevice::TUSBEventHandler> mEventHandler;
};
