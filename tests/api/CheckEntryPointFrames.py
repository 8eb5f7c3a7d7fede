#!/usr/bin/env python3
"""Checks that every C entry point of the SDK runs in the API call frame.

Usage: CheckEntryPointFrames.py [--locks] <folder of the API sources> <header>...

Every entry point the headers declare (the public header's functions and the internal "ovsys_"
ones) must be defined in a .cpp file of the folder, and its body must begin with one of the frames
of api/ApiCall.h (TApiCall::Guarded, GuardedOwner, GuardedFor, GuardedOnRestoredHead, GuardedAs or
Unlogged), which pin the camera's slot for the call and answer 20075 without running the body
while the slot is shut out. A body that reached the slot's tables without a frame would see them
unguarded while another thread shuts the camera down, and nothing at run time would say so.
The entry points that work on the process rather than on a camera are named below with the reason.
Prints every entry point that breaks the rule and exits 1 when there is any.

With --locks it checks instead what the global SDK lock guarantees, and only that:
- An entry point whose body takes the lock, through its frame's TApiCall::LockSDK (or a guard that
  calls it), holds it from there until the body has returned: every local of the body, a rollback
  or a scope guard, ends under it. No entry point's body takes the lock itself, as a lock of its
  own would end before the locals declared ahead of it, which would then put state back while
  another thread builds on it; the bodies that do are named below with the reason.
- A body that never calls LockSDK (ShutDown, Initialize, the head data's commit) runs without the
  lock, and so do its locals' destructors, but for the blocks of the helpers it calls that take
  the lock for themselves. Every function of the SDK's sources (the folder's parent, all floors)
  that takes the lock in a block of its own is named below with why nothing of its caller
  that runs after the block needs it: such a block lets the lock go before its caller's frame
  ends, unless the caller holds it already. A function that takes it and is not named, or a
  name that no longer takes it, fails the check, so a new helper that lets the lock go early is
  seen, whichever entry point calls it.
The check reads text: it sees the lock taken where its source (GetGlobalSDKLock or
InstalledGlobalSDKLock) is handed to a lock object, an emplace or Enter, not a lock reached
through a pointer kept elsewhere; and where a function other than an entry point opens a call
frame and calls LockSDK in it: that frame is nested in the frame of the entry point that called
the function, and lets the lock go when it ends, before the entry point's frame does.
"""

import pathlib
import re
import sys

from CheckExportedNames import declared_names

FRAME = re.compile(
    r"\s*(return\s+)?TApiCall::(Guarded|GuardedOwner|GuardedFor|GuardedOnRestoredHead|GuardedAs"
    r"|Unlogged)\b")

# Entry points that run in no call frame, and why.
UNFRAMED_ENTRY_POINTS = {
    # The process frame itself; its teardown owns each slot in turn (ProcessFrame.cpp).
    "OpenSDKProcess",
    "CloseSDKProcess",
    # Process-wide: the shared registry of systems in use and the log's severity.
    "ovsys_ResetSharedMemory",
    "ovsys_SetLogSeverity",
    # Called by a slot's own device thread between the kinetics of its series, with the slot's
    # number, under the slot's critical section; the device ends before its slot's objects go.
    "ovsys_IsFrameDDGUpdateNeeded",
    "ovsys_SendFrameDDGCommands",
}


# Entry points whose body takes the global SDK lock for a block of its own, and why nothing of the
# body runs after that block under the state it guarded.
OWN_LOCK_ENTRY_POINTS = {
    # No call object in the unlogged frame: the EEPROM write alone runs under the lock, in a block
    # that declares nothing else, and the reload after it takes the lock for itself.
    "ovsys_CommitHeadData",
}

LOCK_TAKEN = re.compile(r"\b(GetGlobalSDKLock|InstalledGlobalSDKLock)\s*\(|\bUnlockSDK\b")

# Functions of the SDK's sources (path under the sources' root, then the function's name) that take
# the global SDK lock in a block of their own, and why nothing their callers do after the block
# needs it.
OWN_LOCK_HELPERS = {
    # The frame's own lock, let go in EndFrame once the body has returned.
    "api/ApiCall.cpp:LockSDK",
    # Entry point listed above.
    "api/ApiHeadData.cpp:ovsys_CommitHeadData",
    # Re-enters the lock its caller's frame holds already (SetFrameTransferMode's
    # RequireNotAcquiring): the block changes nothing of when it is let go.
    "api/ApiFrameTransferMode.cpp:SwitchFrameTransfer",
    # Initialize owns its slot (no other call of the camera runs); the block holds the lock to the
    # end of the set-up of the controller card, the head's description and versions, which
    # another camera's calls must not interleave with, and declares nothing that outlives it.
    "api/ApiInitialize.cpp:SetUpUnderGlobalLock",
    # Initialize owns its slot; a start-up that reached another camera drops the head controller
    # and the slot state as one unit, as ShutDown does, to the function's end.
    "api/ApiInitializeDevice.cpp:DiscardStartUp",
    # ShutDown owns its slot; each block changes the slot's tables as one unit for the calls of
    # other cameras and the temperature monitor's pass, and declares nothing that outlives it.
    "api/ApiShutDown.cpp:ClearTargetReached",
    "api/ApiShutDown.cpp:DestroyHeadUnderLock",
    # The stop flag is set under the lock, so the monitor is between passes or ends its pass
    # before it reads the flag; the join after the block must not hold the lock the pass takes.
    "api/CameraSlots.cpp:StopTemperatureMonitor",
    # From the second look at the cooler's state to the function's end: the index and the
    # record's reference declared before it put nothing back.
    "api/CameraSlots.cpp:CoolerOFFInSlot",
    # To the function's end; the request declared before it holds plain values and spans.
    "api/HeadExposureWriter.cpp:WriteExposureTimesToHead",
    # To the function's end; only the slot's pointers are read before it.
    "api/HeadDescriptionReload.cpp:ReloadHeadDescription",
    # The temperature monitor's pass, on its own thread: to the pass's end, the pass guard
    # declared after the lock ending under it.
    "api/TemperatureMonitor.cpp:MonitorTemperaturePass",
    # SetFanMode's two steps around the fan's settle, each in a frame of its own: the settle must
    # not hold the lock, and each step declares nothing that outlives its frame; the second
    # checks again whether settings may change before it writes.
    "api/ApiCoolerOffAndFan.cpp:UnderTheGlobalLock",
    # The head's reloads and its set-up for an acquisition, from the head-data reload and the
    # link restore (which run without the frame's lock): to the function's end.
    "head/MicroSetupState.cpp:ReloadHeadData",
    "head/MicroSetupState.cpp:RestoreHeadAfterLinkReturn",
    "head/MicroSetupSequence.cpp:SetupAcquisition",
    # A lock object whose owner keeps it for the delay generator's whole exchange, the global
    # lock before the camera's, the order every API call keeps.
    "ddg/DDGLiteControlInterface.cpp:TLocks",
}

# The lock's source handed to a lock object, an emplace or a constructor's member (an argument),
# or entered directly. A source read for a question (IsOwnedByThisThread) takes nothing.
LOCK_SOURCE = r"(?:GetGlobalSDKLock|InstalledGlobalSDKLock)\s*\(\s*\)"
TAKES_LOCK = re.compile(r"\(\s*&?\s*" + LOCK_SOURCE + r"\s*\)|" + LOCK_SOURCE +
                        r"\s*(?:\.|->)\s*(?:Enter|Lock|lock)\s*\(")
# A call frame opened anywhere, up to the parenthesis of its arguments, and the frame's own lock
# taken in them.
FRAME_NAMES = {"Guarded", "GuardedOwner", "GuardedFor", "GuardedOnRestoredHead", "GuardedAs",
               "Unlogged"}
NESTED_FRAME = re.compile(r"\bTApiCall::(?:" + "|".join(sorted(FRAME_NAMES)) + r")\s*\(")
LOCKS_THROUGH_FRAME = re.compile(r"\bLockSDK\s*\(")
# A function's (or constructor's) definition: its name, parameters, qualifiers and a member
# initialiser list, up to the opening brace of its body.
DEFINITION = re.compile(
    r"\b([A-Za-z_]\w*)\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?"
    r"(?::[^;{}]*)?\{")
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype"}


def without_literals(text):
    """The text with comments, string and character literals blanked, so braces count as code."""
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  lambda match: " " * len(match.group(0)), text, flags=re.S)


def body_of(text_after_brace):
    """The function body up to its closing brace."""
    depth = 1
    cleaned = without_literals(text_after_brace)
    for position, character in enumerate(cleaned):
        if character == "{":
            depth += 1
        elif character == "}":
            depth -= 1
            if depth == 0:
                return cleaned[:position]
    return cleaned


def definition_bodies(sources):
    """Function name -> the text after the opening brace of its definition."""
    bodies = {}
    definition = re.compile(r"^[A-Za-z_][\w \t\*&]*?\b([A-Za-z_]\w*)\s*\([^;{}]*\)\s*\{", re.M)
    for text in sources:
        for match in definition.finditer(text):
            bodies.setdefault(match.group(1), text[match.end():])
    return bodies


def enclosing_functions(text):
    """(start, end, name) of each function definition of `text` (comments and literals blanked),
    from its name to the end of its body."""
    closing = {}
    opened = []
    for position, character in enumerate(text):
        if character == "{":
            opened.append(position)
        elif character == "}" and opened:
            closing[opened.pop()] = position
    return [(match.start(), closing[match.end() - 1], match.group(1))
            for match in DEFINITION.finditer(text)
            if match.group(1) not in NOT_FUNCTIONS and match.end() - 1 in closing]


def closing_parenthesis(text, opening):
    """The position of the parenthesis that closes the one at `opening`, or the text's end."""
    depth = 0
    for position in range(opening, len(text)):
        if text[position] == "(":
            depth += 1
        elif text[position] == ")":
            depth -= 1
            if depth == 0:
                return position
    return len(text)


def is_entry_point(name, entry_points):
    """An entry point the headers declare, or an internal one by its prefix."""
    return name in entry_points or name.startswith("ovsys_")


def nested_frames_that_lock(text, spans, entry_points):
    """The start of each call frame of `text` that calls LockSDK and is not the frame that
    begins an entry point's body: any other frame runs inside the frame of the entry point that
    called its function, and lets the lock go when it ends."""
    starts = []
    for opened in NESTED_FRAME.finditer(text):
        # A frame's arguments up to its lambda's body read as a definition of the frame itself.
        holders = [span for span in spans
                   if span[0] <= opened.start() <= span[1] and span[2] not in FRAME_NAMES]
        if holders:
            innermost = max(holders)
            body = text.index("{", innermost[0]) + 1
            if (is_entry_point(innermost[2], entry_points) and
                    re.fullmatch(r"\s*(?:return\s+)?", text[body:opened.start()])):
                continue  # the entry point's own frame, which ends with its body
        arguments = text[opened.end() - 1:closing_parenthesis(text, opened.end() - 1)]
        if LOCKS_THROUGH_FRAME.search(arguments):
            starts.append(opened.start())
    return starts


def own_lock_takers(root, entry_points):
    """'path:function' of every function under `root` that takes the global SDK lock itself."""
    takers = set()
    for path in sorted(root.rglob("*.[ch]pp")) + sorted(root.rglob("*.h")):
        text = without_literals(path.read_text())
        taking = [taken.start() for taken in TAKES_LOCK.finditer(text)]
        spans = enclosing_functions(text) if taking or NESTED_FRAME.search(text) else []
        taking += nested_frames_that_lock(text, spans, entry_points)
        for start in taking:
            holders = [span for span in spans if span[0] <= start <= span[1]]
            # The innermost named function: a lambda's body is part of the function it is in.
            name = max(holders)[2] if holders else "<file scope>"
            takers.add(f"{path.relative_to(root).as_posix()}:{name}")
    return takers


def lock_faults(folder, names, bodies):
    faults = []
    for name in sorted(names & bodies.keys()):
        taken = LOCK_TAKEN.search(body_of(bodies[name]))
        if taken and name not in OWN_LOCK_ENTRY_POINTS:
            faults.append(f"{name}: takes or lets go of the global SDK lock itself ({taken.group(0)}), "
                          "not through its frame's LockSDK")
        elif not taken and name in OWN_LOCK_ENTRY_POINTS:
            faults.append(f"{name}: listed as taking the lock itself, but does not")
    takers = own_lock_takers(folder.parent, names)
    for taker in sorted(takers - OWN_LOCK_HELPERS):
        faults.append(f"{taker}: takes the global SDK lock in a block of its own, which lets it go "
                      "before its caller's frame ends; hold it through the frame (LockSDK) or list "
                      "the function with the reason nothing after the block needs it")
    for listed in sorted(OWN_LOCK_HELPERS - takers):
        faults.append(f"{listed}: listed as taking the global SDK lock itself, but does not")
    return faults


def main(arguments):
    locks = arguments[:1] == ["--locks"]
    if locks:
        arguments = arguments[1:]
    if len(arguments) < 2:
        print(__doc__)
        return 2
    folder = pathlib.Path(arguments[0])
    names = set()
    for header in arguments[1:]:
        declared = declared_names(pathlib.Path(header).read_text())
        public = pathlib.Path(header).name == "orvelsdk.h"
        names |= {name for name in declared if public or name.startswith("ovsys_")}
    bodies = definition_bodies(path.read_text() for path in sorted(folder.glob("*.cpp")))
    faults = []
    if locks:
        faults = lock_faults(folder, names, bodies)
        for fault in faults:
            print(fault)
        return 1 if faults else 0
    for name in sorted(names - UNFRAMED_ENTRY_POINTS):
        if name not in bodies:
            # Types and objects the headers declare have no function body.
            if re.search(r"\b" + re.escape(name) + r"\s*\(", "".join(
                    pathlib.Path(h).read_text() for h in arguments[1:])):
                faults.append(f"{name}: no definition under {folder}")
            continue
        if not FRAME.match(bodies[name]):
            first = bodies[name].strip().splitlines()[0] if bodies[name].strip() else ""
            faults.append(f"{name}: begins with '{first}', not with a call frame")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
