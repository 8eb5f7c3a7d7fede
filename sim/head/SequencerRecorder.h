// The head's readout sequencer memory as the simulated head records it: the head is not asked to
// run the programs, only to keep what the host loads, so tests can read it back. It sits on the
// head bus in front of the main controller (device 112) and passes on every transfer that is not
// sequencer data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "head/SequencerMemoryLayout.h"
#include "sim/head/SequencerWalk.h"
#include "sim/i2c/I2CBus.h"
#include "sim/i2c/I2CDevice.h"
#include "sim/log/BoundedLog.h"
#include "sim/log/TrafficLogCapacity.h"

namespace OrvelSim {

// Two ways in:
// - The image: a write of 0 to the memory address register (0x1B) makes the next write transfer
//   sequencer data, stored from the start of the area that the sequencer control (0x23) selects
//   (0 the whole image from the main program's area, 4i - 2 loop program i's area) onwards. The
//   PCI head gets 0x1B := 0 once before its one block, the USB camera device before each of its
//   48-byte requests: either way the bytes of one load land one after the other, until a write to
//   the sequencer control ends the load. Bytes past the image's end are counted, not stored.
// - Register by register: a write to a program's strobe register latches that program's window
//   registers (1..6 for the main program; loop windows from 7, 11, 16, 21, 28) as one line, and
//   stores it as the program's next line of the memory (its first bytes, as wide as a line). A
//   write to the sequencer control starts every program's lines again at its first; a program
//   whose lines are not sent keeps what it holds.
// The latched lines are a record for the tests that read them back: the latest
// kLatchedLineCapacity of them, of every program together (none when the traffic records are
// switched off), so that a program that loads the readout programs again and again does not grow.
class SequencerRecorder final : public I2CDevice {
public:
    using Bytes = std::vector<uint8_t>;
    // The head's sequencer and control device.
    static constexpr uint8_t kDefaultAddress = ::SequencerMemory::kControlDevice;
    // Eight loads of the longest main program.
    static constexpr std::size_t kLatchedLineCapacity = 8 * ::SequencerMemory::kMainProgramLines;

    // Passes what is not sequencer data to `controller`, which must not be null.
    explicit SequencerRecorder(std::shared_ptr<I2CDevice> controller);
    // Puts a sequencer recorder in front of the device at `address` of `bus` and returns it; the
    // recorder already there when there is one, so that every reader sees the same memory.
    static std::shared_ptr<SequencerRecorder> InstallOn(I2CBus& bus,
                                                        uint8_t address = kDefaultAddress);

    I2CResult Write(std::span<const uint8_t> bytes) override;
    void Read(std::span<uint8_t> bytes) override;

    // The whole 5632-byte image, by either way in, zero where nothing was loaded.
    Bytes Image() const;
    // The area of `program` (0 main, 1..5 loop programs).
    Bytes Area(int32_t program) const;
    // The lines latched for `program` on the register path, in order: those of the latest
    // kLatchedLineCapacity lines of every program.
    std::vector<Bytes> LatchedLines(int32_t program) const;
    // Write transfers taken as sequencer data, and data bytes that fell past the image's end (or
    // latched lines past their program's area).
    std::size_t DataTransfers() const;
    std::size_t OverflowBytes() const;
    // A timing walk over the image as loaded now.
    SequencerWalk Walk() const { return SequencerWalk(Image()); }
    // Forgets everything loaded and latched.
    void Clear();

private:
    static constexpr std::size_t kRegisterCount = 256;

    struct LatchedLine {
        int32_t program = 0;
        Bytes bytes;
    };

    void StoreDataLocked(std::span<const uint8_t> bytes);
    void TakeRegisterWriteLocked(std::span<const uint8_t> bytes);
    void LatchLineLocked(int32_t program);

    std::shared_ptr<I2CDevice> mController;
    mutable std::mutex mMutex;
    Bytes mImage = Bytes(::SequencerMemory::kImageSize, 0);
    BoundedLog<LatchedLine> mLatchedLines{TrafficLogCapacity(kLatchedLineCapacity)};
    std::array<uint8_t, kRegisterCount> mWindowRegisters{};
    uint8_t mSelection = 0;
    std::optional<uint32_t> mLoadPosition;  // set while a load is open
    // The next line each program's strobe stores.
    std::array<uint32_t, ::SequencerMemory::kProgramCount> mNextLines{};
    bool mDataExpected = false;
    std::size_t mDataTransfers = 0;
    std::size_t mOverflowBytes = 0;
};

}  // namespace OrvelSim
