// Recording of the sequencer memory loads and the register-by-register program lines.
#include "sim/head/SequencerRecorder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace OrvelSim {
namespace {

namespace Layout = ::SequencerMemory;

// The program whose window has `strobe` as its strobe register, or -1.
int32_t ProgramOfStrobe(uint8_t strobe) {
    for (int32_t program = 0; program < Layout::kProgramCount; ++program) {
        if (Layout::RegisterWindowOf(program).strobeRegister == strobe) {
            return program;
        }
    }
    return -1;
}

}  // namespace

SequencerRecorder::SequencerRecorder(std::shared_ptr<I2CDevice> controller)
    : mController(std::move(controller)) {
    if (!mController) {
        throw std::invalid_argument("the sequencer recorder needs the controller behind it");
    }
}

std::shared_ptr<SequencerRecorder> SequencerRecorder::InstallOn(I2CBus& bus, uint8_t address) {
    std::shared_ptr<I2CDevice> present = bus.DeviceAt(address);
    if (auto installed = std::dynamic_pointer_cast<SequencerRecorder>(present)) {
        return installed;
    }
    auto recorder = std::make_shared<SequencerRecorder>(std::move(present));
    bus.Attach(address, recorder);
    return recorder;
}

I2CResult SequencerRecorder::Write(std::span<const uint8_t> bytes) {
    {
        // The lock covers only the recorder's own state and is released before the transfer goes
        // on, so the controller's Write runs without mMutex held.
        std::lock_guard lock(mMutex);
        // One write of 0 to the memory address register announces exactly one data transfer. The
        // flag is cleared before the bytes are stored, so the next write is read as a register
        // write again. Data is acknowledged here and does not reach the controller.
        if (mDataExpected) {
            mDataExpected = false;
            StoreDataLocked(bytes);
            return I2CResult::Ack;
        }
        TakeRegisterWriteLocked(bytes);
    }
    return mController->Write(bytes);
}

void SequencerRecorder::Read(std::span<uint8_t> bytes) {
    mController->Read(bytes);
}

void SequencerRecorder::StoreDataLocked(std::span<const uint8_t> bytes) {
    ++mDataTransfers;
    const uint32_t position = mLoadPosition.value_or(0);
    // A transfer that crosses the end of the image is split: with 5632 bytes and position 5600, a
    // block of 48 stores 32 and counts 16 as overflow.
    const std::size_t stored =
        position < mImage.size() ? std::min(bytes.size(), mImage.size() - position) : 0;
    std::copy_n(bytes.begin(), stored, mImage.begin() + position);
    mOverflowBytes += bytes.size() - stored;
    // The position moves by the full transfer, stored or not, so later blocks of the same load
    // land after this one or count as overflow.
    mLoadPosition = static_cast<uint32_t>(position + bytes.size());
}

void SequencerRecorder::TakeRegisterWriteLocked(std::span<const uint8_t> bytes) {
    // A write without a data byte changes no register here; Write still passes it on.
    if (bytes.size() < 2) {
        return;
    }
    const uint8_t reg = bytes[0];
    const std::span<const uint8_t> data = bytes.subspan(1);
    if (reg == Layout::kSequencerControl) {
        mSelection = data.back();
        mLoadPosition.reset();
        mNextLines.fill(0);
        return;
    }
    if (reg == Layout::kMemoryAddress && data.size() == 1 && data[0] == 0) {
        // An open load keeps its position, so a repeated write of 0 continues it: after a first
        // block of 48 bytes the next one starts 48 bytes further on. Only a write to the sequencer
        // control closes the load and lets the selection be looked up again.
        if (!mLoadPosition) {
            const int32_t program = Layout::ProgramSelectedBy(mSelection);
            // A selection of no known area loads nothing the tests could find: past the image.
            mLoadPosition = program >= 0 ? Layout::AreaOf(program).offset
                                         : static_cast<uint32_t>(mImage.size());
        }
        mDataExpected = true;
        return;
    }
    // Latching comes before this write's bytes are stored, so the line holds the window as earlier
    // writes left it. Only the first register of a write is compared with the strobes; a strobe
    // register reached further along a longer write latches nothing.
    const int32_t strobed = ProgramOfStrobe(reg);
    if (strobed >= 0) {
        LatchLineLocked(strobed);
    }
    for (std::size_t index = 0; index < data.size() && reg + index < kRegisterCount; ++index) {
        mWindowRegisters[reg + index] = data[index];
    }
}

void SequencerRecorder::LatchLineLocked(int32_t program) {
    const Layout::TRegisterWindow window = Layout::RegisterWindowOf(program);
    const auto first = mWindowRegisters.begin() + window.firstRegister;
    mLatchedLines.Add({program, Bytes(first, first + window.width)});
    const Layout::TArea area = Layout::AreaOf(program);
    const uint32_t lineBytes = std::min<uint32_t>(Layout::LineBytesOf(program), window.width);
    uint32_t& line = mNextLines[static_cast<std::size_t>(program)];
    // A line must fit whole. Once the area is full the line number stays put, so each further
    // strobe adds to the overflow count until a control write or Clear starts the lines again; the
    // record of latched lines still receives them.
    if ((line + 1) * lineBytes <= area.size) {
        std::copy_n(first, lineBytes, mImage.begin() + area.offset + line * lineBytes);
        ++line;
    } else {
        mOverflowBytes += lineBytes;
    }
}

SequencerRecorder::Bytes SequencerRecorder::Image() const {
    std::lock_guard lock(mMutex);
    return mImage;
}

SequencerRecorder::Bytes SequencerRecorder::Area(int32_t program) const {
    const Layout::TArea area = Layout::AreaOf(program);
    std::lock_guard lock(mMutex);
    const auto first = mImage.begin() + area.offset;
    return Bytes(first, first + area.size);
}

std::vector<SequencerRecorder::Bytes> SequencerRecorder::LatchedLines(int32_t program) const {
    // An unknown program throws, so that an empty result can only mean that the record holds no
    // line of a valid program.
    if (!Layout::IsProgram(program)) {
        throw std::out_of_range("no such sequencer program");
    }
    std::vector<Bytes> lines;
    for (LatchedLine& line : mLatchedLines.Entries()) {
        if (line.program == program) {
            lines.push_back(std::move(line.bytes));
        }
    }
    return lines;
}

std::size_t SequencerRecorder::DataTransfers() const {
    std::lock_guard lock(mMutex);
    return mDataTransfers;
}

std::size_t SequencerRecorder::OverflowBytes() const {
    std::lock_guard lock(mMutex);
    return mOverflowBytes;
}

void SequencerRecorder::Clear() {
    std::lock_guard lock(mMutex);
    std::fill(mImage.begin(), mImage.end(), uint8_t{0});
    mLatchedLines.Clear();
    mNextLines.fill(0);
    mDataTransfers = 0;
    mOverflowBytes = 0;
}

}  // namespace OrvelSim
