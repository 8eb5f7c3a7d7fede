// The head controller's reload of the readout sequencer's programs: the sequencer memory image
// (whole or change-only) and the register-by-register path, both sending only what the pattern
// generator changed since the last load that succeeded.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "device/Device.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "head/ReadoutProgramText.h"
#include "head/SequencerMemoryLayout.h"
#include "pattern/PatternGeneratorProgram.h"
#include "pattern/ReadoutProgramTexts.h"
#include "settings/HeadProducts.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/SystemSettings.h"

namespace {

using SequencerMemory::kControlDevice;
using SequencerMemory::kSequencerControl;
using TLine = TReadoutProgramText::TLine;
using TEndMarks = TReadoutProgramText::TEndMarks;

constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kBadLoopProgram = 20066;
// Heads of a later revision take the sequencer memory image on PCI too.
constexpr uint8_t kLastRegisterPathRevision = 100;
constexpr int32_t kChangeOnlyBoardId = 3;
constexpr uint32_t kRegisterPathPauseMs = 10;
// Lines of loop program 1 that a non-selective register-path load sends even when it is
// unchanged.
constexpr std::size_t kUnconditionalLoopLines = 4;
constexpr uint8_t kLoopProgramWindowSetup = 0x2D;
constexpr uint8_t kSetupRegister30 = 0x30;
constexpr uint8_t kSetupRegister35 = 0x35;
constexpr uint8_t kSetupRegister24 = 0x24;
constexpr uint8_t kUSBLoadStart = 4;
constexpr uint8_t kUSBLoadEnd = 5;
constexpr uint8_t kSequencerStopped = 0;
constexpr uint8_t kSequencerRunning = 1;

// The slot generator's program texts, when the generator offers them.
IReadoutProgramTexts* ReadoutProgramsOfSlot(int32_t cameraIndex) {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    IPatternGeneratorProgram* const generator =
        tables != nullptr ? tables->GetPatternGenerator(cameraIndex) : nullptr;
    return dynamic_cast<IReadoutProgramTexts*>(generator);
}

std::string_view ProgramText(const IReadoutProgramTexts& programs, int32_t program) {
    return program == 0 ? programs.GetMainProgram() : programs.GetLoopProgram(program - 1);
}

bool IsProgramTextUnchanged(const IReadoutProgramTexts& programs, int32_t program) {
    return program == 0 ? programs.IsMainProgramUnchanged()
                        : programs.IsLoopProgramUnchanged(program - 1);
}

bool IsReloadDisabled(const char* iniPath) {
    return TSystemSettings(iniPath).GetSkipPatternLoad();
}

// The outcome of a load's writes: the first one that failed decides it.
class TLoadOutcome {
public:
    void Note(uint32_t result) {
        if (mResult == kSuccess) {
            mResult = result;
        }
    }
    bool Succeeded() const { return mResult == kSuccess; }
    uint32_t Result() const { return mResult; }

private:
    uint32_t mResult = kSuccess;
};

void LogRefusal(const char* operation, int32_t program, std::size_t size, std::size_t limit) {
    if (OrvelLog::Record record{OrvelLog::Severity::error, operation, __LINE__}) {
        record << "Readout program " << program << " does not fit: " << size << " of at most "
               << limit << "\n";
    }
}

// Whether every line of `lines` fits the window of `program` and the main program's line count.
bool LinesFitWindow(int32_t program, const std::vector<TLine>& lines) {
    const SequencerMemory::TRegisterWindow window = SequencerMemory::RegisterWindowOf(program);
    if (program == 0 &&
        lines.size() > static_cast<std::size_t>(SequencerMemory::kMainProgramLines)) {
        LogRefusal("WriteMainProgramThroughI2C", program, lines.size(),
                   SequencerMemory::kMainProgramLines);
        return false;
    }
    const auto widest = std::max_element(
        lines.begin(), lines.end(),
        [](const TLine& left, const TLine& right) { return left.size() < right.size(); });
    if (widest != lines.end() && widest->size() > window.width) {
        LogRefusal("LoadPatternThroughI2C", program, widest->size(), window.width);
        return false;
    }
    return true;
}

// The lines the register path sends of `program`: the main program passes over end marks, a
// loop program ends at the first.
std::vector<TLine> RegisterPathLines(const IReadoutProgramTexts& programs, int32_t program) {
    const TEndMarks endMarks = program == 0 ? TEndMarks::AreSkipped : TEndMarks::EndTheProgram;
    return TReadoutProgramText(ProgramText(programs, program)).DataLines(endMarks);
}

// Each line's bytes go by pair writes into the window, then the strobe latches it. The first
// failing write ends the program: a head that does not answer would only time out line by line.
uint32_t WriteProgramLines(Micro& micro, const std::vector<TLine>& lines, uint8_t firstRegister,
                           uint8_t strobeRegister) {
    constexpr std::size_t kRegisterCount = 256;
    for (const TLine& line : lines) {
        if (firstRegister + line.size() > kRegisterCount) {
            return Micro::kProgramDoesNotFit;
        }
        for (std::size_t index = 0; index < line.size(); ++index) {
            const auto reg = static_cast<uint8_t>(firstRegister + index);
            const uint32_t result =
                micro.I2CBlockWrite(kControlDevice, std::array<uint8_t, 2>{reg, line[index]});
            if (result != kSuccess) {
                return result;
            }
        }
        if (strobeRegister != 0) {
            const uint32_t result = micro.I2CWrite(kControlDevice, strobeRegister, 0);
            if (result != kSuccess) {
                return result;
            }
        }
    }
    return kSuccess;
}

}  // namespace

bool Micro::UsesPartialPatternReload() const {
    const int32_t boardId = GetFrontEndBoardId();
    if (!IsUSB()) {
        return boardId >= kChangeOnlyBoardId;
    }
    return (IsUSBPlatformProduct() || IsTirelOrPemrin()) &&
           (boardId >= kChangeOnlyBoardId || IsTirel285());
}

void Micro::LoadReadoutPatternToHead(bool selective) {
    IReadoutProgramTexts* const programs = ReadoutProgramsOfSlot(miCameraIndex);
    if (programs == nullptr || !programs->HasLoopPrograms() || !programs->HasMainProgram() ||
        IsReloadDisabled(GetIniPath()) || programs->IsProgramUnchanged()) {
        return;
    }
    uint32_t result = kSuccess;
    if (IsUSB() || miHeadRevision > kLastRegisterPathRevision) {
        if (IsUSB()) {
            LoadFirmware();  // a camera without its firmware refuses the load below
        }
        result = LoadPatternMemory();
    } else {
        result = LoadPatternThroughI2C(selective);
        if (miPatternReloadMode == 0) {
            SleepAtLeast(kRegisterPathPauseMs);
        }
    }
    if (result != kSuccess) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning, "LoadReadoutPatternToHead",
                                    __LINE__}) {
            record << "Readout programs not loaded: " << result << "\n";
        }
        return;
    }
    programs->RememberLoopPrograms();
}

uint32_t Micro::LoadPatternMemory() {
    IReadoutProgramTexts* const programs = ReadoutProgramsOfSlot(miCameraIndex);
    if (programs == nullptr || !mp_device) {
        return kNotReachable;
    }
    const bool changeOnly = UsesPartialPatternReload();
    // Every program to send is parsed, and checked against its area, before the head is touched.
    std::array<std::optional<std::vector<uint8_t>>, SequencerMemory::kProgramCount> sent;
    for (int32_t program = 0; program < SequencerMemory::kProgramCount; ++program) {
        if (changeOnly && IsProgramTextUnchanged(*programs, program)) {
            continue;
        }
        std::vector<uint8_t> bytes =
            TReadoutProgramText(ProgramText(*programs, program)).ProgramBytes();
        const uint32_t areaSize = SequencerMemory::AreaOf(program).size;
        if (bytes.size() > areaSize) {
            LogRefusal("LoadPatternMemory", program, bytes.size(), areaSize);
            return kProgramDoesNotFit;
        }
        sent[static_cast<std::size_t>(program)] = std::move(bytes);
    }

    const bool usb = IsUSB();
    const bool platformProduct = IsUSBPlatformProduct();
    TLoadOutcome outcome;
    const auto writeRegister = [&](uint8_t reg, uint8_t value) {
        outcome.Note(I2CWrite(kControlDevice, reg, value));
    };
    // The bytes into the sequencer memory from the address the head's selection gives.
    const auto sendBytes = [&](std::span<const uint8_t> bytes) {
        if (usb) {
            // A count of 0 would make the device read a file of that name instead.
            if (!bytes.empty()) {
                outcome.Note(
                    mp_device->LoadPatternData(bytes.data(), static_cast<uint32_t>(bytes.size())));
            }
            return;
        }
        // The head takes the write after the address reset as sequencer data: both go under one
        // take of the camera's mailbox lock, so no other thread's command comes between them.
        const OrvelUtility::TAutoOrvelCriticalSection transaction(&MailboxLock(miCameraIndex));
        writeRegister(SequencerMemory::kMemoryAddress, 0);
        outcome.Note(I2CBlockWrite(kControlDevice, bytes));
    };

    writeRegister(kSequencerControl, kSequencerStopped);
    std::vector<uint8_t> image(SequencerMemory::kImageSize, 0);
    if (usb) {
        writeRegister(SequencerMemory::kUSBLoadControl, kUSBLoadStart);
        mp_device->ResetHeadFrameCounter(false);
    }
    for (int32_t program = 0; program < SequencerMemory::kProgramCount; ++program) {
        const auto& bytes = sent[static_cast<std::size_t>(program)];
        if (!bytes) {
            continue;
        }
        const uint32_t at = changeOnly ? 0 : SequencerMemory::AreaOf(program).offset;
        std::copy(bytes->begin(), bytes->end(), image.begin() + at);
        if (!changeOnly) {
            continue;
        }
        const uint8_t selection = SequencerMemory::SelectionValueOf(program);
        if (!platformProduct) {
            writeRegister(kSequencerControl, selection);
        }
        writeRegister(kSequencerControl, static_cast<uint8_t>(selection - 1));
        sendBytes(std::span(image.data(), bytes->size()));
    }
    if (!changeOnly) {
        if (usb) {
            writeRegister(SequencerMemory::kUSBLoadControl, kUSBLoadStart);
            mp_device->ResetHeadFrameCounter(false);
            writeRegister(kSequencerControl, kSequencerStopped);
        }
        sendBytes(image);
    }
    if (usb) {
        writeRegister(SequencerMemory::kUSBLoadControl, kUSBLoadEnd);
    }
    if (std::strstr(maModelName.data(), ModelNameOfProduct(HeadProducts::kUSBIntensified)) !=
        nullptr) {
        outcome.Note(I2CBlockWrite(kControlDevice,
                                   std::array<uint8_t, 2>{SequencerMemory::kIntensifierMark, 'I'}));
        outcome.Note(I2CBlockWrite(kControlDevice,
                                   std::array<uint8_t, 2>{SequencerMemory::kIntensifierMark, 'Y'}));
    }
    writeRegister(kSequencerControl, kSequencerRunning);
    if (outcome.Succeeded()) {
        programs->RememberMainProgram();
    }
    return outcome.Result();
}

uint32_t Micro::LoadPatternThroughI2C(bool selective) {
    IReadoutProgramTexts* const programs = ReadoutProgramsOfSlot(miCameraIndex);
    if (programs == nullptr) {
        return kNotReachable;
    }
    for (int32_t program = 0; program < SequencerMemory::kProgramCount; ++program) {
        if (!LinesFitWindow(program, RegisterPathLines(*programs, program))) {
            return kProgramDoesNotFit;
        }
    }
    const auto pairWrite = [this](uint8_t reg, uint8_t value) {
        return I2CBlockWrite(kControlDevice, std::array<uint8_t, 2>{reg, value});
    };
    const uint32_t first = pairWrite(kLoopProgramWindowSetup, 1);
    if (first != kSuccess) {
        return first;
    }
    TLoadOutcome outcome;
    for (const auto& [reg, value] :
         std::array<std::pair<uint8_t, uint8_t>, 4>{{{kSetupRegister30, 1},
                                                     {kSetupRegister35, 1},
                                                     {kSequencerControl, 0},
                                                     {kSetupRegister24, 0}}}) {
        outcome.Note(pairWrite(reg, value));
    }
    if (outcome.Succeeded()) {
        outcome.Note(WriteMainProgramThroughI2C());
    }
    for (int32_t loop = 1; loop < SequencerMemory::kProgramCount && outcome.Succeeded(); ++loop) {
        const SequencerMemory::TRegisterWindow window = SequencerMemory::RegisterWindowOf(loop);
        // A changed loop program 1 goes whole: the exposure counts SetExposureTime rewrites may
        // lie past its first four lines, and a head holding only those would expose for a mix of
        // the old counts and the new.
        if (loop == 1 && !selective && programs->IsLoopProgramUnchanged(0)) {
            std::vector<TLine> lines = RegisterPathLines(*programs, loop);
            lines.resize(std::min(lines.size(), kUnconditionalLoopLines));
            outcome.Note(
                WriteProgramLines(*this, lines, window.firstRegister, window.strobeRegister));
            continue;
        }
        outcome.Note(WriteLoopProgramThroughI2C(loop, window.firstRegister, window.strobeRegister));
    }
    for (const auto& [reg, value] :
         std::array<std::pair<uint8_t, uint8_t>, 5>{{{kSetupRegister24, 0},
                                                     {kSequencerControl, 0},
                                                     {kSequencerControl, 1},
                                                     {kSequencerControl, 1},
                                                     {kSetupRegister35, 0}}}) {
        outcome.Note(pairWrite(reg, value));
    }
    return outcome.Result();
}

uint32_t Micro::WriteMainProgramThroughI2C() {
    IReadoutProgramTexts* const programs = ReadoutProgramsOfSlot(miCameraIndex);
    if (programs == nullptr || IsReloadDisabled(GetIniPath()) || !programs->HasMainProgram() ||
        programs->IsMainProgramUnchanged()) {
        return kSuccess;
    }
    const std::vector<TLine> lines = RegisterPathLines(*programs, 0);
    if (!LinesFitWindow(0, lines)) {
        return kProgramDoesNotFit;
    }
    // Four zero lines follow the last data line; a program without data lines is all zero lines.
    const SequencerMemory::TRegisterWindow window = SequencerMemory::RegisterWindowOf(0);
    constexpr std::size_t kTrailingZeroLines = 4;
    const std::size_t count = lines.empty()
                                  ? SequencerMemory::kMainProgramLines
                                  : std::min<std::size_t>(lines.size() + kTrailingZeroLines,
                                                          SequencerMemory::kMainProgramLines);
    std::vector<TLine> written = lines;
    written.resize(count, TLine(window.width, 0));
    const uint32_t result =
        WriteProgramLines(*this, written, window.firstRegister, window.strobeRegister);
    if (result == kSuccess) {
        programs->RememberMainProgram();
    }
    return result;
}

uint32_t Micro::WriteLoopProgramThroughI2C(int32_t loopProgram, uint8_t firstRegister,
                                           uint8_t strobeRegister) {
    if (loopProgram < 1 || loopProgram >= SequencerMemory::kProgramCount) {
        return kBadLoopProgram;
    }
    IReadoutProgramTexts* const programs = ReadoutProgramsOfSlot(miCameraIndex);
    if (programs == nullptr || IsReloadDisabled(GetIniPath()) || !programs->HasLoopPrograms() ||
        programs->IsLoopProgramUnchanged(loopProgram - 1)) {
        return kSuccess;
    }
    const std::vector<TLine> lines = RegisterPathLines(*programs, loopProgram);
    if (!LinesFitWindow(loopProgram, lines)) {
        return kProgramDoesNotFit;
    }
    return WriteProgramLines(*this, lines, firstRegister, strobeRegister);
}
