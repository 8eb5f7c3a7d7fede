// The registry operations: lines are read the way "%d: %c: %d" reads them, written as
// "%lu: %c: %d\r\n", and every operation works on a private copy of the text, never past the
// block's 484 bytes.
#include "api/SystemsInUse.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/CameraSystems.h"
#include "api/ProcessFrame.h"
#include "api/SlotCameras.h"
#include "device/TriggerBoard.h"
#include "device/USBCameraEnumerator.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/ProcessStatus.h"
#include "util/ResultCodes.h"
#include "util/ScopedSemaphoreWait.h"
#include "util/SystemTime.h"

namespace {

// Records in a text shared between processes which of them holds which camera system or trigger
// board, so that a second process is told a system is in use. A system index is first resolved to
// a line index (a port or card number), and that is what the text stores and compares. Lines of
// processes that no longer run do not count as holders and are dropped when lines are removed or
// room is needed. The free functions at the end run each operation under the block's lock, and a
// table private to the process remembers which line each claim stands on.
constexpr int32_t kFirstSystemIndex = 0;
// Both ends count, so there are eight indices; EnteredLines has one element for each.
constexpr int32_t kLastSystemIndex = 7;

// One parsed line. mLineIndex is the resolved port or card number, not the system index a caller
// passes in.
struct TSystemLine {
    int32_t mProcessId = 0;
    char mKind = 0;
    int32_t mLineIndex = 0;
};

// White space as the C library's scanf skips it.
constexpr bool IsScanSpace(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\v' ||
           character == '\f' || character == '\r';
}

void SkipScanSpace(std::string_view& text) {
    while (!text.empty() && IsScanSpace(text.front())) {
        text.remove_prefix(1);
    }
}

// A "%d" conversion: white space, an optional sign, digits. A value outside 32 bits fails.
std::optional<int32_t> ReadDecimal(std::string_view& text) {
    // The white space stays consumed even when the conversion then fails; callers give up on the
    // line in that case.
    SkipScanSpace(text);
    std::string_view digits = text;
    // std::from_chars takes a minus sign but no plus sign, so the plus is stepped over here. "+-5"
    // has to be refused by hand, as the rest would otherwise read as -5.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    // Measured from text, not digits, so that a skipped plus sign is removed too: "+12: U" leaves
    // ": U".
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// Skips no white space first, as a literal in a scanf format does not: "12 : U: 3" is refused at
// the space before the colon.
bool ReadLiteral(std::string_view& text, char literal) {
    if (text.empty() || text.front() != literal) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

// "%d: %c: %d"; none unless all three fields are read.
std::optional<TSystemLine> ReadSystemLine(std::string_view piece) {
    TSystemLine line;
    const std::optional<int32_t> processId = ReadDecimal(piece);
    if (!processId || !ReadLiteral(piece, ':')) {
        return std::nullopt;
    }
    // The space before %c in the format allows any amount of white space, even none, before the
    // kind letter.
    SkipScanSpace(piece);
    if (piece.empty()) {
        return std::nullopt;
    }
    line.mKind = piece.front();
    piece.remove_prefix(1);
    if (!ReadLiteral(piece, ':')) {
        return std::nullopt;
    }
    const std::optional<int32_t> lineIndex = ReadDecimal(piece);
    if (!lineIndex) {
        return std::nullopt;
    }
    line.mProcessId = *processId;
    line.mLineIndex = *lineIndex;
    return line;
}

// The process id at the start of a line ("%d").
std::optional<int32_t> ReadProcessId(std::string_view line) {
    return ReadDecimal(line);
}

// The pieces between carriage returns and line feeds; empty pieces are skipped.
std::vector<std::string_view> CutIntoPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        // Each CR and LF is a separator by itself, so "a\r\nb" gives "a", an empty piece that is
        // skipped, and "b". The pieces point into the caller's text, which must outlive them.
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view piece = text.substr(0, end);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return pieces;
}

// Whole lines as they stand in the text: each from its start through its line feed (the last
// one may have none).
std::vector<std::string_view> CutAfterLineFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        // The line feed stays with its line, so the lines joined again give the text byte for
        // byte. RemoveLine relies on this to compare whole lines and to keep the others unchanged.
        const std::size_t length = feed == std::string_view::npos ? text.size() : feed + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// AddLine writes this form and RemoveLine searches for it, so both must go on using this one
// function. Process 812 with USB port 3 gives "812: U: 3" and CR LF.
std::string FormatSystemLine(uint32_t processId, char kind, int32_t lineIndex) {
    std::string line = std::to_string(processId);
    line += ": ";
    line += kind;
    line += ": ";
    line += std::to_string(lineIndex);
    line += "\r\n";
    return line;
}

// Characters that would break the text into other lines (or end it).
constexpr bool CanBeKindLetter(char kind) {
    return kind != '\0' && kind != '\r' && kind != '\n';
}

// Stops at 0 instead of wrapping. The count is stored apart from the text, so the two can
// disagree, and more lines may be removed than were counted.
uint32_t CountLess(uint32_t count, uint32_t removed) {
    return count >= removed ? count - removed : 0;
}

// Stays at the maximum instead of wrapping to 0, which the lookups take for an empty registry.
uint32_t CountPlusOne(uint32_t count) {
    return count == std::numeric_limits<uint32_t>::max() ? count : count + 1;
}

// Debug records of the registry, tagged with the operation's name.
class TTrace {
public:
    explicit TTrace(const char* operation) : mOperation(operation) {}

    // The format is argument 3 and its values start at 4 because the hidden this pointer counts as
    // argument 1.
    void operator()(uint32_t line, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));

private:
    const char* mOperation;
};

void TTrace::operator()(uint32_t line, const char* format, ...) const {
    // The arguments are formatted only when the record tests true.
    if (OrvelLog::Record record{OrvelLog::Severity::debug, mOperation, line}) {
        va_list arguments;
        va_start(arguments, format);
        record.VPrintf(format, arguments);
        va_end(arguments);
    }
}

}  // namespace

// Turns a system index into the number a registry line carries, or -1 when it leads to none. The
// answer can change between calls as cameras come and go, which is why claims are also remembered
// in EnteredLines.
int32_t ResolveSystemLineIndex(char kind, int32_t system) {
    // Trigger boards are numbered apart from the cameras, so neither the slots nor the USB count
    // has a say here.
    if (kind == 'T') {
        if (system < 0) {
            return -1;
        }
        return TTriggerBoard::GetInstance().GetPortNumber(static_cast<uint32_t>(system));
    }
    // The line of a slot bound to a camera of this kind names that camera, wherever a later count
    // puts it.
    if (const std::optional<TSystemCamera> camera = BoundCamera(system);
        camera && camera->kind == kind) {
        return camera->key;
    }
    if (kind == 'U') {
        const std::vector<TUSBCamera> cameras = TUSBCameraEnumerator::GetInstance().ListCameras();
        return system >= 0 && static_cast<std::size_t>(system) < cameras.size()
                   ? cameras[static_cast<std::size_t>(system)].portNumber
                   : -1;
    }
    // USB systems come first in the numbering, so cards start after them: with two USB systems,
    // index 3 is card 1 and index 1 gives -1. The 64-bit subtraction cannot overflow for a very
    // low index.
    const int64_t cardIndex = static_cast<int64_t>(system) - GetNumberOfUSBSystems();
    return cardIndex < 0 ? -1 : static_cast<int32_t>(cardIndex);
}

// Takes no lock itself; whoever uses the object must hold the block's lock across each operation,
// as TLockedRegistry does.
TSystemsInUse::TSystemsInUse(uint8_t* block, uint32_t callerProcessId,
                             TLineIndexResolver resolveLineIndex, TProcessCheck isProcessRunning)
    : mBlock(block),
      mCallerProcessId(callerProcessId),
      mResolveLineIndex(std::move(resolveLineIndex)),
      mIsProcessRunning(std::move(isProcessRunning)) {}

// Takes a line index as entered and resolves nothing, so it still finds a line whose device has
// since moved to another number.
bool TSystemsInUse::HoldsLine(char kind, int32_t lineIndex) const {
    if (!mBlock.IsOpen() || mBlock.GetLineCount() == 0) {
        return false;
    }
    const std::string devices = mBlock.GetText();
    for (const std::string_view piece : CutIntoPieces(devices)) {
        const std::optional<TSystemLine> line = ReadSystemLine(piece);
        if (line && line->mKind == kind && line->mLineIndex == lineIndex &&
            IsCaller(line->mProcessId)) {
            return true;
        }
    }
    return false;
}

bool TSystemsInUse::IsCaller(int32_t processId) const {
    // Widened to 64 bits so that a negative number read from the text cannot match a large
    // unsigned process id: -1 is not 4294967295.
    return static_cast<int64_t>(processId) == static_cast<int64_t>(mCallerProcessId);
}

bool TSystemsInUse::IsOfEndedProcess(int32_t processId) const {
    // The caller counts as running without being asked about, so its own lines are never treated
    // as left over.
    return !IsCaller(processId) && !mIsProcessRunning(processId);
}

uint32_t TSystemsInUse::IsSystemAvailable(char kind, int32_t system, bool* callerIsOwner) const {
    const TTrace trace("IsSystemAvailable");
    trace(__LINE__, "Params: system[ %d ]\n", system);
    // A local flag, so that the caller's flag is set to false on each path that does not find the
    // caller as owner.
    bool owner = false;
    const uint32_t result = FindHolder(kind, system, owner);
    if (callerIsOwner != nullptr) {
        *callerIsOwner = owner;
    }
    // The flag reads 0 for a caller that did not ask for it.
    const int loggedOwner = callerIsOwner != nullptr && owner ? 1 : 0;
    trace(__LINE__, "Result: ui ret[ %u ]  callerIsOwner[ %d ]\n", result, loggedOwner);
    return result;
}

// Looks for the first line of this kind and line index whose process still runs; that line alone
// decides. callerIsOwner is only ever set to true here, so it must come in as false.
uint32_t TSystemsInUse::FindHolder(char kind, int32_t system, bool& callerIsOwner) const {
    const TTrace trace("IsSystemAvailable");
    // An index outside 0 to 7 is answered as available before the block is looked at.
    if (system < kFirstSystemIndex || system > kLastSystemIndex) {
        return kResultSuccess;
    }
    if (!mBlock.IsOpen()) {
        return kResultStartUpFailed;
    }
    const uint32_t lineCount = mBlock.GetLineCount();
    // Comes before the index is resolved, so with an empty registry even an index that leads to no
    // device is answered as available.
    if (lineCount == 0) {
        trace(__LINE__, "No devices[ %lu ]\n", static_cast<unsigned long>(lineCount));
        return kResultSuccess;
    }
    const int32_t lineIndex = mResolveLineIndex(kind, system);
    if (lineIndex < 0) {
        return kResultUnresolvedSystem;
    }
    const std::string devices = mBlock.GetText();
    trace(__LINE__, "szDevices = [\"%s\"]\n", devices.c_str());
    for (const std::string_view piece : CutIntoPieces(devices)) {
        const std::optional<TSystemLine> line = ReadSystemLine(piece);
        // A line left by an ended process is passed over, not removed: this is a const lookup, and
        // the search goes on to a later line for the same device.
        if (!line || line->mKind != kind || line->mLineIndex != lineIndex ||
            IsOfEndedProcess(line->mProcessId)) {
            continue;
        }
        if (!IsCaller(line->mProcessId)) {
            return kResultSystemInUse;
        }
        callerIsOwner = true;
        return kResultSuccess;
    }
    return kResultSuccess;
}

// Gives line indices, not system indices, in the order of the text; a device entered twice appears
// twice.
std::vector<int32_t> TSystemsInUse::LinesOfOtherProcesses(char kind) const {
    std::vector<int32_t> lines;
    if (!mBlock.IsOpen() || mBlock.GetLineCount() == 0) {
        return lines;
    }
    const std::string devices = mBlock.GetText();
    for (const std::string_view piece : CutIntoPieces(devices)) {
        const std::optional<TSystemLine> line = ReadSystemLine(piece);
        if (line && line->mKind == kind && !IsCaller(line->mProcessId) &&
            !IsOfEndedProcess(line->mProcessId)) {
            lines.push_back(line->mLineIndex);
        }
    }
    return lines;
}

uint32_t TSystemsInUse::ClaimSystem(char kind, int32_t system, bool* callerIsOwner) {
    bool owner = false;
    // The check and the entry below are one step only because the caller holds the block's lock
    // throughout. Without it two processes could both find the system free and both enter it.
    const uint32_t result = IsSystemAvailable(kind, system, &owner);
    if (callerIsOwner != nullptr) {
        *callerIsOwner = owner;
    }
    // A system the caller already owns gets no second line, so a repeated claim still needs only
    // one removal.
    if (result == kResultSuccess && !owner) {
        AddSystem(kind, system);
    }
    return result;
}

int32_t TSystemsInUse::AddSystem(char kind, int32_t system) {
    return AddLine(kind, mResolveLineIndex(kind, system));
}

// Appends a line without looking for an equal one; ClaimSystem does that check beforehand. Answers
// 0 when the line was written and -1 otherwise, and then the block is left as it was.
int32_t TSystemsInUse::AddLine(char kind, int32_t lineIndex) {
    if (!mBlock.IsOpen()) {
        return -1;
    }
    // A negative index means the system was not resolved. A NUL, CR or LF as kind would end the
    // line early and spoil the text for its other readers.
    if (lineIndex < 0 || !CanBeKindLetter(kind)) {
        return -1;
    }
    const std::string line = FormatSystemLine(mCallerProcessId, kind, lineIndex);
    std::string text = mBlock.GetText();
    uint32_t lineCount = mBlock.GetLineCount();
    // Left-over lines are cleared only when the new one does not fit, so they can otherwise stay
    // in the text for a long time.
    if (text.size() + line.size() > kSystemsInUseMaxTextLength) {
        // Make room from the lines of programs that ended without removing them.
        std::string kept;
        uint32_t dropped = 0;
        for (const std::string_view existing : CutAfterLineFeeds(text)) {
            const std::optional<int32_t> processId = ReadProcessId(existing);
            // A line without a readable process id is kept, as nothing shows that its owner has
            // ended.
            if (processId && IsOfEndedProcess(*processId)) {
                ++dropped;
                continue;
            }
            kept += existing;
        }
        text = std::move(kept);
        lineCount = CountLess(lineCount, dropped);
    }
    // Checked again because the clearing may have freed too little. The shortened text has not
    // been stored at this point, so giving up here changes nothing in the block.
    if (text.size() + line.size() > kSystemsInUseMaxTextLength) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning, "AddSystemToSharedMemory",
                                    __LINE__}) {
            record.Printf("No room for system = [ \"%s\" ]\n", line.c_str());
        }
        return -1;
    }
    mBlock.SetText(text + line);
    mBlock.SetLineCount(CountPlusOne(lineCount));
    TTrace("AddSystemToSharedMemory")(__LINE__, "New system = [ \"%s\" ]\n", line.c_str());
    return 0;
}

int32_t TSystemsInUse::RemoveSystem(char kind, int32_t system) {
    // Resolves the index as it stands now, so a device that has changed its number since is
    // missed; RemoveSystemFromSharedMemory tries the remembered line first. An unresolved index
    // searches for -1, which AddLine never writes.
    return RemoveLine(kind, mResolveLineIndex(kind, system));
}

int32_t TSystemsInUse::RemoveLine(char kind, int32_t lineIndex) {
    if (!mBlock.IsOpen()) {
        return -1;
    }
    const TTrace trace("RemoveSystemFromSharedMemory");
    const std::string devices = mBlock.GetText();
    // Compared as exact text including CR LF, so a line with other spacing or without its line
    // feed does not match.
    const std::string wanted = FormatSystemLine(mCallerProcessId, kind, lineIndex);
    trace(__LINE__, "System to Remove = [ \"%s\" ]\n", wanted.c_str());
    trace(__LINE__, "Shared memory = [ \"%s\" ]\n", devices.c_str());
    std::string kept;
    bool found = false;
    uint32_t removed = 0;
    for (const std::string_view line : CutAfterLineFeeds(devices)) {
        // Only the first equal line goes; a duplicate stays for the next call.
        if (!found && line == wanted) {
            found = true;
            ++removed;
            continue;
        }
        const std::optional<int32_t> processId = ReadProcessId(line);
        if (processId && IsOfEndedProcess(*processId)) {
            ++removed;
            continue;
        }
        kept += line;
    }
    // Nothing is stored when the line was not found, so the lines of ended processes skipped above
    // stay in the block as well.
    if (!found) {
        return -1;
    }
    mBlock.SetText(kept);
    mBlock.SetLineCount(CountLess(mBlock.GetLineCount(), removed));
    return 0;
}

// Drops the caller's lines of every kind along with those of ended processes, and writes the rest
// back with uniform CR LF endings. The answer is success whether or not anything was removed.
uint32_t TSystemsInUse::RemoveMySystems() {
    const TTrace trace("RemoveMySystemsFromSharedMemory");
    const uint32_t result = kResultSuccess;
    const uint32_t lineCount = mBlock.GetLineCount();
    if (lineCount != 0) {
        const std::string devices = mBlock.GetText();
        trace(__LINE__, "szDevices = [\"%s\"]\n", devices.c_str());
        std::string kept;
        uint32_t removed = 0;
        for (const std::string_view piece : CutIntoPieces(devices)) {
            const std::optional<int32_t> processId = ReadProcessId(piece);
            // Rewritten with CR LF, a text of bare separators can grow: a line that no longer
            // fits is dropped rather than written past the block.
            const bool fits = kept.size() + piece.size() + 2 <= kSystemsInUseMaxTextLength;
            if ((processId && (IsCaller(*processId) || IsOfEndedProcess(*processId))) || !fits) {
                ++removed;
                continue;
            }
            kept += piece;
            kept += "\r\n";
        }
        mBlock.SetText(kept);
        mBlock.SetLineCount(CountLess(lineCount, removed));
    }
    trace(__LINE__, "Result: ui ret[ %u ]\n", result);
    return result;
}

namespace {

// This process's view of the registry, holding the block's lock for its lifetime.
class TLockedRegistry {
public:
    // Waits without limit for the lock. The system index is also resolved while it is held, so the
    // resolver must not call back into the functions below that take it.
    TLockedRegistry()
        : mLock(GetSystemsInUseLock(), OrvelUtility::kInfiniteWait),
          mRegistry(GetSystemsInUseBlock(), GetCurrentProcessIdentifier(), ResolveSystemLineIndex,
                    IsProcessRunning) {}

    // Lets a temporary be used as TLockedRegistry()->Call(): it lives to the end of the full
    // expression, so the lock covers the whole call.
    TSystemsInUse* operator->() { return &mRegistry; }

private:
    // Declared before the registry, so it is taken first and released last.
    const OrvelUtility::TScopedSemaphoreWait mLock;
    TSystemsInUse mRegistry;
};

// The line this process entered for each system index it claimed, so that the line it removes
// is the one it entered, whatever index the system's device resolves to by then (a USB camera's
// port number changes with its firmware download on some back ends). Read and written under the
// registry's lock only.
struct TEnteredLine {
    char kind = 0;
    int32_t lineIndex = -1;
};

std::array<std::optional<TEnteredLine>, kLastSystemIndex + 1>& EnteredLines() {
    static std::array<std::optional<TEnteredLine>, kLastSystemIndex + 1> lines;
    return lines;
}

// Null for an index outside 0 to 7, which has no element in the table; callers must test for it.
std::optional<TEnteredLine>* EnteredLineOf(int32_t system) {
    if (system < kFirstSystemIndex || system > kLastSystemIndex) {
        return nullptr;
    }
    return &EnteredLines()[static_cast<std::size_t>(system)];
}

// Remembers the line the caller holds for `system` after a claim that answered `result`.
void RememberClaim(char kind, int32_t system, uint32_t result) {
    std::optional<TEnteredLine>* const entered = EnteredLineOf(system);
    // Resolved again after the claim, under the same lock. A claim that failed or an index that
    // leads to nothing leaves the earlier entry in place.
    const int32_t lineIndex = ResolveSystemLineIndex(kind, system);
    if (entered != nullptr && result == kResultSuccess && lineIndex >= 0) {
        *entered = TEnteredLine{kind, lineIndex};
    }
}

}  // namespace

uint32_t IsSystemAvailable(char kind, int32_t system, bool* callerIsOwner) {
    return TLockedRegistry()->IsSystemAvailable(kind, system, callerIsOwner);
}

std::vector<int32_t> LinesOfOtherProcesses(char kind) {
    return TLockedRegistry()->LinesOfOtherProcesses(kind);
}

uint32_t ClaimSystemInSharedMemory(char kind, int32_t system, bool* callerIsOwner) {
    // Held to the end of the function, so that the remembered line, the claim and the new entry
    // are handled as one step.
    TLockedRegistry registry;
    // A system whose line this process entered keeps that line, whatever index its device
    // resolves to since (a USB camera's port number after its firmware download).
    std::optional<TEnteredLine>* const entered = EnteredLineOf(system);
    // The remembered line counts only while the block still holds it. A camera claimed on port 3
    // and now on port 5 is thus answered as owned, with no second line for port 5.
    if (entered != nullptr && *entered && (*entered)->kind == kind &&
        registry->HoldsLine(kind, (*entered)->lineIndex)) {
        if (callerIsOwner != nullptr) {
            *callerIsOwner = true;
        }
        return kResultSuccess;
    }
    const uint32_t result = registry->ClaimSystem(kind, system, callerIsOwner);
    RememberClaim(kind, system, result);
    return result;
}

int32_t AddSystemToSharedMemory(char kind, int32_t system) {
    // Does not enter the line in EnteredLines, so it is later found by resolving the index again.
    return TLockedRegistry()->AddSystem(kind, system);
}

int32_t RemoveSystemFromSharedMemory(char kind, int32_t system) {
    TLockedRegistry registry;
    std::optional<TEnteredLine>* const entered = EnteredLineOf(system);
    if (entered != nullptr && *entered && (*entered)->kind == kind) {
        // Copied before the reset, which destroys the remembered value.
        const TEnteredLine line = **entered;
        entered->reset();
        // Removes the line as it was entered: one claimed for port 3 goes even if the system now
        // resolves to port 5. When it is no longer in the block, the removal by present index
        // below is tried.
        if (registry->RemoveLine(line.kind, line.lineIndex) == 0) {
            return 0;
        }
    }
    return registry->RemoveSystem(kind, system);
}

uint32_t RemoveMySystemsFromSharedMemory() {
    TLockedRegistry registry;
    // All of this process's lines are about to go, so no remembered line may outlive them.
    EnteredLines().fill(std::nullopt);
    return registry->RemoveMySystems();
}
