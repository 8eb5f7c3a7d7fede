// The PCI camera device: construction and destruction, the driver connection, the driver's
// pass-through requests and the answers given without the driver.
#include "device/DevicePCI.h"

#include <cstdio>

#include "device/CypressCombo.h"
#include "device/DevicePCIControlCodes.h"
#include "device/PCIImageTimeStamps.h"
#include "device/SharedWord.h"
#include "util/Clock.h"

namespace Request = OrvelDevice::PCIRequest;
using OrvelDevice::WordAt;
using OrvelDevice::WordBytes;

namespace {

// Waited in OpenDriverHandle on the high-speed path only, after the reset and before the head
// controller is given its high-speed option.
constexpr uint32_t kHighSpeedCardSettleMs = 500;
// Also the type assumed when the driver gives no answer to the card type request.
constexpr uint32_t kClassicCardType = 0;
constexpr uint32_t kKCB33CardType = 2;
// Held unsigned, so SetTemperatureSetPoint casts its signed argument the same way before
// comparing.
constexpr uint32_t kNoSetPoint = static_cast<uint32_t>(-999);
// SupportsAcquisitionMode compares this with the low 16 bits of the version word and the minor
// number below with the high 16 bits.
constexpr uint32_t kMinimumModeZeroBuild = 1041;
constexpr uint32_t kMinimumModeZeroMinor = 58;
// Words the memory requests can carry: the byte count must fit a 32-bit length.
constexpr size_t kMaximumMemoryWords = (0xFFFFFFFFu - 8u) / 4u;

}  // namespace

// Delegates with the shared driver door. The other constructor takes the door as an argument, so a
// caller can supply its own.
DevicePCI::DevicePCI(IDevicePCIHeadController& head, uint32_t cameraIndex,
                     uint32_t driverDeviceNumber)
    : DevicePCI(head, cameraIndex, driverDeviceNumber,
                OrvelPlatform::TKernelDriverDoor::Instance()) {}

// Resets what is kept for this camera index but does not open the driver; OpenDriverHandle does
// that. The base constructor comes first and throws for an index outside 0 to 7, so the per-camera
// lookups below run only with a valid one. The address of `head` goes into the notification
// record, so the head must stay alive until the destructor has cleared it.
DevicePCI::DevicePCI(IDevicePCIHeadController& head, uint32_t cameraIndex,
                     uint32_t driverDeviceNumber, const OrvelPlatform::TKernelDriverDoor& door)
    : Device(cameraIndex),
      mHead(head),
      mDoor(door),
      mDriverDeviceNumber(driverDeviceNumber),
      mEventHandler(door, head, cameraIndex) {
    OrvelDevice::StoreShared(OrvelDevice::Words(cameraIndex).acquiring, 0u);
    mDriverCameraNumber = cameraIndex;

    // The record is found by camera index and is not a member of this object, so each setting is
    // written here instead of relying on what an earlier device of the same index left.
    OrvelDevice::CameraNotifyRecord& record = Notify();
    record.ddgBoard = -1;
    record.ddgAddress = 0;
    OrvelDevice::StoreShared(record.reportMode, 0u);
    record.stepDelay = 0;
    record.delayStep = 0;
    record.gateDelay = 0.0;
    record.doubleStepping = 0;
    record.headController = &head;
    record.frontEndCounter = 0;
    record.stepFunction = 0;
    record.coefficientA = 1.0;
    record.coefficientB = 1.0;
    record.frameLimitMode = 0;
    record.acquisitionDoneEvent.Attach(nullptr);
    OrvelDevice::TemperatureSetPoint(cameraIndex) = {};

    // A virtual call made during construction does not reach an override in a class derived from
    // this one.
    AllocateCircularBuffer(0);
    OrvelDevice::PCIImageTimeStamps(cameraIndex).Clear();
}

// The order matters. The event handler is stopped before the handle it works with is closed. The
// handle is closed while mMappedBuffer still tells CloseDeviceHandle whether to send the unmap
// request. The block is freed only after that, because the driver gives up its DMA target with the
// handle and could otherwise still point at freed memory.
DevicePCI::~DevicePCI() {
    mEventHandler.Stop();
    CloseDeviceHandle();
    FreeBlock();
    mMappedBuffer = {};
    mDriverCameraNumber = 0;
    mSkipMapping = 0;
    OrvelDevice::CameraNotifyRecord& record = Notify();
    // Cleared only while it still names this device's head: RegisterHeadController may have put
    // another one there, and that pointer is not this object's to remove.
    if (record.headController == &mHead) {
        record.headController = nullptr;
    }
    OrvelDevice::PCIImageTimeStamps(CameraIndex()).Clear();
}

// Keeps two kinds of failure apart: kRequestFailed means no usable answer came back, while any
// other code is the driver's own result, passed on unchanged.
uint32_t DevicePCI::StatusResult(uint32_t code, std::span<const uint8_t> input) const {
    const auto answer = Channel().SendForStatus(code, input);
    return answer ? answer->result : kRequestFailed;
}

// For requests where only delivery counts. The answer bytes are received and dropped, so a result
// code inside them does not reach the caller; a request that fails gives the caller's `failure`
// code.
uint32_t DevicePCI::PlainResult(uint32_t code, std::span<const uint8_t> input,
                                uint32_t failure) const {
    std::array<uint8_t, Request::kStatusAnswerBytes> answer{};
    return Channel().Send(code, input, answer, 0).Succeeded() ? kSuccess : failure;
}

// Opens the driver device the camera was made for, whatever the USB cameras attached meanwhile.
uint32_t DevicePCI::OpenDriverHandle() {
    // A handle already held is given back first: the driver lets one opener in at a time.
    CloseDeviceHandle();
    // From here on a failed open leaves the device without a handle, since the old one is already
    // closed.
    if (!IsWindowsXPOrGreater()) {
        return kDriverDeviceNotOpened;
    }
    const uint32_t deviceNumber = mDriverDeviceNumber;
    // The name is cut to fit the 260-character array, with its terminating zero included.
    std::snprintf(mDeviceName.data(), mDeviceName.size(), "%s",
                  OrvelPlatform::TKernelDriverDoor::DeviceName(deviceNumber).c_str());
    const OrvelPlatform::TDriverOpenResult opened = mDoor.Open(deviceNumber);
    if (opened.status != OrvelPlatform::TDriverOpenStatus::Opened) {
        return kDriverDeviceNotOpened;
    }
    // Stored before the requests below, which go to the driver through this handle.
    mDeviceHandle = static_cast<intptr_t>(opened.handle);

    const auto cardType = Channel().SendForStatus(Request::kCardType);
    mCardType = cardType ? cardType->value : kClassicCardType;
    Reset();
    // Must come before QueryDeviceItem below, which answers kNotOpen without asking the driver
    // while the device does not count as open.
    mOpen = 1;
    // The I2C control path is taken as present first and withdrawn only for a card that is not
    // high-speed and whose front-end identity byte differs. High-speed cards return before that
    // test and keep it.
    mHead.SetI2CControlPath(true);
    if (IsHighSpeedCard()) {
        SleepMilliseconds(kHighSpeedCardSettleMs);
        mHead.SetHighSpeedOption();
        if (mCardType == kKCB33CardType) {
            mHead.SetKCB33Controller();
        }
        return kSuccess;
    }
    // QueryDeviceItem writes its output only on success, so after a failed query the comparison
    // below is made with 0.
    uint8_t identity = 0;
    QueryDeviceItem(Request::kFrontEndIdentityItem, identity);
    if (identity != Request::kI2CControlPathIdentity) {
        mHead.SetI2CControlPath(false);
        mHead.SetClassicPCIController();
    }
    return kSuccess;
}

// Nothing is left to do in steps 1 and 3: the connection is made in OpenDriverHandle and the
// identification and arming in step 2. Both succeed even with no driver open.
uint32_t DevicePCI::OpenDeviceStep1() {
    return kSuccess;
}

// Records the event handler's arguments, reads the card's identification and then arms the driver.
// The arguments are stored before the open check, so they change even when the answer is kNotOpen.
uint32_t DevicePCI::OpenDeviceStep2(uint8_t flag) {
    if (SetEventHandlerArguments(flag) == kMappingFailed) {
        return kEventHandlerArgumentsNotSet;
    }
    // Both are tested because they change separately: CloseDeviceHandle drops the handle but
    // leaves mOpen as it is.
    if (!IsOpen() || !HasHandle()) {
        return kNotOpen;
    }
    std::array<uint8_t, Request::kIdentificationBytes> identification{};
    if (Channel().Succeeds(Request::kIdentification, {}, identification)) {
        // The first two words are stored in swapped order and the third is split into halves: a
        // third word of 0x00030011 gives 3 and 17 as the last two entries.
        const uint32_t w2 = WordAt(identification, 2);
        mCardVersion = {WordAt(identification, 1), WordAt(identification, 0), w2 >> 16,
                        w2 & 0xFFFF};
    } else {
        // A failed identification does not end the step. The version goes back to its start
        // values, so numbers from an earlier open are not kept, and the result depends on the arm
        // request alone.
        mCardVersion = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    }
    return PlainResult(Request::kArm, {});
}

uint32_t DevicePCI::OpenDeviceStep3() {
    return kSuccess;
}

uint32_t DevicePCI::SetEventHandlerArguments(uint8_t flag) {
    mSkipMapping = flag;
    // Takes the handle as it is now, so this belongs after OpenDriverHandle; after a reopen it
    // must run again, or the arguments keep the old handle.
    OrvelDevice::Words(CameraIndex()).eventHandlerArguments = {mDeviceHandle, CameraIndex()};
    return kSuccess;
}

// May be called repeatedly: the handle ends as -1, and without a handle no request is sent.
// OpenDriverHandle and the destructor both rely on this.
void DevicePCI::CloseDeviceHandle() {
    if (HasHandle()) {
        // The unmap request needs the open handle, so it precedes the close. Either word being
        // non-zero counts as mapped. The outcome is not examined, because the handle is closed in
        // any case.
        if (mMappedBuffer[0] != 0 || mMappedBuffer[1] != 0) {
            std::array<uint8_t, Request::kStatusAnswerBytes> answer{};
            Channel().Send(Request::kUnmapBuffer, WordBytes(std::array{mMapSize}), answer, 0);
        }
        mDoor.Close(static_cast<OrvelPlatform::TDriverHandle>(mDeviceHandle));
        // The driver forgets its DMA target with the handle.
        mBlockRegistered = false;
    }
    mDeviceHandle = -1;
}

// Only sends the release request; the handle stays open and mOpen stays set until other calls
// change them.
uint32_t DevicePCI::ReleaseDevice() {
    if (!IsOpen()) {
        return kNotOpen;
    }
    return PlainResult(Request::kRelease, {});
}

uint32_t DevicePCI::GetKernelDriverVersion(uint32_t& version) {
    // Cleared first so that each early return leaves 0, which SupportsAcquisitionMode then reads
    // as a build that is too old.
    version = 0;
    if (!IsOpen()) {
        return kNotOpen;
    }
    const auto answer = Channel().SendForStatus(Request::kDriverVersion);
    if (!answer) {
        return kRequestFailed;
    }
    version = answer->value;
    return answer->result;
}

// Mode 0 needs driver build 1041 with minor number 58, or a later build.
bool DevicePCI::SupportsAcquisitionMode(uint32_t mode) {
    // Without this GetKernelDriverVersion would answer kNotOpen and leave the version at 0. The
    // flag stays set after the call.
    mOpen = 1;
    uint32_t version = 0;
    GetKernelDriverVersion(version);
    if (mode != 0) {
        return false;
    }
    // Version 0x003A0411 splits into build 1041 and minor 58 and is accepted; 0x00390411 has minor
    // 57 and is refused. With a later build the minor number does not matter.
    const uint32_t build = version & 0xFFFF;
    const uint32_t minor = version >> 16;
    return build > kMinimumModeZeroBuild ||
           (build == kMinimumModeZeroBuild && minor >= kMinimumModeZeroMinor);
}

// Unlike the fixed answers further down, this one asks the shared USB library object, so it can be
// true on a PCI device.
bool DevicePCI::usbLibraryLoaded() {
    return CypressCombo::GetInstance().IsLoaded();
}

// Windows here belong to no thread of their own: the thread id stays 0.
uint32_t DevicePCI::SetClientWindow(OrvelPlatform::TWindowHandle window) {
    mClientWindow = window;
    mClientThreadId = 0;
    // Copied into the record because NotifyAcquisitionEvent is given only a camera index and finds
    // the client window there.
    OrvelDevice::CameraNotifyRecord& record = Notify();
    record.clientWindow = window;
    record.clientThreadId = 0;
    return kSuccess;
}

uint32_t DevicePCI::SetControllerOption(uint32_t option) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    // Recorded before the driver is asked, so the record holds the new option even when the
    // request fails.
    Notify().controllerOption = option;
    return PlainResult(Request::kControllerOption, WordBytes(std::array{option}));
}

uint32_t DevicePCI::SetTemperatureSetPoint(int32_t setPoint, int32_t companionValue) {
    // Nothing is sent to the driver here, so this also works while the device is closed. The third
    // value says whether a set point is in force: -20 stores 1, while -999 stores 0.
    OrvelDevice::TemperatureSetPoint(CameraIndex()) = {
        setPoint, companionValue, static_cast<uint32_t>(setPoint) == kNoSetPoint ? 0 : 1};
    return kSuccess;
}

uint32_t DevicePCI::QueryDeviceItem(uint32_t item, uint8_t& value) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    // The answer is four bytes long, of which only the first is handed on; `value` keeps its old
    // content on failure.
    std::array<uint8_t, 4> answer{};
    if (!Channel().Succeeds(Request::kQueryItem, WordBytes(std::array{item}), answer)) {
        return kRequestFailed;
    }
    value = answer[0];
    return kSuccess;
}

uint32_t DevicePCI::SetDeviceItem(uint32_t item, uint8_t value) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    // The byte is widened to a full word, making the request two words, or 8 bytes, long.
    const auto input = WordBytes(std::array{item, uint32_t{value}});
    return Channel().Send(Request::kSetItem, input, {}).Succeeded() ? kSuccess : kRequestFailed;
}

uint32_t DevicePCI::ReadDeviceMemory(std::span<uint32_t> words) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    // Checked before the count is narrowed to 32 bits. The limit works out at 1073741821 words,
    // which with the 8 header bytes makes 4294967292 bytes, still within a 32-bit length.
    if (words.size() > kMaximumMemoryWords) {
        return kRequestFailed;
    }
    const auto count = static_cast<uint32_t>(words.size());
    // Received in a separate buffer, so the caller's words stay untouched when the request fails.
    std::vector<uint8_t> answer(4 * words.size());
    if (!Channel().Succeeds(Request::kReadMemory, WordBytes(std::array{0u, count}), answer)) {
        return kRequestFailed;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = WordAt(answer, i);
    }
    return kSuccess;
}

// The request is built in a buffer of its own, which goes on every path.
uint32_t DevicePCI::WriteDeviceMemory(std::span<const uint32_t> words) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (words.size() > kMaximumMemoryWords) {
        return kRequestFailed;
    }
    // Two header words, a zero and the word count, come before the data: three words make a
    // 20-byte request, with the last one at offset 16.
    std::vector<uint8_t> input(8 + 4 * words.size());
    OrvelUtility::StoreLittleEndian32(input.data(), 0);
    OrvelUtility::StoreLittleEndian32(input.data() + 4, static_cast<uint32_t>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) {
        OrvelUtility::StoreLittleEndian32(input.data() + 8 + 4 * i, words[i]);
    }
    return Channel().Send(Request::kWriteMemory, input, {}).Succeeded() ? kSuccess : kRequestFailed;
}

// Passes its word through unchecked and returns the driver's own result code, as do the other
// numbered calls built on StatusResult.
uint32_t DevicePCI::DriverCall304(uint32_t value) {
    return IsOpen() ? StatusResult(Request::kCall304, WordBytes(std::array{value})) : kNotOpen;
}

uint32_t DevicePCI::DriverCall2FC(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                                  int32_t fifth, uint32_t sixth) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    // Reduced to a flag: 5 is sent as 1, while 0 and -3 are both sent as 0.
    const uint32_t fifthFlag = fifth > 0 ? 1 : 0;
    return StatusResult(Request::kCall2FC,
                        WordBytes(std::array{first, second, third, fourth, fifthFlag, sixth}));
}

uint32_t DevicePCI::DriverCall308() {
    return IsOpen() ? StatusResult(Request::kCall308) : kNotOpen;
}

uint32_t DevicePCI::DriverCall300(uint32_t value) {
    return IsOpen() ? StatusResult(Request::kCall300, WordBytes(std::array{value})) : kNotOpen;
}

uint32_t DevicePCI::DriverQuery290(uint32_t& value) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    const auto answer = Channel().SendForStatus(Request::kQuery290);
    if (!answer) {
        return kRequestFailed;
    }
    // Written whenever an answer arrived, even if its result code is not a success, so callers
    // should check the returned code first.
    value = answer->value;
    return answer->result;
}

uint32_t DevicePCI::DriverQuery2B0(uint32_t value, uint32_t& answer) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    // The answer's second half goes to the output and its result code to the caller; when no
    // answer comes, the output keeps its old content.
    const auto status = Channel().SendForStatus(Request::kQuery2B0, WordBytes(std::array{value}));
    if (!status) {
        return kRequestFailed;
    }
    answer = status->value;
    return status->result;
}

uint32_t DevicePCI::DriverQuery2B4(uint32_t value, uint32_t& answer) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    const auto status = Channel().SendForStatus(Request::kQuery2B4, WordBytes(std::array{value}));
    if (!status) {
        return kRequestFailed;
    }
    answer = status->value;
    return status->result;
}

uint32_t DevicePCI::DriverCall2A8(uint32_t first, uint32_t second) {
    return IsOpen() ? StatusResult(Request::kCall2A8, WordBytes(std::array{first, second}))
                    : kNotOpen;
}

uint32_t DevicePCI::DriverCall2AC(uint32_t first, uint32_t second) {
    return IsOpen() ? StatusResult(Request::kCall2AC, WordBytes(std::array{first, second}))
                    : kNotOpen;
}

uint32_t DevicePCI::DriverCall2D8(uint32_t value) {
    // Uses PlainResult, so the caller learns whether the request went through but not the driver's
    // own result code.
    return IsOpen() ? PlainResult(Request::kCall2D8, WordBytes(std::array{value})) : kNotOpen;
}

uint32_t DevicePCI::SetPhotonCounting(uint32_t mode, uint32_t lowerThreshold,
                                      uint32_t upperThreshold) {
    if (!IsOpen()) {
        return kNotOpen;
    }
    // The thresholds are sent as given; neither their range nor their order is checked here.
    return PlainResult(Request::kPhotonCounting,
                       WordBytes(std::array{mode, lowerThreshold, upperThreshold}));
}

// Asked of the driver whether or not the device is open.
uint32_t DevicePCI::DriverQuery30C(uint32_t& value) {
    std::array<uint8_t, Request::kStatusAnswerBytes> answer{};
    const OrvelPlatform::TDriverControlResult sent =
        Channel().Send(Request::kCurrentBufferHalf, {}, answer);
    // Tested before the general failure, so a driver that does not know this request is reported
    // as lacking the feature and not as a card fault.
    if (sent.IsUnknownRequest()) {
        return kNotAvailable;
    }
    if (!sent.Succeeded()) {
        return kCardRegisterFailed;
    }
    value = WordAt(answer, 1);
    // Only 0 and 1 name a buffer half. Any other number is a failure, although `value` has already
    // received it.
    return value > 1 ? kCardRegisterFailed : kSuccess;
}

uint32_t DevicePCI::SetCameraStatusEnable(uint32_t value) {
    return IsOpen() ? PlainResult(Request::kCameraStatusEnable, WordBytes(std::array{value}))
                    : kNotOpen;
}

// The arguments play no part in any of the three checks; only the open state decides the answer.
uint32_t DevicePCI::CheckOpenA(uint32_t, uint32_t) {
    return IsOpen() ? kSuccess : kNotOpen;
}

uint32_t DevicePCI::CheckOpenB(uint32_t, uint32_t) {
    return IsOpen() ? kSuccess : kNotOpen;
}

uint32_t DevicePCI::CheckOpenC(uint32_t, uint32_t) {
    return IsOpen() ? kSuccess : kNotOpen;
}

// Operations of other transports, answered with fixed values.

uint32_t DevicePCI::Reserved16(uint32_t, uint32_t) {
    return kSuccess;
}

uint32_t DevicePCI::Reserved43() {
    return kSuccess;
}

uint32_t DevicePCI::Reserved45(uint32_t) {
    return kSuccess;
}

uint32_t DevicePCI::SetTimeStampClockPeriod(float) {
    return kSuccess;
}

uint32_t DevicePCI::SetAcquisitionWordD(uint32_t) {
    return kSuccess;
}

uint32_t DevicePCI::SetBytesPerPixel(uint32_t) {
    return kSuccess;
}

// Success here does not mean that a frame was read: the image buffer is left as it was.
uint32_t DevicePCI::ReadSingleFrame(uint32_t*, uint32_t) {
    return kSuccess;
}

uint32_t DevicePCI::I2CWrite(uint8_t, uint8_t, uint8_t) {
    return kSuccess;
}

uint32_t DevicePCI::I2CBlockWrite(uint8_t, uint32_t, const uint8_t*) {
    return kSuccess;
}

// The counts are not written, so a caller should set them before the call.
uint32_t DevicePCI::GetCameraEventCount(uint32_t&, uint32_t&) {
    return kSuccess;
}

// The handle is not kept, here or in the similar setters below, so this class does not signal it.
uint32_t DevicePCI::SetCommsLostEvent(OrvelUtility::TWaitHandle) {
    return kSuccess;
}

uint32_t DevicePCI::SetUSBEventB(OrvelUtility::TWaitHandle) {
    return kSuccess;
}

uint32_t DevicePCI::SetPhosphorEvent(OrvelUtility::TWaitHandle) {
    return kSuccess;
}

uint32_t DevicePCI::SetTECEvent(OrvelUtility::TWaitHandle) {
    return kSuccess;
}

uint32_t DevicePCI::SetFrontEndEvent(OrvelUtility::TWaitHandle) {
    return kSuccess;
}

uint32_t DevicePCI::GetLastDeviceStatus(uint32_t& status) {
    status = kSuccess;
    return kSuccess;
}

// PCI heads add no metadata block: the switch changes nothing and answers 0, like the other
// operations the card does not have.
uint32_t DevicePCI::SetMetaData(uint32_t) {
    return 0;
}

int32_t DevicePCI::LoadFile(const char*, const char*) {
    return 0;
}

bool DevicePCI::I2CRead(uint8_t, uint8_t, uint8_t&) {
    return false;
}

uint32_t DevicePCI::ExternalI2CWrite(uint8_t, uint8_t, uint8_t) {
    return 0;
}

uint32_t DevicePCI::ExternalI2CBurstWrite(uint8_t, uint32_t, const uint8_t*) {
    return 0;
}

uint32_t DevicePCI::GetMaxPacketSize() {
    return 0;
}

uint32_t DevicePCI::OrvelVendorRequest(uint8_t, uint16_t, uint16_t, uint32_t, uint8_t, uint8_t*) {
    return 0;
}

uint32_t DevicePCI::GetDriverVersion(std::span<char>) {
    return 0;
}

uint32_t DevicePCI::VerifyHeadMemory(const char*) {
    return 0;
}

uint32_t DevicePCI::EnableHeadInterrupt(uint32_t) {
    return 0;
}

uint32_t DevicePCI::GetFIFOLevel() {
    return 0;
}

uint32_t DevicePCI::GetMetaDataVersion() {
    return 0;
}

uint32_t DevicePCI::GetMetaDataBlockSize() {
    return 0;
}

// From here the return value 0 is not kSuccess, which is 20002. The output is still set, so the
// caller has a defined value to read.
uint32_t DevicePCI::GetFeatureSupport(uint32_t& value) {
    value = 0;
    return 0;
}

uint32_t DevicePCI::GetNumberUSBdevices(uint32_t& count) {
    count = 0;
    return 0;
}

uint32_t DevicePCI::ReadHeadStatus(int32_t& status) {
    status = 0;
    return 0;
}

uint32_t DevicePCI::ReadHeadVersions(int32_t& first, int32_t& second, int32_t& third) {
    first = 0;
    second = 0;
    third = 0;
    return 0;
}

// -1 stands for no product, since 0 could be taken for an id.
uint32_t DevicePCI::GetProductID(int32_t& productId) {
    productId = -1;
    return 0;
}

uint32_t DevicePCI::ReadHeadFlags(uint8_t& flags) {
    // A fixed value with bits 1 and 2 set and bit 0 clear; the head is not asked.
    flags = 6;
    return 0;
}

// Answers 1 and leaves the outputs unwritten, like the other time and metadata queries after it,
// so the return value must be tested before an output is used.
int32_t DevicePCI::GetMetaDataInfo(TSystemTime&, float&, uint32_t) {
    return 1;
}

uint32_t DevicePCI::GetMetaDataRange(uint32_t&, uint32_t&) {
    return 1;
}

int32_t DevicePCI::GetRelativeImageTimes(uint64_t&, uint32_t) {
    return 1;
}

int32_t DevicePCI::GetMissedTriggerCount(uint16_t&, uint32_t) {
    return 1;
}

int32_t DevicePCI::GetIRIGRecord(std::array<uint8_t, 16>&, uint32_t) {
    return 1;
}

int32_t DevicePCI::GetImageTimeStamp(uint32_t&, uint64_t&, uint32_t) {
    return 1;
}

// True even before the driver is opened, so it cannot replace a check of the open state.
bool DevicePCI::IsDeviceReady() {
    return true;
}

bool DevicePCI::GetPipes() {
    return false;
}

bool DevicePCI::GetPhosphorFlag() {
    return false;
}

bool DevicePCI::GetTECOverFlag() {
    return false;
}

bool DevicePCI::GetFrontEndOverFlag() {
    return false;
}

bool DevicePCI::IsDeprecatedUSBDriver() {
    return false;
}

bool DevicePCI::PollUSBStatus() {
    return false;
}

bool DevicePCI::PollUSBAcquisition() {
    return false;
}

bool DevicePCI::GetStatusFlag() {
    return false;
}

bool DevicePCI::IsFX3Product(uint16_t) {
    return false;
}

void DevicePCI::ResetHeadFrameCounter(bool) {}

// Echoes the argument without storing it: GetStatusFlag still answers false after a call with
// true.
bool DevicePCI::SetStatusFlag(bool flag) {
    return flag;
}

void DevicePCI::SetMetaDataBlockSize(uint32_t) {}

// Both answer with their length argument, unchanged.
uint32_t DevicePCI::LoadPatternData(const uint8_t*, uint32_t length) {
    return length;
}

// The returned length does not mean that bytes were delivered, as the destination is not written.
uint32_t DevicePCI::ReadHeadBlock(uint32_t length, uint8_t*) {
    return length;
}

// Returns at once without touching the progress object, so a caller must not wait for progress
// from it.
void DevicePCI::ProgramFPGA(const char*, TOrvelProgress*) {}

// False tells the caller that no transfer was made, and the buffer keeps its content; the external
// reads below answer alike.
bool DevicePCI::I2CBlockRead(uint8_t, uint32_t, uint8_t*) {
    return false;
}

bool DevicePCI::ExternalI2CRead(uint8_t, uint8_t, uint8_t&) {
    return false;
}

bool DevicePCI::ExternalI2CBurstRead(uint8_t, uint32_t, uint8_t*) {
    return false;
}

// Does not affect the PCI connection, which CloseDeviceHandle ends.
void DevicePCI::CloseUSBDevice() {}

void DevicePCI::Refresh() {}

void DevicePCI::FrameCounterResetLow() {}

void DevicePCI::FrameCounterResetHigh() {}
