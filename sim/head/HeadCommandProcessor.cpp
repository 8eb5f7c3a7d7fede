// The simulated head's command table and what each command does.
#include "sim/head/HeadCommandProcessor.h"

#include <algorithm>

namespace OrvelSim {
namespace {

using Outcome = HeadCommandProcessor::Outcome;

// Wraps one reply with an empty stream, the shape most handlers return. Handlers that post two
// replies or stream bytes build their Outcome directly.
Outcome Reply(MailboxReply reply) {
    return {{reply}, {}};
}

// Drops everything above bit 7, so 0x1A5 becomes 0xA5. Callers that pass a device address must
// therefore check its range first.
uint8_t LowByte(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// Rounds up to whole words: 0 bytes need 0 words, 4 need 1 and 5 need 2. The sum is done in 64
// bits, because adding 3 to a length near 0xFFFFFFFF would wrap in 32 bits and give a tiny count.
uint64_t WordsForBytes(uint32_t bytes) {
    return (static_cast<uint64_t>(bytes) + 3) / 4;
}

Outcome I2CFailure(uint32_t command) {
    return Reply(MailboxReply::Failure(command, HeadError::kI2CNotDone));
}

}  // namespace

// The bus and the thermal model are held by reference and must outlive the processor. The scale
// and the versions are copied, so later changes to the caller's objects have no effect here.
HeadCommandProcessor::HeadCommandProcessor(I2CBus& bus, ThermalModel& thermal,
                                           const TemperatureCodec& mailboxScale,
                                           const HeadVersions& versions)
    : mBus(bus), mThermal(thermal), mMailboxScale(mailboxScale), mVersions(versions) {}

std::span<const HeadCommandProcessor::CommandEntry> HeadCommandProcessor::Table() {
    using Unit = DataPhase::Unit;
    using H = HeadCommandProcessor;
    // Columns: command number, unit of the data phase, whether its length is in p2 rather than p1,
    // whether a second reply follows, handler. DataPhaseOf and Execute both work from these rows,
    // so a row and its handler must agree: a row with the second reply set needs a handler that
    // returns two replies on every path, as I2CBlockWrite and UnusedBlock do.
    static constexpr CommandEntry kCommands[] = {
        {1, Unit::Word, false, false, &H::ProgramSectionReceived},
        {2, Unit::None, false, false, &H::HardwareVersion},
        {3, Unit::None, false, false, &H::FirmwareVersion},
        {6, Unit::Word, false, false, &H::ProgramSectionReceived},
        {7, Unit::Word, false, false, &H::AcquisitionBlock},
        {8, Unit::None, false, false, &H::Rearm},
        {9, Unit::Word, false, false, &H::ReadoutSequence},
        {12, Unit::None, false, false, &H::HeadSetting},
        {16, Unit::None, false, false, &H::SetPoint},
        {17, Unit::None, false, false, &H::ReadTemperature},
        {19, Unit::Word, false, false, &H::Geometry},
        {21, Unit::None, false, false, &H::Abort},
        {22, Unit::None, false, false, &H::Shutter},
        {24, Unit::None, false, false, &H::ControllerOption},
        {25, Unit::None, false, false, &H::GateStepping},
        {26, Unit::Word, false, false, &H::FpgaImage},
        {27, Unit::None, false, false, &H::I2CWrite},
        {28, Unit::None, false, false, &H::I2CRead},
        {29, Unit::Byte, true, true, &H::I2CBlockWrite},
        {30, Unit::None, false, false, &H::I2CBurstRead},
        {32, Unit::Word, true, true, &H::UnusedBlock},
        {33, Unit::None, false, false, &H::RateControl},
        {34, Unit::Word, true, true, &H::UnusedBlock},
        {36, Unit::None, false, false, &H::BaselineClamp},
        {38, Unit::None, false, false, &H::ClampLevel},
        {39, Unit::None, false, false, &H::ProtectionThreshold},
        {42, Unit::None, false, false, &H::GroupedI2CWrite},
        {43, Unit::None, false, false, &H::GroupedI2CWrite},
        {44, Unit::None, false, false, &H::GroupedI2CWrite},
        {45, Unit::None, false, false, &H::GroupedI2CWrite},
        {46, Unit::None, false, false, &H::HeadState},
    };
    // The span points into the table, which has static storage and so stays valid after the
    // return.
    return kCommands;
}

// A linear search, so the rows need no particular order; if a number appeared twice, the first row
// would win. Null means the head doesn't know the command.
const HeadCommandProcessor::CommandEntry* HeadCommandProcessor::Find(uint32_t command) {
    const auto table = Table();
    const auto entry = std::find_if(table.begin(), table.end(), [command](const CommandEntry& e) {
        return e.command == command;
    });
    return entry == table.end() ? nullptr : &*entry;
}

bool HeadCommandProcessor::IsKnown(uint32_t command) {
    return Find(command) != nullptr;
}

// Tells how much data follows a command before Execute may run it. Command 9 with p1 = 10
// announces 3 words; command 29 with p2 = 10 announces 10 bytes. An unknown command gets an empty
// phase, so it can go straight to Execute and be refused there.
DataPhase HeadCommandProcessor::DataPhaseOf(const MailboxCommand& command) {
    const CommandEntry* entry = Find(command.command);
    if (entry == nullptr || entry->unit == DataPhase::Unit::None) {
        return {};
    }
    const uint32_t length = entry->lengthInP2 ? command.p2 : command.p1;
    const uint64_t units = entry->unit == DataPhase::Unit::Byte ? length : WordsForBytes(length);
    return {entry->unit, units, entry->secondReply};
}

// Takes no lock itself: the handlers lock mMutex where they touch the records, and as std::mutex
// is not recursive, holding it here would deadlock them.
Outcome HeadCommandProcessor::Execute(const MailboxCommand& command,
                                      std::span<const uint32_t> data) {
    const CommandEntry* entry = Find(command.command);
    if (entry == nullptr) {
        return Reply(MailboxReply::Failure(command.command, HeadError::kUnknownCommand));
    }
    return (this->*(entry->handler))(command, data);
}

// Returns a snapshot, so the caller can read it while further commands arrive. The program
// sections live in their own bounded log and are put into the copy only here; mRecords never holds
// them.
HeadRecords HeadCommandProcessor::Records() const {
    std::lock_guard lock(mMutex);
    HeadRecords records = mRecords;
    records.programSections = mProgramSections.Entries();
    return records;
}

std::optional<ShutterSettings> HeadCommandProcessor::LastShutterSettings() const {
    std::lock_guard lock(mMutex);
    return mRecords.shutter;
}

// Serves commands 1 and 6; the stored command number tells them apart. The words are copied
// because `data` only views the caller's storage.
Outcome HeadCommandProcessor::ProgramSectionReceived(const MailboxCommand& command,
                                                     std::span<const uint32_t> data) {
    mProgramSections.Add(
        {command.command, command.p1, command.p2, command.p3, {data.begin(), data.end()}});
    return Reply(MailboxReply::Success(command.command));
}

// Words 1 and 2 carry the four 16-bit fields, high half first.
Outcome HeadCommandProcessor::HardwareVersion(const MailboxCommand& command,
                                              std::span<const uint32_t>) {
    const auto& hardware = mVersions.hardware;
    // Versions {1, 2, 3, 4} give words 0x00010002 and 0x00030004. Widening to uint32_t before the
    // shift keeps it unsigned; a bare uint16_t would be promoted to int.
    return Reply(MailboxReply::Success(command.command, (uint32_t{hardware[0]} << 16) | hardware[1],
                                       (uint32_t{hardware[2]} << 16) | hardware[3]));
}

Outcome HeadCommandProcessor::FirmwareVersion(const MailboxCommand& command,
                                              std::span<const uint32_t>) {
    // Version 3, build 7 is answered as 0x00030007.
    return Reply(MailboxReply::Success(
        command.command, (uint32_t{mVersions.firmwareVersion} << 16) | mVersions.firmwareBuild));
}

Outcome HeadCommandProcessor::AcquisitionBlock(const MailboxCommand& command,
                                               std::span<const uint32_t> data) {
    AcquisitionParameters parameters;
    // Only a block of exactly the expected number of words is taken; after a refusal the previous
    // record stands.
    if (data.size() != parameters.words.size()) {
        return Reply(MailboxReply::Failure(command.command, HeadError::kBadParameter));
    }
    std::copy(data.begin(), data.end(), parameters.words.begin());
    std::lock_guard lock(mMutex);
    mRecords.acquisition = parameters;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::Rearm(const MailboxCommand& command, std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    // The two parameters replace those of the previous re-arm, while the counter shows how often
    // the command came, even with equal values.
    mRecords.bufferWords = {command.p1, command.p2};
    ++mRecords.rearmCount;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::ReadoutSequence(const MailboxCommand& command,
                                              std::span<const uint32_t> data) {
    std::lock_guard lock(mMutex);
    // The new sequence replaces the old one entirely. Here p1 is the length in bytes, already used
    // for the data phase, so p2 is the only parameter left to record.
    mRecords.readoutSequence.assign(data.begin(), data.end());
    mRecords.readoutSequenceMode = command.p2;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::HeadSetting(const MailboxCommand& command,
                                          std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    // Settings are kept by p1, so a repeated p1 replaces its earlier value.
    mRecords.headSettings[command.p1] = command.p2;
    return Reply(MailboxReply::Success(command.command));
}

// Codes 0..255 scale the target over the head's range; 999 switches the cooler off.
Outcome HeadCommandProcessor::SetPoint(const MailboxCommand& command, std::span<const uint32_t>) {
    {
        // The code is recorded before it is checked, so the records show what the host asked for
        // even when the command is refused. The lock ends with this block and is not held during
        // the calls on the thermal model.
        std::lock_guard lock(mMutex);
        mRecords.setPointCode = command.p1;
    }
    // This test must come before the range check: 999 lies above the scale's highest code and
    // would be refused as a bad parameter.
    if (command.p1 == kSetPointOff) {
        mThermal.SetCoolerOn(false);
        return Reply(MailboxReply::Success(command.command));
    }
    // A refused code leaves both the target and the cooler's state as they were.
    if (command.p1 > mMailboxScale.maximumCode) {
        return Reply(MailboxReply::Failure(command.command, HeadError::kBadParameter));
    }
    // The target is set first, so a cooler that was off starts with the new target rather than the
    // old one.
    mThermal.SetTarget(mMailboxScale.Decode(command.p1));
    mThermal.SetCoolerOn(true);
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::ReadTemperature(const MailboxCommand& command,
                                              std::span<const uint32_t>) {
    std::optional<uint32_t> code;
    {
        // Only the override needs the lock; it is copied out so that the thermal model is read
        // without holding mMutex.
        std::lock_guard lock(mMutex);
        code = mTemperatureCodeOverride;
    }
    // The test is for the presence of an override, not its value, so an override of 0 is answered
    // as 0. An override also bypasses Encode, which lets it lie off the scale.
    return Reply(MailboxReply::Success(command.command,
                                       code ? *code : mMailboxScale.Encode(mThermal.Reading())));
}

void HeadCommandProcessor::OverrideTemperatureCode(std::optional<uint32_t> code) {
    std::lock_guard lock(mMutex);
    mTemperatureCodeOverride = code;
}

Outcome HeadCommandProcessor::Geometry(const MailboxCommand& command,
                                       std::span<const uint32_t> data) {
    ImageGeometryBlock geometry;
    // As for the acquisition block, a wrong word count is refused before the record is touched.
    if (data.size() != geometry.words.size()) {
        return Reply(MailboxReply::Failure(command.command, HeadError::kBadParameter));
    }
    std::copy(data.begin(), data.end(), geometry.words.begin());
    std::lock_guard lock(mMutex);
    mRecords.geometry = geometry;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::Abort(const MailboxCommand& command, std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    // An abort is only counted; the acquisition set-up and the other records stay as they are.
    ++mRecords.abortCount;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::Shutter(const MailboxCommand& command, std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    // The parameters are stored unchecked and replace the previous settings. The counter lets a
    // reader notice a repeated command with identical settings.
    mRecords.shutter = ShutterSettings{command.p1, command.p2, command.p3};
    ++mRecords.shutterCount;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::ControllerOption(const MailboxCommand& command,
                                               std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    mRecords.controllerOption = command.p1;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::GateStepping(const MailboxCommand& command,
                                           std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    mRecords.gateStepping = command.p1;
    return Reply(MailboxReply::Success(command.command));
}

// The image arrives as words in the file's byte order; word 1 = 0 reports it accepted.
Outcome HeadCommandProcessor::FpgaImage(const MailboxCommand& command,
                                        std::span<const uint32_t> data) {
    std::vector<uint8_t> bytes;
    bytes.reserve(data.size() * 4);
    for (const uint32_t word : data) {
        // Unpacks each word from its lowest byte up: 0x04030201 yields 01, 02, 03, 04.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    // Cuts off the padding of the last word: an image of p1 = 10 bytes arrives as 3 words, hence
    // 12 bytes, of which 10 stay. The minimum keeps the resize from adding zeros if fewer bytes
    // came than p1 says.
    bytes.resize(std::min<size_t>(bytes.size(), command.p1));
    std::lock_guard lock(mMutex);
    mRecords.fpgaImage = std::move(bytes);
    ++mRecords.fpgaLoads;
    return Reply(MailboxReply::Success(command.command, 0));
}

Outcome HeadCommandProcessor::I2CWrite(const MailboxCommand& command, std::span<const uint32_t>) {
    // Two bytes go to the device, p2's first and then p3's, each cut to its low 8 bits.
    const uint8_t bytes[] = {LowByte(command.p2), LowByte(command.p3)};
    // The range test comes first and skips the transfer: without it, address 0x150 would be cut to
    // 0x50 and the write would reach a different device. Both cases get the same "not
    // acknowledged" error.
    if (command.p1 > 0xFF || mBus.Write(LowByte(command.p1), bytes) != I2CResult::Ack) {
        return I2CFailure(command.command);
    }
    return Reply(MailboxReply::Success(command.command));
}

// A pointer write of the register, then a one-byte read, as one bus operation.
Outcome HeadCommandProcessor::I2CRead(const MailboxCommand& command, std::span<const uint32_t>) {
    const uint8_t reg[] = {LowByte(command.p2)};
    uint8_t value[1] = {0};
    // The same address guard as in I2CWrite. The value read goes into the reply only after an
    // acknowledge.
    if (command.p1 > 0xFF || mBus.WriteRead(LowByte(command.p1), reg, value) != I2CResult::Ack) {
        return I2CFailure(command.command);
    }
    return Reply(MailboxReply::Success(command.command, value[0]));
}

// First reply: the bytes arrived intact; second reply: what the bus did with them.
Outcome HeadCommandProcessor::I2CBlockWrite(const MailboxCommand& command,
                                            std::span<const uint32_t> data) {
    // Each unit of `data` carries one byte, so its size is the byte count: 65536 is accepted,
    // 65537 refused.
    if (command.p1 > 0xFF || data.size() > kMaximumBurstBytes) {
        const MailboxReply refused =
            MailboxReply::Failure(command.command, HeadError::kBadParameter);
        // The refusal is posted twice because the command table promises a second reply for this
        // command whatever the outcome.
        return {{refused, refused}, {}};
    }
    std::vector<uint8_t> bytes(data.size());
    std::transform(data.begin(), data.end(), bytes.begin(), LowByte);
    const MailboxReply received = MailboxReply::Success(command.command);
    // Unlike the burst read, a block of no bytes still goes to the bus, so its second reply
    // depends on whether the device acknowledges.
    const MailboxReply done = mBus.Write(LowByte(command.p1), bytes) == I2CResult::Ack
                                  ? MailboxReply::Success(command.command)
                                  : MailboxReply::Failure(command.command, HeadError::kI2CNotDone);
    return {{received, done}, {}};
}

// Reads from the device's current address; the bytes follow the reply one by one.
Outcome HeadCommandProcessor::I2CBurstRead(const MailboxCommand& command,
                                           std::span<const uint32_t>) {
    // Checked before the buffer is allocated, so a huge p2 can't demand gigabytes. Here p2 counts
    // bytes going to the host, which is why the table gives the command no data phase.
    if (command.p1 > 0xFF || command.p2 > kMaximumBurstBytes) {
        return Reply(MailboxReply::Failure(command.command, HeadError::kBadParameter));
    }
    std::vector<uint8_t> bytes(command.p2);
    // A read of 0 bytes succeeds without touching the bus, even if no device has that address. A
    // failed read returns the error alone, with no stream.
    if (!bytes.empty() && mBus.Read(LowByte(command.p1), bytes) != I2CResult::Ack) {
        return I2CFailure(command.command);
    }
    return {{MailboxReply::Success(command.command)}, std::move(bytes)};
}

// Commands 32 and 34 have no use in this system: their blocks are taken and acknowledged twice.
Outcome HeadCommandProcessor::UnusedBlock(const MailboxCommand& command,
                                          std::span<const uint32_t>) {
    const MailboxReply done = MailboxReply::Success(command.command);
    return {{done, done}, {}};
}

Outcome HeadCommandProcessor::RateControl(const MailboxCommand& command,
                                          std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    // Both parameters are replaced together under the lock, so Records never pairs an old one with
    // a new one.
    mRecords.rateControl = std::array<uint32_t, 2>{command.p1, command.p2};
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::BaselineClamp(const MailboxCommand& command,
                                            std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    mRecords.baselineClamp = command.p1;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::ClampLevel(const MailboxCommand& command, std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    mRecords.clampLevel = command.p1;
    return Reply(MailboxReply::Success(command.command));
}

Outcome HeadCommandProcessor::ProtectionThreshold(const MailboxCommand& command,
                                                  std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    mRecords.protectionThreshold = command.p1;
    return Reply(MailboxReply::Success(command.command));
}

// Command 41 + n: an I2C write {p1: device, p2, p3} announced together with the n block writes
// around it. The simulated head has no timing that could tear the group, so it performs the
// write at once.
Outcome HeadCommandProcessor::GroupedI2CWrite(const MailboxCommand& command,
                                              std::span<const uint32_t> data) {
    {
        // Logged before the write, so the entry is there even if the device doesn't acknowledge.
        // The command number gives the group size: 43 stands for n = 2.
        std::lock_guard lock(mMutex);
        mRecords.groupedWrites.push_back(command.command);
    }
    // Passing the original command on makes the reply carry the grouped number, 42 to 45, rather
    // than 27.
    return I2CWrite(command, data);
}

// Parameter 2 asks for the state; 0 and 1 set it. Word 1 is the state afterwards.
Outcome HeadCommandProcessor::HeadState(const MailboxCommand& command, std::span<const uint32_t>) {
    std::lock_guard lock(mMutex);
    // A query with 2 matches neither branch and falls through to the reply with the state
    // unchanged; 3 and above are refused.
    if (command.p1 == 0 || command.p1 == 1) {
        mRecords.headState = command.p1;
    } else if (command.p1 != 2) {
        return Reply(MailboxReply::Failure(command.command, HeadError::kBadParameter));
    }
    return Reply(MailboxReply::Success(command.command, mRecords.headState));
}

}  // namespace OrvelSim
