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

With --locks it checks instead that no entry point's body takes the global SDK lock itself: the
frame's lock (TApiCall::LockSDK) is let go only after the body has returned, so every local of the
body, a rollback or a scope guard, ends under it; a lock the body took of its own would end before
the locals declared ahead of it, which would then put state back while another thread builds on
it. The bodies that do take it are named below with the reason nothing outlives their lock.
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
        for name in sorted(names & bodies.keys()):
            taken = LOCK_TAKEN.search(body_of(bodies[name]))
            if taken and name not in OWN_LOCK_ENTRY_POINTS:
                faults.append(f"{name}: takes or lets go of the global SDK lock itself ({taken.group(0)}), "
                              "not through its frame's LockSDK")
            elif not taken and name in OWN_LOCK_ENTRY_POINTS:
                faults.append(f"{name}: listed as taking the lock itself, but does not")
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
