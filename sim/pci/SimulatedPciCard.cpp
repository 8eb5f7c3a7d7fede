// The simulated PCI controller card's driver requests.
#include "sim/pci/SimulatedPciCard.h"

#include <algorithm>
#include <utility>

#include "device/DevicePCIControlCodes.h"
#include "platform/KernelDriverDoorAbi.h"
#include "util/ByteOrder.h"

namespace OrvelSim {
namespace {

namespace Abi = OrvelPlatform::KernelDriverAbi;
namespace Request = OrvelDevice::PCIRequest;

// Answers driver requests the way a controller card's driver would: Control finds the request in a
// table, checks its lengths and calls the handler, which works on the registers, the memory, the
// settings or the acquisition engine. StartAcquisition turns the head's recorded commands and the
// host's acquisition words into a frame plan for the engine. Status codes come back through
// RecordStatus and RaiseEvent, which signal the events the host registered. mMutex guards the
// state that requests change, mEventMutex the registered events and the status words. Where both
// are held, mMutex is taken first; keep that order, or two threads can block each other.
constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kEventDriverStatus = 0;
constexpr uint32_t kEventLastFrames = 2;
// Fifteen words make 60 bytes of input: four ids in words 0 to 3, the count in word 4, and ten ids
// in words 5 to 14.
constexpr uint32_t kRegisteredEventWords = 15;
constexpr uint32_t kFirstRegisteredEvent = 5;

// The index counts words, so index 2 reads bytes 8 to 11. The length is not checked here: the
// table's minimum or the handler's own check must cover the word.
uint32_t Word(std::span<const uint8_t> bytes, size_t index) {
    return OrvelUtility::LoadLittleEndian32(bytes.data() + 4 * index);
}

void PutWord(std::span<uint8_t> bytes, size_t index, uint32_t value) {
    OrvelUtility::StoreLittleEndian32(bytes.data() + 4 * index, value);
}

// The 8-byte status answer, where the caller gave room for it.
int32_t Answer(std::span<uint8_t> output, uint32_t& returned, uint32_t result, uint32_t value = 0) {
    // Too little room is no error: the request still succeeds and `returned` keeps the 0 that
    // Control set. Requests listed with an output minimum of 0 rely on this.
    if (output.size() >= Request::kStatusAnswerBytes) {
        PutWord(output, 0, result);
        PutWord(output, 1, value);
        returned = Request::kStatusAnswerBytes;
    }
    return Abi::kOk;
}

// The codes that end an acquisition: PostDriverStatus stops the engine for them, and RecordStatus
// keeps the error flag set.
bool IsAcquisitionError(uint32_t statusCode) {
    switch (statusCode) {
        case 20017:
        case 20018:
        case 20019:
        case 20022:
        case 20025:
            return true;
        default:
            return false;
    }
}

// Gives the driver error the host sees for a fault. None gives kOk, which Control takes as leave
// to go on; NoAnswer returns the pending error at once instead of waiting.
int32_t FaultError(PciRequestFault fault) {
    switch (fault) {
        case PciRequestFault::Fails:
            return Abi::kGenFailure;
        case PciRequestFault::NoAnswer:
            return Abi::kIoPending;
        case PciRequestFault::Unknown:
            return Abi::kInvalidFunction;
        case PciRequestFault::None:
            break;
    }
    return Abi::kOk;
}

}  // namespace

SimulatedPciCard::SimulatedPciCard(SimulatedHead& head, DriverEventTable& events,
                                   const PciCardSettings& settings)
    : mHead(head),
      mEvents(events),
      mRegisters(head.CommandMailbox(), settings.cardType),
      mSettings(settings),
      mMemory(kMemoryWords, 0),
      mSequencer(SequencerRecorder::InstallOn(head.Bus())),
      mEngine(head, *this) {
    // Puts the identity among the items, where QueryItem finds it like the others. Writing the
    // item later changes only this copy: StartAcquisition goes by mSettings.frontEndIdentity.
    mItems[Request::kFrontEndIdentityItem] = settings.frontEndIdentity;
}

SimulatedPciCard::~SimulatedPciCard() {
    // The engine was given a reference to this card, so it has to stop before the card's members
    // go.
    mEngine.Stop();
}

std::span<const SimulatedPciCard::RequestEntry> SimulatedPciCard::Table() {
    using C = SimulatedPciCard;
    // Each row holds the code, the least input bytes, the least output bytes and the handler. An
    // output minimum of 0 does not mean that nothing is returned: ReadMemory's length depends on
    // its count, so it checks the room itself, and status answers are left out when there is no
    // room. The table is static, so the span and the entries Find returns stay valid.
    static constexpr RequestEntry kRequests[] = {
        {Request::kReadMailboxRegister, 4, 4, &C::ReadMailboxRegister},
        {Request::kWriteMailboxRegister, 8, 0, &C::WriteMailboxRegister},
        {Request::kReadCardRegister, 4, 4, &C::ReadCardRegister},
        {Request::kWriteCardRegister, 8, 0, &C::WriteCardRegister},
        {Request::kQueryItem, 4, 4, &C::QueryItem},
        {Request::kSetItem, 8, 0, &C::SetItemRequest},
        {Request::kReadMemory, 8, 0, &C::ReadMemory},
        {Request::kWriteMemory, 8, 0, &C::WriteMemory},
        {Request::kMapBuffer, 4, 8, &C::MapBuffer},
        {Request::kUnmapBuffer, 4, 0, &C::UnmapBuffer},
        {Request::kQuery290, 0, 8, &C::PlainStatus},
        {Request::kRelease, 0, 0, &C::Release},
        {Request::kDriverVersion, 0, 8, &C::DriverVersion},
        {Request::kStartAcquisition, 0, 8, &C::StartAcquisition},
        {Request::kAbortAcquisition, 0, 0, &C::AbortAcquisition},
        {Request::kAcquisitionState, 0, 8, &C::QueryAcquisitionState},
        {Request::kCall2A8, 8, 8, &C::PlainStatus},
        {Request::kCall2AC, 8, 8, &C::PlainStatus},
        {Request::kQuery2B0, 4, 8, &C::EchoValue},
        {Request::kQuery2B4, 4, 8, &C::EchoValue},
        {Request::kRegisterBuffer, Request::kBufferRegistrationBytes, 0, &C::RegisterBuffer},
        {Request::kResetDriver, 0, 8, &C::ResetDriver},
        {Request::kAcquisitionParameters, Request::kAcquisitionParameterBytes, 0,
         &C::SetAcquisitionWords},
        {Request::kControllerOption, 4, 0, &C::SetControllerOption},
        {Request::kCall2D8, 4, 0, &C::SetTriggerMode},
        {Request::kPhotonCounting, 12, 0, &C::SetPhotonCounting},
        {Request::kArm, 0, 0, &C::Arm},
        {Request::kRegisterEvents, 4 * kRegisteredEventWords, 0, &C::RegisterEvents},
        {Request::kFrameStatus, 0, 4 * Request::kFrameStatusWords, &C::FrameStatus},
        {Request::kDriverStatus, 0, 8, &C::DriverStatus},
        {Request::kFrameLimit, 0, 0, &C::FrameLimit},
        {Request::kPageList, 12, 0, &C::PageList},
        {Request::kCall2FC, Request::kCall2FCBytes, 8, &C::PlainStatus},
        {Request::kCall300, 4, 8, &C::PlainStatus},
        {Request::kCall304, 4, 8, &C::PlainStatus},
        {Request::kCall308, 0, 8, &C::PlainStatus},
        {Request::kCurrentBufferHalf, 0, 8, &C::CurrentBufferHalf},
        {Request::kIdentification, 0, Request::kIdentificationBytes, &C::Identification},
        {Request::kCardType, 0, 8, &C::CardType},
        {Request::kCameraStatus, 0, 8, &C::CameraStatus},
        {Request::kCameraStatusEnable, 4, 0, &C::CameraStatusEnable},
    };
    return kRequests;
}

const SimulatedPciCard::RequestEntry* SimulatedPciCard::Find(uint32_t code) {
    const auto table = Table();
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [code](const RequestEntry& e) { return e.code == code; });
    return entry == table.end() ? nullptr : &*entry;
}

int32_t SimulatedPciCard::Control(uint32_t code, std::span<const uint8_t> input,
                                  std::span<uint8_t> output, uint32_t& bytesReturned) {
    bytesReturned = 0;
    // Before the card's lock: a request held in the driver keeps none of the others waiting.
    mFaults.WaitWhileHeld(code);
    std::lock_guard lock(mMutex);
    // Counted before any check, so RequestCount includes requests that fail or are unknown, but
    // not one still waiting in a hold.
    ++mRequestCounts[code];
    if (mHead.Faults().driverRequestFails) {
        return Abi::kGenFailure;
    }
    // Comes before the lookup and the handler: a faulted request changes nothing else in the card,
    // and a code that the table lacks can be given a fault too.
    if (const int32_t fault = FaultError(mFaults.FaultOf(code)); fault != Abi::kOk) {
        return fault;
    }
    const RequestEntry* entry = Find(code);
    if (entry == nullptr) {
        return Abi::kInvalidFunction;
    }
    // Both minimums are checked here so that handlers can read and write their fixed words without
    // checks of their own.
    if (input.size() < entry->inputBytes) {
        return Abi::kInvalidParameter;
    }
    if (output.size() < entry->outputBytes) {
        return Abi::kInsufficientBuffer;
    }
    const int32_t result = (this->*(entry->handler))(input, output, bytesReturned);
    if (result != Abi::kOk) {
        return result;
    }
    for (const auto& [word, value] : mFaults.AnswerWords(code)) {
        // Replaces only words the handler really returned. With an 8-byte answer, word 1 ends at
        // byte 8 and is replaced; word 2 would end at byte 12 and is skipped.
        if (4 * (size_t{word} + 1) <= bytesReturned) {
            PutWord(output, word, value);
        }
    }
    return result;
}

// The engine stops before its target is withdrawn and the mapping forgotten. Items, memory,
// acquisition words and the last posted status are kept for the next time the card is opened.
void SimulatedPciCard::CloseHandle() {
    std::lock_guard lock(mMutex);
    mEngine.Stop();
    mEngine.SetTarget(std::nullopt);
    mMapped = {};
    mMapSize = 0;
    mArmed = false;
    // Taken while mMutex is held, the one order in which the two locks may nest.
    std::lock_guard eventLock(mEventMutex);
    mRegisteredEvents = {};
}

void SimulatedPciCard::PostDriverStatus(uint32_t statusCode) {
    if (IsAcquisitionError(statusCode)) {
        std::lock_guard lock(mMutex);
        // Stopped before the status is recorded, because AcquisitionState looks at the engine
        // first: with the engine still running, a host woken by the event would be told that the
        // card is acquiring instead of the error.
        mEngine.Stop();
    }
    RecordStatus(statusCode);
}

// Unlike PostDriverStatus, neither stops the engine nor takes mMutex, so it can finish while a
// request holds that lock.
void SimulatedPciCard::ReportFailure(uint32_t statusCode) {
    RecordStatus(statusCode);
}

void SimulatedPciCard::RecordStatus(uint32_t statusCode) {
    {
        std::lock_guard lock(mEventMutex);
        mPostedStatus = statusCode;
        // The flag stays once set, while the posted status is overwritten. After 20018 and then a
        // code that is no error, DriverStatus answers the later code but AcquisitionState still
        // reports an error, until the next start or driver reset.
        mAcquisitionError = mAcquisitionError || IsAcquisitionError(statusCode);
    }
    // Outside the scope above, because RaiseEvent locks mEventMutex itself.
    RaiseEvent(kEventDriverStatus);
}

void SimulatedPciCard::RaiseEvent(uint32_t event) {
    bool listened = false;
    {
        std::lock_guard lock(mEventMutex);
        // An id of 0 means that the host registered nothing for this event. An event number beyond
        // the list counts as unheard too.
        const uint32_t id = event < mRegisteredEvents.size() ? mRegisteredEvents[event] : 0;
        listened = id != 0;
        if (listened) {
            // Set under the lock, so no status read falls between the flag and the event.
            mEvents.Set(id);
        }
    }
    // Done after the event lock is released, so that the engine is not called with it held.
    if (event == kEventLastFrames && !listened) {
        mEngine.LastFramesUnheard();  // no handler listens for them
    }
}

// Takes only the event lock, as QueryAcquisitionState calls it with mMutex already held by
// Control. A running engine counts for more than an earlier error.
uint32_t SimulatedPciCard::AcquisitionState() const {
    if (mEngine.IsRunning()) {
        return kAcquiringState;
    }
    std::lock_guard lock(mEventMutex);
    return mAcquisitionError ? kErrorState : kIdleState;
}

void SimulatedPciCard::SetCardType(uint32_t cardType) {
    std::lock_guard lock(mMutex);
    // The card type is kept twice, here for the CardType request and the frame plan, and in the
    // registers. Both must change together, or the host reads two different types.
    mSettings.cardType = cardType;
    mRegisters.SetCardType(cardType);
}

void SimulatedPciCard::SetDriverVersion(uint32_t version) {
    std::lock_guard lock(mMutex);
    mSettings.driverVersion = version;
}

void SimulatedPciCard::SetItem(uint32_t item, uint8_t value) {
    std::lock_guard lock(mMutex);
    // An item out of range is dropped silently here, while the host's own request for it fails
    // with kInvalidParameter.
    if (item < kItemCount) {
        mItems[item] = value;
    }
}

void SimulatedPciCard::SetCameraStatus(uint32_t status) {
    std::lock_guard lock(mEventMutex);
    mCameraStatus = status;
}

uint32_t SimulatedPciCard::RequestCount(uint32_t code) const {
    std::lock_guard lock(mMutex);
    const auto found = mRequestCounts.find(code);
    return found == mRequestCounts.end() ? 0 : found->second;
}

// Empty until the host first sends the words; closing the handle or resetting the driver does not
// clear them.
std::optional<PciAcquisitionWords> SimulatedPciCard::AcquisitionWords() const {
    std::lock_guard lock(mMutex);
    return mAcquisitionWords;
}

uint32_t SimulatedPciCard::MapSize() const {
    std::lock_guard lock(mMutex);
    return mMapSize;
}

std::array<uint32_t, 2> SimulatedPciCard::MappedBuffer() const {
    std::lock_guard lock(mMutex);
    return mMapped;
}

std::optional<PciDmaTarget> SimulatedPciCard::Target() const {
    std::lock_guard lock(mMutex);
    return mEngine.Target();
}

std::array<uint32_t, 10> SimulatedPciCard::RegisteredEvents() const {
    std::lock_guard lock(mEventMutex);
    return mRegisteredEvents;
}

std::vector<uint32_t> SimulatedPciCard::Memory(size_t words) const {
    std::lock_guard lock(mMutex);
    // Asking for more words than the card has gives the whole memory.
    return {mMemory.begin(), mMemory.begin() + std::min(words, mMemory.size())};
}

uint32_t SimulatedPciCard::ControllerOption() const {
    std::lock_guard lock(mMutex);
    return mControllerOption;
}

uint32_t SimulatedPciCard::TriggerMode() const {
    std::lock_guard lock(mMutex);
    return mTriggerMode;
}

std::array<uint32_t, 3> SimulatedPciCard::PhotonCounting() const {
    std::lock_guard lock(mMutex);
    return mPhotonCounting;
}

bool SimulatedPciCard::IsArmed() const {
    std::lock_guard lock(mMutex);
    return mArmed;
}

// Requests. Inputs and outputs are long enough for the table's minimum lengths.

int32_t SimulatedPciCard::ReadMailboxRegister(std::span<const uint8_t> input,
                                              std::span<uint8_t> output, uint32_t& returned) {
    uint32_t value = 0;
    // A register number that the register set refuses fails the whole request, with `returned`
    // left at 0.
    if (!mRegisters.ReadMailbox(Word(input, 0), value)) {
        return Abi::kInvalidParameter;
    }
    PutWord(output, 0, value);
    returned = 4;
    return Abi::kOk;
}

int32_t SimulatedPciCard::WriteMailboxRegister(std::span<const uint8_t> input, std::span<uint8_t>,
                                               uint32_t&) {
    return mRegisters.WriteMailbox(Word(input, 0), Word(input, 1)) ? Abi::kOk
                                                                   : Abi::kInvalidParameter;
}

int32_t SimulatedPciCard::ReadCardRegister(std::span<const uint8_t> input,
                                           std::span<uint8_t> output, uint32_t& returned) {
    uint32_t value = 0;
    if (!mRegisters.Read(Word(input, 0), value)) {
        return Abi::kInvalidParameter;
    }
    PutWord(output, 0, value);
    returned = 4;
    return Abi::kOk;
}

int32_t SimulatedPciCard::WriteCardRegister(std::span<const uint8_t> input, std::span<uint8_t>,
                                            uint32_t&) {
    return mRegisters.Write(Word(input, 0), Word(input, 1)) ? Abi::kOk : Abi::kInvalidParameter;
}

int32_t SimulatedPciCard::QueryItem(std::span<const uint8_t> input, std::span<uint8_t> output,
                                    uint32_t& returned) {
    const uint32_t item = Word(input, 0);
    if (item >= kItemCount) {
        return Abi::kInvalidParameter;
    }
    PutWord(output, 0, mItems[item]);
    returned = 4;
    return Abi::kOk;
}

int32_t SimulatedPciCard::SetItemRequest(std::span<const uint8_t> input, std::span<uint8_t>,
                                         uint32_t&) {
    const uint32_t item = Word(input, 0);
    const uint32_t value = Word(input, 1);
    // Items are single bytes: a value of 256 would be stored as 0, so it is refused instead of
    // cut.
    if (item >= kItemCount || value > 0xFF) {
        return Abi::kInvalidParameter;
    }
    mItems[item] = static_cast<uint8_t>(value);
    return Abi::kOk;
}

int32_t SimulatedPciCard::ReadMemory(std::span<const uint8_t> input, std::span<uint8_t> output,
                                     uint32_t& returned) {
    const uint32_t count = Word(input, 1);
    if (count > mMemory.size()) {
        return Abi::kInvalidParameter;
    }
    // Checked here because the length depends on the count: 3 words need 12 bytes of room. A count
    // of 0 succeeds and returns nothing.
    if (output.size() < 4 * size_t{count}) {
        return Abi::kInsufficientBuffer;
    }
    for (uint32_t i = 0; i < count; ++i) {
        PutWord(output, i, mMemory[i]);
    }
    returned = 4 * count;
    return Abi::kOk;
}

int32_t SimulatedPciCard::WriteMemory(std::span<const uint8_t> input, std::span<uint8_t>,
                                      uint32_t&) {
    const uint32_t count = Word(input, 1);
    // The data follows two header words, so 3 words need 8 + 12 = 20 bytes of input. The count is
    // held against the memory first, which also bounds the loop below.
    if (count > mMemory.size() || input.size() < 8 + 4 * size_t{count}) {
        return Abi::kInvalidParameter;
    }
    for (uint32_t i = 0; i < count; ++i) {
        mMemory[i] = Word(input, 2 + i);
    }
    return Abi::kOk;
}

// The driver maps its buffer in two halves; a size it cannot map gives two zero words.
int32_t SimulatedPciCard::MapBuffer(std::span<const uint8_t> input, std::span<uint8_t> output,
                                    uint32_t& returned) {
    const uint32_t size = Word(input, 0);
    // The old mapping is dropped first, so a refused size leaves nothing mapped. The request
    // itself still succeeds, and the host has to look at the two addresses.
    mMapSize = 0;
    mMapped = {};
    if (size != 0 && size <= kMaximumMapBytes) {
        // Half the size, rounded up to whole pages: for 3 pages the half is 1.5, so the second
        // half starts 2 pages above the first. A size of 1 byte gives a half of 0, which the
        // maximum below raises to one page to keep the two addresses apart.
        const uint32_t half = (size / 2 + kPageBytes - 1) / kPageBytes * kPageBytes;
        mMapSize = size;
        mMapped = {mSettings.physicalBase, mSettings.physicalBase + std::max(half, kPageBytes)};
    }
    PutWord(output, 0, mMapped[0]);
    PutWord(output, 1, mMapped[1]);
    returned = 8;
    return Abi::kOk;
}

int32_t SimulatedPciCard::UnmapBuffer(std::span<const uint8_t>, std::span<uint8_t> output,
                                      uint32_t& returned) {
    mMapSize = 0;
    mMapped = {};
    return Answer(output, returned, 0, 0);
}

// Shared by several table rows: the request is accepted and its input ignored, with no change to
// the card's state.
int32_t SimulatedPciCard::PlainStatus(std::span<const uint8_t>, std::span<uint8_t> output,
                                      uint32_t& returned) {
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::EchoValue(std::span<const uint8_t> input, std::span<uint8_t> output,
                                    uint32_t& returned) {
    return Answer(output, returned, kSuccess, Word(input, 0));
}

// The host ends its acquisition connection.
int32_t SimulatedPciCard::Release(std::span<const uint8_t>, std::span<uint8_t> output,
                                  uint32_t& returned) {
    mEngine.Stop();
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::DriverVersion(std::span<const uint8_t>, std::span<uint8_t> output,
                                        uint32_t& returned) {
    return Answer(output, returned, kSuccess, mSettings.driverVersion);
}

int32_t SimulatedPciCard::StartAcquisition(std::span<const uint8_t>, std::span<uint8_t> output,
                                           uint32_t& returned) {
    {
        std::lock_guard lock(mEventMutex);
        // Cleared before the engine starts, so that a status posted by the new run is not wiped.
        mAcquisitionError = false;
        mPostedStatus = 0;
    }
    const SensorParameters& sensor = mHead.Sensor().Parameters();
    // The host takes a head for one of the sequencer family unless a classic card reports
    // another front end than the EMCCD head's.
    constexpr uint8_t kSequencerFrontEnd = 0x40;
    // Decides the exposure tick of the frame-transfer modes. Card type 0 with identity 0x40 counts
    // as a sequencer head, where an exposure word of 50 means 50 x 10 = 500 us; with another
    // identity the same word means 50 ms.
    const bool sequencerHead =
        mSettings.cardType != 0 || mSettings.frontEndIdentity == kSequencerFrontEnd;
    // Made without a program; the engine gets readProgram for that. If the host sent no
    // acquisition words, the zeros used instead give one frame per image and a series that runs
    // until aborted.
    const PciFramePlan plan = PciFramePlan::Make(mHead.Commands().Records(), sensor,
                                                 mAcquisitionWords.value_or(PciAcquisitionWords{}),
                                                 std::nullopt, sequencerHead);
    // The sensor size is copied into the function, but the card is captured by pointer. That holds
    // because the destructor stops the engine first.
    const auto readProgram = [this, width = sensor.width,
                              height = sensor.height](std::stop_token stop) {
        return mProgramFrame.Read(width, height, std::move(stop));
    };
    // What the engine says of the start becomes the result word of the answer; the request itself
    // succeeds either way.
    return Answer(output, returned, mEngine.Start(plan, readProgram));
}

int32_t SimulatedPciCard::AbortAcquisition(std::span<const uint8_t>, std::span<uint8_t> output,
                                           uint32_t& returned) {
    // Only stops the engine. An error flag or posted status outlives the abort, unlike in
    // ResetDriver.
    mEngine.Stop();
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::QueryAcquisitionState(std::span<const uint8_t>, std::span<uint8_t> output,
                                                uint32_t& returned) {
    return Answer(output, returned, kSuccess, AcquisitionState());
}

// A 64-bit address, the element count and the bytes per element; address 0 with count 0
// withdraws the target.
int32_t SimulatedPciCard::RegisterBuffer(std::span<const uint8_t> input, std::span<uint8_t> output,
                                         uint32_t& returned) {
    // The low word comes first: words 0x10 and 0x1 give 0x100000010. The high word is widened
    // before the shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t address = uint64_t{Word(input, 0)} | (uint64_t{Word(input, 1)} << 32);
    const uint32_t elements = Word(input, 2);
    const uint32_t bytesPerElement = Word(input, 3);
    if (address == 0 && elements == 0) {
        mEngine.SetTarget(std::nullopt);
        return Answer(output, returned, kSuccess);
    }
    // Reached when address and count are not both 0, so a single 0 among them is an error, not a
    // withdrawal.
    if (address == 0 || elements == 0 || (bytesPerElement != 2 && bytesPerElement != 4)) {
        return Abi::kInvalidParameter;
    }
    // The address is used as a pointer in this process, and the memory stays the caller's: it must
    // remain valid until the target is withdrawn or the handle closed.
    const PciDmaTarget target{reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)), elements,
                              bytesPerElement};
    mEngine.SetTarget(target);
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::ResetDriver(std::span<const uint8_t>, std::span<uint8_t> output,
                                      uint32_t& returned) {
    // Stopped before the status is cleared, so that what the ending run still reports does not
    // survive the reset. The buffer target, the mapping and the acquisition words are kept.
    mEngine.Stop();
    {
        std::lock_guard lock(mEventMutex);
        mAcquisitionError = false;
        mPostedStatus = 0;
    }
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::SetAcquisitionWords(std::span<const uint8_t> input,
                                              std::span<uint8_t> output, uint32_t& returned) {
    PciAcquisitionWords words;
    for (size_t i = 0; i < words.words.size(); ++i) {
        words.words[i] = Word(input, i);
    }
    // Takes effect with the next StartAcquisition, where the frame plan is made; a plan already
    // running is not changed.
    mAcquisitionWords = words;
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::SetControllerOption(std::span<const uint8_t> input,
                                              std::span<uint8_t> output, uint32_t& returned) {
    mControllerOption = Word(input, 0);
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::SetTriggerMode(std::span<const uint8_t> input, std::span<uint8_t> output,
                                         uint32_t& returned) {
    // Stored for TriggerMode() only: the frame plan takes its trigger from the head's acquisition
    // parameters.
    mTriggerMode = Word(input, 0);
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::SetPhotonCounting(std::span<const uint8_t> input,
                                            std::span<uint8_t> output, uint32_t& returned) {
    mPhotonCounting = {Word(input, 0), Word(input, 1), Word(input, 2)};
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::Arm(std::span<const uint8_t>, std::span<uint8_t> output,
                              uint32_t& returned) {
    // Stays set through an abort or a driver reset; closing the handle clears it.
    mArmed = true;
    return Answer(output, returned, kSuccess);
}

// Events 0 to 3, the count, then the ids of events 0 to 9.
int32_t SimulatedPciCard::RegisterEvents(std::span<const uint8_t> input, std::span<uint8_t> output,
                                         uint32_t& returned) {
    if (Word(input, 4) != Request::kDriverEventCount) {
        return Abi::kInvalidParameter;
    }
    {
        std::lock_guard lock(mEventMutex);
        for (uint32_t i = 0; i < mRegisteredEvents.size(); ++i) {
            // Reads the full list only, so the id of event 2 comes from word 7 and that of event 9
            // from word 14. The lock keeps RaiseEvent from seeing a list half replaced.
            mRegisteredEvents[i] = Word(input, kFirstRegisteredEvent + i);
        }
    }
    return Answer(output, returned, kSuccess);
}

int32_t SimulatedPciCard::FrameStatus(std::span<const uint8_t>, std::span<uint8_t> output,
                                      uint32_t& returned) {
    // Five plain words without the result and value pair of a status answer, so a replaced word 0
    // changes the first of them.
    const std::array<uint32_t, 5> status = mEngine.FrameStatus();
    for (size_t i = 0; i < status.size(); ++i) {
        PutWord(output, i, status[i]);
    }
    returned = 4 * Request::kFrameStatusWords;
    return Abi::kOk;
}

int32_t SimulatedPciCard::DriverStatus(std::span<const uint8_t>, std::span<uint8_t> output,
                                       uint32_t& returned) {
    // The lock under which RecordStatus writes the status. Reading does not clear it, so repeated
    // requests get the same code.
    std::lock_guard lock(mEventMutex);
    return Answer(output, returned, kSuccess, mPostedStatus);
}

int32_t SimulatedPciCard::FrameLimit(std::span<const uint8_t>, std::span<uint8_t> output,
                                     uint32_t& returned) {
    return Answer(output, returned, kSuccess);
}

// The pages of one half of the mapped buffer, each {physical address, length}. The caller's
// room must hold them all: a list cut short would lose part of the buffer.
int32_t SimulatedPciCard::PageList(std::span<const uint8_t> input, std::span<uint8_t> output,
                                   uint32_t& returned) {
    const uint32_t half = Word(input, 0);
    const uint32_t bytes = Word(input, 1);
    const uint32_t capacity = Word(input, 2);
    // The distance between the two halves is the room in each, whichever of them is asked for.
    const uint32_t halfBytes = mMapped[1] - mMapped[0];
    if (mMapSize == 0 || half > 1 || bytes > halfBytes) {
        return Abi::kInvalidParameter;
    }
    // Rounded up, so a part of a page gets an entry: 2 pages and 100 bytes make 3 entries, the
    // last with length 100. With 0 bytes the list is empty and the request succeeds.
    const uint64_t pages = (uint64_t{bytes} + kPageBytes - 1) / kPageBytes;
    // The smaller of the capacity the caller states and what its output really holds, so a
    // capacity stated too high cannot lead to writes past the output.
    const uint64_t room = std::min<uint64_t>(capacity, output.size() / Request::kPageEntryBytes);
    if (pages > room) {
        return Abi::kInsufficientBuffer;
    }
    for (uint64_t page = 0; page < pages; ++page) {
        const uint64_t offset = page * kPageBytes;
        PutWord(output, 2 * page, mMapped[half] + static_cast<uint32_t>(offset));
        PutWord(output, 2 * page + 1,
                static_cast<uint32_t>(std::min<uint64_t>(kPageBytes, bytes - offset)));
    }
    returned = static_cast<uint32_t>(pages * Request::kPageEntryBytes);
    return Abi::kOk;
}

int32_t SimulatedPciCard::CurrentBufferHalf(std::span<const uint8_t>, std::span<uint8_t> output,
                                            uint32_t& returned) {
    return Answer(output, returned, kSuccess, mEngine.CurrentBufferHalf());
}

int32_t SimulatedPciCard::Identification(std::span<const uint8_t>, std::span<uint8_t> output,
                                         uint32_t& returned) {
    for (size_t i = 0; i < mSettings.identification.size(); ++i) {
        // The table guarantees only kIdentificationBytes of output, so the identification in the
        // settings must not have more words than that.
        PutWord(output, i, mSettings.identification[i]);
    }
    returned = Request::kIdentificationBytes;
    return Abi::kOk;
}

int32_t SimulatedPciCard::CardType(std::span<const uint8_t>, std::span<uint8_t> output,
                                   uint32_t& returned) {
    return Answer(output, returned, kSuccess, mSettings.cardType);
}

int32_t SimulatedPciCard::CameraStatus(std::span<const uint8_t>, std::span<uint8_t> output,
                                       uint32_t& returned) {
    std::lock_guard lock(mEventMutex);
    return Answer(output, returned, kSuccess, mCameraStatus);
}

int32_t SimulatedPciCard::CameraStatusEnable(std::span<const uint8_t> input,
                                             std::span<uint8_t> output, uint32_t& returned) {
    // Only stored: CameraStatus answers the same whatever is set here.
    mCameraStatusEnable = Word(input, 0);
    return Answer(output, returned, kSuccess);
}

}  // namespace OrvelSim
