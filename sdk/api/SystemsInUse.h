// The registry of systems in use: which camera systems the processes of the SDK have taken,
// kept as text lines in the shared block that the process frame opens. Lines of processes that
// no longer run count as absent, so a crashed program never keeps a camera from the others.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "util/SystemsInUseBlock.h"

// The line index that names the device of system index `system` of kind `kind`: for a slot
// bound to a camera of that kind, its port number or card index (SlotCameras.h); otherwise "U"
// the USB camera's port number, "T" the trigger board's port number, any other kind the PCI card
// index (the system index minus the number of USB systems). Negative when it cannot be resolved.
int32_t ResolveSystemLineIndex(char kind, int32_t system);

// The four registry operations on one block, for one calling process.
class TSystemsInUse {
public:
    using TLineIndexResolver = std::function<int32_t(char kind, int32_t system)>;
    using TProcessCheck = std::function<bool(int32_t processId)>;

    // Works on `block` (kSystemsInUseBlockSize bytes, or null: every operation then fails as
    // documented below) for the process `callerProcessId`.
    TSystemsInUse(uint8_t* block, uint32_t callerProcessId, TLineIndexResolver resolveLineIndex,
                  TProcessCheck isProcessRunning);

    // 20002 when the system is free or already entered by the caller (`callerIsOwner`, when
    // given, tells which), 20992 when another running process has entered it, 20089 when its
    // line index cannot be resolved. A system index outside 0..7 is 20002 without reading the
    // block. 20049 when there is no block.
    uint32_t IsSystemAvailable(char kind, int32_t system, bool* callerIsOwner) const;

    // Whether the caller has entered a line of `kind` with `lineIndex` (no block: false).
    bool HoldsLine(char kind, int32_t lineIndex) const;

    // The line indices of `kind` that other running processes have entered (no block: none).
    std::vector<int32_t> LinesOfOtherProcesses(char kind) const;

    // IsSystemAvailable, and when the system is free, AddSystem: the result of the check.
    uint32_t ClaimSystem(char kind, int32_t system, bool* callerIsOwner);

    // Enters the system for the caller: 0, or -1 when its line index cannot be resolved, the kind
    // is NUL, CR or LF, there is no block, or the line does not fit the text (after dropping the
    // lines of ended processes). Nothing is written on failure.
    int32_t AddSystem(char kind, int32_t system);

    // AddSystem for a line index given rather than resolved.
    int32_t AddLine(char kind, int32_t lineIndex);

    // Removes the caller's first line for the system (and the lines of ended processes): 0, or -1
    // when the caller has no such line or there is no block (nothing changed).
    int32_t RemoveSystem(char kind, int32_t system);
    // RemoveSystem for a line index given rather than resolved.
    int32_t RemoveLine(char kind, int32_t lineIndex);

    // Removes every line of the caller (and the lines of ended processes). Always 20002.
    uint32_t RemoveMySystems();

private:
    // IsSystemAvailable without its Params and Result records; sets `callerIsOwner` only to true.
    uint32_t FindHolder(char kind, int32_t system, bool& callerIsOwner) const;
    bool IsCaller(int32_t processId) const;
    // A line of a process other than the caller that no longer runs.
    bool IsOfEndedProcess(int32_t processId) const;

    TSystemsInUseBlock mBlock;
    uint32_t mCallerProcessId;
    TLineIndexResolver mResolveLineIndex;
    TProcessCheck mIsProcessRunning;
};

// The operations on the process frame's block for this process, with ResolveSystemLineIndex and
// the machine's processes, each under the block's own lock (one step across processes). Camera
// start-up and shutdown also hold the initialisation semaphore around theirs. The process
// remembers the line a claim of a system index entered (or found its own): while that line stands,
// a claim of the system finds it the caller's, and the removal of the system removes that line,
// whatever index the system resolves to by then (a USB camera comes back under another port number
// after its firmware download on some back ends). So a camera has one line, the same from its
// claim to its ShutDown.
uint32_t IsSystemAvailable(char kind, int32_t system, bool* callerIsOwner);
std::vector<int32_t> LinesOfOtherProcesses(char kind);
uint32_t ClaimSystemInSharedMemory(char kind, int32_t system, bool* callerIsOwner);
int32_t AddSystemToSharedMemory(char kind, int32_t system);
int32_t RemoveSystemFromSharedMemory(char kind, int32_t system);
uint32_t RemoveMySystemsFromSharedMemory();
