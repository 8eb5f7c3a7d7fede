// Executes the head commands that arrive through the command mailbox: versions, temperature,
// acquisition set-up records, I2C transfers on the head bus and the rest of the command table.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/head/HeadRecords.h"
#include "sim/head/MailboxRecords.h"
#include "sim/head/TemperatureCodec.h"
#include "sim/head/ThermalModel.h"
#include "sim/i2c/I2CBus.h"
#include "sim/log/BoundedLog.h"
#include "sim/log/TrafficLogCapacity.h"

namespace OrvelSim {

// The head's own error codes, passed by the host to its callers as result codes; the head
// answers with the SDK's codes for the same conditions so callers see a meaningful result.
namespace HeadError {
inline constexpr uint32_t kChecksum = 20001;      // device error
inline constexpr uint32_t kBadParameter = 20066;  // a parameter out of range, a data phase too long
inline constexpr uint32_t kI2CNotDone = 20081;    // an I2C device did not acknowledge
inline constexpr uint32_t kUnknownCommand = 20991;  // not supported by this head
}  // namespace HeadError

struct HeadVersions {
    std::array<uint16_t, 4> hardware{};
    uint16_t firmwareVersion = 0;
    uint16_t firmwareBuild = 0;
};

// Knows each command's data phase; the mailbox protocol itself (units, checksum, reply
// sequencing) is Mailbox's job.
class HeadCommandProcessor {
public:
    // Replies in the order the head posts them, and the bytes command 30 streams after them.
    struct Outcome {
        std::vector<MailboxReply> replies;
        std::vector<uint8_t> stream;
    };

    static constexpr uint32_t kSetPointOff = 999;          // command 16: cooler off
    static constexpr uint32_t kMaximumBurstBytes = 65536;  // commands 29 and 30
    // Program sections the records keep, the latest first to stay: a program that initialises
    // the camera again and again sends the head program each time.
    static constexpr std::size_t kProgramSectionCapacity = 64;

    HeadCommandProcessor(I2CBus& bus, ThermalModel& thermal, const TemperatureCodec& mailboxScale,
                         const HeadVersions& versions);
    HeadCommandProcessor(const HeadCommandProcessor&) = delete;
    HeadCommandProcessor& operator=(const HeadCommandProcessor&) = delete;

    // The data phase of `command`: commands 1, 6, 7, 9, 19 and 26 send ceil(p1 / 4) words,
    // 32 and 34 ceil(p2 / 4) words, 29 p2 bytes; the others none.
    static DataPhase DataPhaseOf(const MailboxCommand& command);
    // True when the head knows the command.
    static bool IsKnown(uint32_t command);

    // Runs a command whose data phase (if any) arrived with a good checksum. `data` holds the
    // units as sent.
    Outcome Execute(const MailboxCommand& command, std::span<const uint32_t> data);

    // What the host has told the head; of the program sections, the latest
    // kProgramSectionCapacity (none when the traffic records are switched off).
    HeadRecords Records() const;
    // The last command 22's settings, without copying every record.
    std::optional<ShutterSettings> LastShutterSettings() const;
    // Makes command 17 answer `code` (any value, also one off the scale) instead of the reading;
    // empty: the reading again.
    void OverrideTemperatureCode(std::optional<uint32_t> code);

private:
    using Handler = Outcome (HeadCommandProcessor::*)(const MailboxCommand&,
                                                      std::span<const uint32_t>);
    struct CommandEntry {
        uint32_t command;
        DataPhase::Unit unit;
        bool lengthInP2;
        bool secondReply;
        Handler handler;
    };
    static const CommandEntry* Find(uint32_t command);
    static std::span<const CommandEntry> Table();

    Outcome ProgramSectionReceived(const MailboxCommand&, std::span<const uint32_t>);
    Outcome HardwareVersion(const MailboxCommand&, std::span<const uint32_t>);
    Outcome FirmwareVersion(const MailboxCommand&, std::span<const uint32_t>);
    Outcome AcquisitionBlock(const MailboxCommand&, std::span<const uint32_t>);
    Outcome Rearm(const MailboxCommand&, std::span<const uint32_t>);
    Outcome ReadoutSequence(const MailboxCommand&, std::span<const uint32_t>);
    Outcome HeadSetting(const MailboxCommand&, std::span<const uint32_t>);
    Outcome SetPoint(const MailboxCommand&, std::span<const uint32_t>);
    Outcome ReadTemperature(const MailboxCommand&, std::span<const uint32_t>);
    Outcome Geometry(const MailboxCommand&, std::span<const uint32_t>);
    Outcome Abort(const MailboxCommand&, std::span<const uint32_t>);
    Outcome Shutter(const MailboxCommand&, std::span<const uint32_t>);
    Outcome ControllerOption(const MailboxCommand&, std::span<const uint32_t>);
    Outcome GateStepping(const MailboxCommand&, std::span<const uint32_t>);
    Outcome FpgaImage(const MailboxCommand&, std::span<const uint32_t>);
    Outcome I2CWrite(const MailboxCommand&, std::span<const uint32_t>);
    Outcome I2CRead(const MailboxCommand&, std::span<const uint32_t>);
    Outcome I2CBlockWrite(const MailboxCommand&, std::span<const uint32_t>);
    Outcome I2CBurstRead(const MailboxCommand&, std::span<const uint32_t>);
    Outcome UnusedBlock(const MailboxCommand&, std::span<const uint32_t>);
    Outcome RateControl(const MailboxCommand&, std::span<const uint32_t>);
    Outcome BaselineClamp(const MailboxCommand&, std::span<const uint32_t>);
    Outcome ClampLevel(const MailboxCommand&, std::span<const uint32_t>);
    Outcome ProtectionThreshold(const MailboxCommand&, std::span<const uint32_t>);
    Outcome GroupedI2CWrite(const MailboxCommand&, std::span<const uint32_t>);
    Outcome HeadState(const MailboxCommand&, std::span<const uint32_t>);

    I2CBus& mBus;
    ThermalModel& mThermal;
    const TemperatureCodec mMailboxScale;
    const HeadVersions mVersions;
    mutable std::mutex mMutex;
    std::optional<uint32_t> mTemperatureCodeOverride;
    HeadRecords mRecords;  // all but the program sections
    BoundedLog<ProgramSection> mProgramSections{TrafficLogCapacity(kProgramSectionCapacity)};
};

}  // namespace OrvelSim
