// The USB camera device: construction (opening the USB device and reading its product id), the
// opening step, closing and destruction, the circular buffer, and the operations that USB answers
// in a line each.
#include "device/DeviceUSB.h"

#include <algorithm>
#include <climits>
#include <string>

#include "device/CypressCombo.h"
#include "device/DeviceUSBRequests.h"
#include "device/DeviceUSBTrace.h"
#include "device/SharedWord.h"
#include "platform/USB3PowerCheck.h"
#include "util/ProfileReader.h"
#include "util/SafeString.h"
#include "util/SystemSettings.h"

using OrvelDevice::CameraNotifyRecord;
using OrvelUsb::TraceVerbose;

namespace {

constexpr uint32_t kKernelDriverVersion = 0x03020000;
constexpr uint64_t kMebibyte = 1048576;
constexpr int64_t kMinimumBufferMB = 5;
constexpr int64_t kMaximumBufferMB = 300;
constexpr int64_t kDefaultBufferMB = 48;
// Doubles as the "not set" mark: a file without the key and a file that holds -1 both lead to the
// computed default size.
constexpr int32_t kCircularBufferDefaultKey = -1;
// Results of SetCircularBufferSize.
constexpr int32_t kBufferSized = 0;
constexpr int32_t kAboveMaximum = 1;
constexpr int32_t kBelowMinimum = 2;
constexpr int32_t kOutOfMemory = 3;
constexpr uint32_t kSpoolModeAlways = 0;
constexpr uint32_t kSpoolModeMultiFrame = 1;
constexpr uint32_t kSpoolModeOff = 2;
// This set point means "none": SetTemperatureSetPoint stores it but marks the record inactive.
constexpr int32_t kNoTemperatureSetPoint = -999;

// Saturates instead of wrapping: 4294967296 bytes becomes 2147483647, where a plain cast would
// give 0.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

DeviceUSB::DeviceUSB(IUSBDeviceHeadController& headController, uint32_t cameraIndex,
                     const OrvelUsb::TUsbDeviceKey& key)
    : Device(cameraIndex),
      mHeadController(headController),
      mPollWakeEvent(std::make_unique<OrvelUtility::TOrvelEvent>(true, false)) {
    // The log keeps company with mStatusBlock through a pointer. mStatusBlock is declared before
    // mMetadataLog, so it is destroyed after the log; keep that order in the class.
    mMetadataLog = std::make_unique<TMetadataLog>(headController.GetIniPath(),
                                                  static_cast<int>(cameraIndex), &mStatusBlock);
    // The words belong to the camera slot, not to this object, so a value left by an earlier
    // device in the same slot has to be cleared here.
    OrvelDevice::StoreShared(OrvelDevice::Words(cameraIndex).acquiring, 0u);
    TUSB3PowerCheck(false).Check();

    TraceVerbose("DeviceUSB", [&] {
        return "Opening USB device: " + std::to_string(key.bus) + ", depth " +
               std::to_string(key.depth);
    });
    CypressCombo& facade = CypressCombo::GetInstance();
    facade.OpenUSBDeviceWithKey(key, mUsbHandle);
    TraceVerbose("DeviceUSB", [&] { return "Device handle: " + std::to_string(mUsbHandle); });
    // Starts at 0 so that the camera tables get a defined value even if the call below stores
    // nothing.
    uint32_t productId = 0;
    facade.ProductID(mUsbHandle, productId);
    TraceVerbose("DeviceUSB", [&] {
        return "Getting product id: " + std::to_string(mUsbHandle) + ", " +
               std::to_string(productId);
    });

    // The slot's records are filled before the device is entered in the device table below, so
    // code that finds the device there meets finished records.
    InitialiseCameraTables(productId);
    // mRequest is one persistent record reused from request to request. These fields give it a
    // defined outgoing vendor request before the first caller changes parts of it.
    mRequest.direction = OrvelUsb::kDirectionOut;
    mRequest.requestType = OrvelUsb::kRequestTypeVendor;
    mRequest.recipient = OrvelUsb::kRecipientDevice;
    mRequest.value = OrvelUsb::kFrontEndFrameCounter;
    mRequest.index = OrvelUsb::kFrontEndDevice;
    OrvelDevice::DeviceTableEntry(cameraIndex) = this;
    // No image size is known yet, so 0 pixels are passed and the limits rest on the metadata block
    // size alone. The result is not checked: after a failure mAcquisitionBuffer is null, and
    // Allocate then hands out null.
    AllocateCircularBuffer(0);
    // Has to exist before SetAcquisitionEvent is called, which uses the pointer without a test.
    mAcqStatusEvent =
        std::make_unique<TUSBAcqStatusEvent>(mHeadController.AcquisitionStatusSource());
    ReadMaxBulkReadSize();
}

// The threads go before anything they use: the poll thread is woken, the camera told to stop, the
// threads joined, and only then the USB device closed and the buffers freed (by the members'
// destructors).
DeviceUSB::~DeviceUSB() {
    // The flag goes down before the event is set, so a thread that wakes on the event already
    // finds the new value.
    mKeepRunning = false;
    mPollWakeEvent->Set();
    // The stop command carries one data byte of 1. Its result is ignored because destruction has
    // to go on even when the camera no longer answers.
    uint8_t stop = 1;
    OrvelVendorRequest(OrvelUsb::Request::kUsrCmd, 0, 0, 1, OrvelUsb::kDirectionOut, &stop);
    StopEventThread();
    CloseDeviceHandle();
    Device*& tableEntry = OrvelDevice::DeviceTableEntry(CameraIndex());
    // The slot may already hold a newer device. Only an entry that still points to this object is
    // cleared; the head controller entry below follows the same rule.
    if (tableEntry == this) {
        tableEntry = nullptr;
    }
    CameraNotifyRecord& record = Notify();
    if (record.headController == &mHeadController) {
        record.headController = nullptr;
    }
    // These two are inherited from Device and point into the memory of mCircularBuffer, which is
    // freed before the base class part is destroyed. Clearing them leaves no dangling pointer in
    // between.
    mAcquisitionBuffer = nullptr;
    mAcquisitionBufferSize = 0;
}

// The start values the camera's shared records get from a new device of either transport.
void DeviceUSB::InitialiseCameraTables(uint32_t productId) {
    CameraNotifyRecord& record = Notify();
    record.productId = productId;
    record.headController = &mHeadController;
    record.ddgBoard = -1;
    record.ddgAddress = 0;
    OrvelDevice::StoreShared(record.reportMode, 0u);
    record.stepDelay = 0;
    record.delayStep = 0;
    record.gateDelay = 0.0;
    record.frontEndCounter = 0;
    record.stepFunction = 0;
    record.coefficientA = 1.0;
    record.coefficientB = 1.0;
    record.frameLimitMode = 0;
    record.acquisitionDoneEvent.Attach(nullptr);
    record
        .messageIds[static_cast<size_t>(OrvelDevice::TCameraMessage::MicroBackgroundCalculation)] =
        mBackgroundCalculationMessage;
    // The enum value is the index into messageIds, so the order of TCameraMessage decides which
    // entry each message id lands in.
    record.messageIds[static_cast<size_t>(OrvelDevice::TCameraMessage::PostMicroMessage)] =
        mPostMicroMessage;
    record.messageIds[static_cast<size_t>(OrvelDevice::TCameraMessage::AbortAcquisition)] =
        mAbortAcquisitionMessage;
    // Replaces the whole record with its default value, so a set point left in this slot by an
    // earlier device does not carry over.
    OrvelDevice::TemperatureSetPoint(CameraIndex()) = {};
}

// A configured 0 is kept as -1, the value the member also has before the settings are read. Code
// that uses the limit has to treat -1 as a special value, not as a size.
void DeviceUSB::ReadMaxBulkReadSize() {
    const uint32_t configured =
        TSystemSettings(mHeadController.GetIniPath()).GetMaxUSBBulkReadSize();
    mMaxBulkReadSize = configured == 0 ? -1 : static_cast<int32_t>(configured);
}

uint32_t DeviceUSB::OpenDeviceStep1() {
    return kSuccess;
}

// The work of opening sits in this step; steps 1 and 3 only answer kSuccess.
uint32_t DeviceUSB::OpenDeviceStep2(uint8_t flag) {
    return SetEventHandlerArguments(flag);
}

uint32_t DeviceUSB::SetEventHandlerArguments(uint8_t /*flag*/) {
    // The arguments are stored under the camera index, so each slot has its own handle and index
    // pair.
    OrvelDevice::Words(CameraIndex()).eventHandlerArguments = {mDeviceHandle, CameraIndex()};
    ResetHeadFrameCounter(true);
    mDeviceEvent = std::make_unique<OrvelUtility::TOrvelEvent>(true, false);
    // The code of the USB reset is dropped, so a failed reset does not fail the opening step.
    Reset();
    // mTirelFlags has 8 entries; the index is in range because camera slots run from 0 to 7.
    mTirelFlags[CameraIndex()] = mHeadController.IsTirelOrPemrin() ? 1 : 0;
    return kSuccess;
}

// The destructor calls this after StopEventThread, since the device threads make their transfers
// through this handle.
void DeviceUSB::CloseDeviceHandle() {
    TraceVerbose("CloseDeviceHandle",
                 [&] { return "Closing device: " + std::to_string(mUsbHandle); });
    CypressCombo::GetInstance().CloseUSBDevice(mUsbHandle);
}

// Minimum, maximum and default in bytes, clamped to the 32-bit results.
void DeviceUSB::GetCircularBufferLimits(uint32_t pixelCount, int32_t& minimum, int32_t& maximum,
                                        int32_t& defaultSize) {
    // Counts 4 bytes per pixel, the wider of the two pixel types, plus one metadata block. The
    // 64-bit operands keep 4 * pixelCount from wrapping for large counts.
    const uint64_t imageBytes = uint64_t{mStatusBlock.GetBlockSize()} + 4 * uint64_t{pixelCount};
    // Rounds one image up to whole MB, then doubles it, so the buffer has room for two images.
    // With 4194304 pixels and a 100-byte block, 16777316 bytes round up to 17 MB and give 34.
    const auto twiceImageMB = static_cast<int64_t>(2 * ((imageBytes + kMebibyte - 1) / kMebibyte));
    const auto mb = static_cast<int64_t>(kMebibyte);
    // With 34 MB for two images the minimum is 34 MB and the default stays 48 MB. With 60 MB both
    // become 60 MB.
    minimum = ClampToInt32(std::max(twiceImageMB, kMinimumBufferMB) * mb);
    // The maximum does not grow with the image. Once two images need more than 300 MB, the minimum
    // and the default lie above it; callers have to cope with that.
    maximum = ClampToInt32(kMaximumBufferMB * mb);
    defaultSize = ClampToInt32(std::max(twiceImageMB, kDefaultBufferMB) * mb);
}

// A failed allocation leaves no buffer and a size of 0, never a size without memory. The read
// step never writes into a buffer while it is replaced.
bool DeviceUSB::AllocateCircularBuffer(uint32_t pixelCount) {
    std::lock_guard frames(mFrameMutex);
    // The old memory is given back before the new is requested, so the two never have to fit side
    // by side. The price is that a failure leaves no buffer at all.
    mCircularBuffer.reset();
    mAcquisitionBuffer = nullptr;
    mAcquisitionBufferSize = 0;
    // A listener set up on the old memory must not be handed frames after that memory is gone, so
    // it is dropped with the buffer and has to be set again.
    OrvelDevice::FrameCallback(CameraIndex()).frameListener.Set(nullptr);
    mBufferImages = 0;
    mRingPixelType = 0;

    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultSize = 0;
    GetCircularBufferLimits(pixelCount, minimum, maximum, defaultSize);
    const int32_t configuredMB = OrvelPlatform::ProfileReader::ReadInt(
        "System", "CircularBufferSize", kCircularBufferDefaultKey, mHeadController.GetIniPath());
    int64_t size = defaultSize;
    if (configuredMB != kCircularBufferDefaultKey) {
        // The minimum is applied last and so wins when it exceeds the maximum. For a small image
        // 400 gives 300 MB and 2 gives 5 MB; negative values other than -1 also end at the
        // minimum. The 64-bit product cannot overflow for any 32-bit setting.
        size = std::max<int64_t>(
            std::min<int64_t>(int64_t{configuredMB} * int64_t{kMebibyte}, maximum), minimum);
    }
    // Both ways of choosing the size give at least 5 MB, so this just guards the conversion to
    // size_t.
    if (size <= 0) {
        return false;
    }
    if (!mCircularBuffer.Allocate(static_cast<size_t>(size))) {
        return false;
    }
    mAcquisitionBuffer = mCircularBuffer.get();
    // The limits were clamped to INT32_MAX, so the size fits 32 bits.
    mAcquisitionBufferSize = static_cast<uint32_t>(size);
    return true;
}

// Unlike AllocateCircularBuffer, this refuses a size outside the limits instead of moving it
// inside. The answers are the small codes 0 to 3, not kSuccess.
int32_t DeviceUSB::SetCircularBufferSize(uint32_t pixelCount, uint32_t sizeMB) {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultSize = 0;
    GetCircularBufferLimits(pixelCount, minimum, maximum, defaultSize);
    // Computed in 64 bits: 4096 MB is 4294967296 bytes, which would wrap to 0 in 32 bits and be
    // reported as below the minimum instead of above the maximum.
    const uint64_t bytes = uint64_t{sizeMB} * kMebibyte;
    if (bytes > static_cast<uint64_t>(maximum)) {
        return kAboveMaximum;
    }
    if (bytes < static_cast<uint64_t>(minimum)) {
        return kBelowMinimum;
    }
    // Both range checks are done by now, so a refused size leaves the present buffer in place.
    // From here on the old buffer is given up, and kOutOfMemory means that there is none.
    std::lock_guard frames(mFrameMutex);
    mCircularBuffer.reset();
    mAcquisitionBuffer = nullptr;
    mAcquisitionBufferSize = 0;
    if (!mCircularBuffer.Allocate(static_cast<size_t>(bytes))) {
        return kOutOfMemory;
    }
    mAcquisitionBuffer = mCircularBuffer.get();
    mAcquisitionBufferSize = static_cast<uint32_t>(bytes);
    return kBufferSized;
}

// Allocates nothing: it lends out the start of the one circular buffer, which mCircularBuffer goes
// on owning. A 48 MB buffer takes up to 12582912 pixels of 4 bytes. Both overloads return the same
// memory, so a caller must not use the two views as separate buffers.
void DeviceUSB::Allocate(uint32_t*& buffer, uint32_t pixelCount) {
    std::lock_guard frames(mFrameMutex);
    buffer = nullptr;
    if (mAcquisitionBuffer == nullptr || 4 * uint64_t{pixelCount} > mAcquisitionBufferSize) {
        return;
    }
    buffer = reinterpret_cast<uint32_t*>(mAcquisitionBuffer);
    // Records that the ring now holds 32-bit pixels; the 16-bit overload stores 1. A refused
    // request returns earlier and leaves the type as it was.
    mRingPixelType = 0;
}

void DeviceUSB::Allocate(uint16_t*& buffer, uint32_t pixelCount) {
    std::lock_guard frames(mFrameMutex);
    buffer = nullptr;
    // At 2 bytes per pixel the same 48 MB takes up to 25165824 pixels. The product is 64-bit so
    // that a huge count cannot wrap and pass the test.
    if (mAcquisitionBuffer == nullptr || 2 * uint64_t{pixelCount} > mAcquisitionBufferSize) {
        return;
    }
    buffer = reinterpret_cast<uint16_t*>(mAcquisitionBuffer);
    mRingPixelType = 1;
}

// Nothing to free, since Allocate only lent the memory. It stays until the buffer is replaced or
// the device destroyed.
void DeviceUSB::Release(uint32_t* /*buffer*/) {}

void DeviceUSB::Release(uint16_t* /*buffer*/) {}

// Rounds down to whole MB: a buffer clamped to 2147483647 bytes is reported as 2047. Without a
// buffer the answer is 0.
uint32_t DeviceUSB::GetMemorySizeMB(uint32_t& sizeMB) {
    sizeMB = static_cast<uint32_t>(mAcquisitionBufferSize / kMebibyte);
    return kSuccess;
}

uint32_t DeviceUSB::ReadDeviceMemory(std::span<uint32_t> /*words*/) {
    return kSuccess;
}

uint32_t DeviceUSB::WriteDeviceMemory(std::span<const uint32_t> /*words*/) {
    return kSuccess;
}

// Reports success but leaves `value` unwritten, as do the other operations here whose output
// parameter is unnamed. A caller has to give the variable a value beforehand.
uint32_t DeviceUSB::QueryDeviceItem(uint32_t /*item*/, uint8_t& /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::SetDeviceItem(uint32_t /*item*/, uint8_t /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::AllocateAcquisitionBuffer(uint32_t /*width*/, uint32_t /*count*/) {
    return kSuccess;
}

uint32_t DeviceUSB::OpenDeviceStep3() {
    return kSuccess;
}

uint32_t DeviceUSB::Reserved16(uint32_t /*first*/, uint32_t /*second*/) {
    return kSuccess;
}

uint32_t DeviceUSB::DriverCall304(uint32_t /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::DriverCall2FC(uint32_t /*first*/, uint32_t /*second*/, uint32_t /*third*/,
                                  uint32_t /*fourth*/, int32_t /*fifth*/, uint32_t /*sixth*/) {
    return kSuccess;
}

uint32_t DeviceUSB::DriverCall308() {
    return kSuccess;
}

uint32_t DeviceUSB::DriverCall300(uint32_t /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::RegisterUserBuffer(void* /*address*/, uint32_t /*count*/) {
    return kSuccess;
}

uint32_t DeviceUSB::CheckOpenA(uint32_t /*first*/, uint32_t /*second*/) {
    return kSuccess;
}

uint32_t DeviceUSB::CheckOpenB(uint32_t /*first*/, uint32_t /*second*/) {
    return kSuccess;
}

uint32_t DeviceUSB::CheckOpenC(uint32_t /*first*/, uint32_t /*second*/) {
    return kSuccess;
}

uint32_t DeviceUSB::ReleaseDevice() {
    return kSuccess;
}

uint32_t DeviceUSB::GetKernelDriverVersion(uint32_t& version) {
    version = kKernelDriverVersion;
    return kSuccess;
}

uint32_t DeviceUSB::DriverQuery290(uint32_t& /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::StopDriverAcquisition() {
    return kSuccess;
}

uint32_t DeviceUSB::ResetDriverState() {
    return kSuccess;
}

uint32_t DeviceUSB::PulseMailboxReset() {
    return kSuccess;
}

uint32_t DeviceUSB::DriverQuery2B0(uint32_t /*value*/, uint32_t& /*answer*/) {
    return kSuccess;
}

uint32_t DeviceUSB::DriverQuery2B4(uint32_t /*value*/, uint32_t& /*answer*/) {
    return kSuccess;
}

uint32_t DeviceUSB::DriverCall2A8(uint32_t /*first*/, uint32_t /*second*/) {
    return kSuccess;
}

uint32_t DeviceUSB::DriverCall2AC(uint32_t /*first*/, uint32_t /*second*/) {
    return kSuccess;
}

// The status written is kSuccess itself, 20002, and not 0, so a caller must compare with kSuccess.
uint32_t DeviceUSB::GetLastDeviceStatus(uint32_t& status) {
    status = kSuccess;
    return kSuccess;
}

uint32_t DeviceUSB::Reserved43() {
    return kSuccess;
}

uint32_t DeviceUSB::Reserved45(uint32_t /*word*/) {
    return kSuccess;
}

uint32_t DeviceUSB::SetAcquisitionWordD(uint32_t /*word*/) {
    return kSuccess;
}

uint32_t DeviceUSB::DriverCall2D8(uint32_t /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::CheckMailboxReply(uint32_t /*mailbox*/) {
    return kSuccess;
}

uint32_t DeviceUSB::PollMailboxReady(uint32_t /*mailbox*/) {
    return kSuccess;
}

uint32_t DeviceUSB::PostMailboxRegister(uint32_t /*mailbox*/, uint32_t /*value*/) {
    return kSuccess;
}

// The register value is not written although the call succeeds, so the caller keeps whatever it
// had stored there.
uint32_t DeviceUSB::ReadMailboxRegister(uint32_t /*mailbox*/, uint32_t& /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::WriteMailboxRegister(uint32_t /*mailbox*/, uint32_t /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::PeekMailboxRegister(uint32_t /*mailbox*/, uint32_t& /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::OpenDriverHandle() {
    return kSuccess;
}

uint32_t DeviceUSB::GetBufferPageList(uint32_t /*bufferHalf*/, uint32_t /*byteCount*/,
                                      std::span<uint64_t> /*entries*/) {
    return kSuccess;
}

uint32_t DeviceUSB::DriverQuery30C(uint32_t& value) {
    value = 0;
    return kSuccess;
}

uint32_t DeviceUSB::PrepareFPGALoad() {
    return kSuccess;
}

uint32_t DeviceUSB::FinishFPGALoad() {
    return kSuccess;
}

uint32_t DeviceUSB::SetMailboxControl(uint32_t /*value*/) {
    return kSuccess;
}

uint32_t DeviceUSB::WaitMailboxAccepted() {
    return kSuccess;
}

uint32_t DeviceUSB::AcknowledgeMailbox() {
    return kSuccess;
}

// A constant that says nothing about the link; IsLinkLost is the call that tells whether the
// camera can be reached.
bool DeviceUSB::IsDeviceReady() {
    return true;
}

// Linux windows have no owning thread to tell; the thread id stays 0.
uint32_t DeviceUSB::SetClientWindow(OrvelPlatform::TWindowHandle window) {
    // The window is kept twice: in the device and in the slot's shared record, which code without
    // access to this object can read. Both copies have to change together.
    mClientWindow = window;
    mClientThreadId = 0;
    CameraNotifyRecord& record = Notify();
    record.clientWindow = window;
    record.clientThreadId = 0;
    return kSuccess;
}

// Under the state lock: the event handler reads the parameters of the run it reports under it.
uint32_t DeviceUSB::SetAcquisitionParameters(const TAcquisitionParameters& parameters) {
    OrvelUtility::TAutoOrvelCriticalSection state(&mStateLock);
    CameraNotifyRecord& record = Notify();
    // The positions in the array are fixed: 0, 1, 2 and 6 go to the shared record and 4 to the
    // device's own mBufferImages. Entries 3 and 5 are not used here.
    record.framesPerImage = parameters[0];
    record.seriesLength = parameters[1];
    record.acquisitionMode = parameters[2];
    record.framesPerTransfer = static_cast<int32_t>(parameters[6]);
    mBufferImages = parameters[4];
    return kSuccess;
}

uint32_t DeviceUSB::SetControllerOption(uint32_t option) {
    Notify().controllerOption = option;
    return kSuccess;
}

uint32_t DeviceUSB::SetTimeStampClockPeriod(float nanosecondsPerTick) {
    mTimeStampClockPeriod = nanosecondsPerTick;
    return kSuccess;
}

uint32_t DeviceUSB::SetMetaData(uint32_t flag) {
    // Reduces the flag to 0 or 1 before it becomes a byte; a plain cast would turn 256 into 0 and
    // switch the metadata off.
    const uint8_t enabled = flag != 0 ? 1 : 0;
    // The record is changed before the register write and is not put back if that write fails; the
    // returned code is the one of the write.
    Notify().metadataFlag = enabled;
    return I2CWrite(OrvelUsb::kFrontEndDevice, OrvelUsb::kFrontEndMetadata, enabled);
}

uint32_t DeviceUSB::SetTemperatureSetPoint(int32_t setPoint, int32_t companionValue) {
    OrvelDevice::TemperatureSetPointRecord& record =
        OrvelDevice::TemperatureSetPoint(CameraIndex());
    record.setPoint = setPoint;
    record.companionValue = companionValue;
    // Setting -20 makes the record active, -999 makes it inactive. Nothing is sent to the camera
    // here; the values are only left in the slot's record.
    record.active = setPoint == kNoTemperatureSetPoint ? 0 : 1;
    return kSuccess;
}

uint32_t DeviceUSB::SetPhotonCounting(uint32_t mode, uint32_t lowerThreshold,
                                      uint32_t upperThreshold) {
    mPhotonCountingMode = mode;
    mPhotonCountingLow = lowerThreshold;
    mPhotonCountingHigh = upperThreshold;
    return kSuccess;
}

// Takes any value; a width other than 2 or 4 is turned down later, by StartAcquisition.
uint32_t DeviceUSB::SetBytesPerPixel(uint32_t bytesPerPixel) {
    mBytesPerPixel = bytesPerPixel;
    return kSuccess;
}

uint32_t DeviceUSB::SetDriverEvent(OrvelUtility::TWaitHandle event) {
    Notify().driverEvent = std::move(event);
    return kSuccess;
}

uint32_t DeviceUSB::SetCommsLostEvent(OrvelUtility::TWaitHandle event) {
    Notify().commsLostEvent = std::move(event);
    return kSuccess;
}

uint32_t DeviceUSB::SetUSBEventB(OrvelUtility::TWaitHandle event) {
    Notify().usbEventB = std::move(event);
    return kSuccess;
}

uint32_t DeviceUSB::SetAcquisitionEvent(OrvelUtility::TWaitHandle event) {
    // The status event gets the handle first, because the move below may leave `event` empty.
    // Swapping the two lines would pass on an empty handle.
    mAcqStatusEvent->SetEventHandle(event);
    Notify().acquisitionEvent = std::move(event);
    return kSuccess;
}

uint32_t DeviceUSB::SetPhosphorEvent(OrvelUtility::TWaitHandle event) {
    Notify().phosphorEvent = std::move(event);
    return kSuccess;
}

uint32_t DeviceUSB::SetFrontEndEvent(OrvelUtility::TWaitHandle event) {
    Notify().frontEndEvent = std::move(event);
    return kSuccess;
}

uint32_t DeviceUSB::SetTECEvent(OrvelUtility::TWaitHandle event) {
    Notify().tecEvent = std::move(event);
    return kSuccess;
}

uint32_t DeviceUSB::SetFrameConditionEvent(OrvelUtility::TWaitHandle event) {
    Notify().frameConditionEvent = std::move(event);
    return kSuccess;
}

uint32_t DeviceUSB::SetSpoolParameters(uint32_t spoolValue, uint32_t spoolMode,
                                       uint32_t /*ignored1*/, uint32_t /*ignored2*/,
                                       const char* path, uint32_t /*ignored3*/,
                                       uint32_t /*ignored4*/) {
    OrvelDevice::SpoolRecord& spool = OrvelDevice::Spool(CameraIndex());
    // The size of the target goes along so that the copy is bounded by the path array in the
    // record.
    SafeStrCpy(spool.path.data(), spool.path.size(), path);
    spool.value = spoolValue;
    spool.mode = spoolMode;
    // Status and the full mark belong to the previous spool run and are cleared for the new one.
    spool.status = 0;
    spool.full = 0;
    switch (spoolMode) {
        case kSpoolModeAlways:
            spool.enabled = 1;
            break;
        case kSpoolModeMultiFrame:
            // Decided once, from the value SetAcquisitionParameters stored last, so the parameters
            // have to be set before the spooling. With 1 frame per image spooling stays off, with
            // 10 it goes on; a later change is not noticed.
            spool.enabled = Notify().framesPerImage > 1 ? 1 : 0;
            break;
        case kSpoolModeOff:
            spool.enabled = 0;
            break;
        // An unknown mode is stored in the record, but `enabled` keeps its earlier value.
        default:
            break;
    }
    return kSuccess;
}

uint32_t DeviceUSB::SetShutterState(bool open) {
    return mHeadController.WriteShutterControl(open);
}

// Returns the flag just set, not the one it replaced.
bool DeviceUSB::SetStatusFlag(bool flag) {
    mStatusThreadOption = flag;
    return flag;
}

bool DeviceUSB::GetStatusFlag() {
    return mStatusThreadOption;
}

// Answers from the last state kept in the device, without a request to the camera; the two getters
// below do the same.
bool DeviceUSB::GetPhosphorFlag() {
    return mLastPhosphor;
}

bool DeviceUSB::GetTECOverFlag() {
    return mLastTec;
}

bool DeviceUSB::GetFrontEndOverFlag() {
    return mLastFrontEnd;
}

bool DeviceUSB::SupportsAcquisitionMode(uint32_t mode) {
    return mode == 0;
}

// The return code is kSuccess even when the link is gone, so the caller has to look at `lost`,
// which is 1 or 0.
uint32_t DeviceUSB::IsLinkLost(int32_t& lost) {
    lost = mLinkLost ? 1 : 0;
    return kSuccess;
}
