#!/usr/bin/env python3
"""Checks that every library's copy of the list of objects held until the process ends is built
alike: the SDK and each simulated library compile sdk/util/UntilProcessEnd.cpp into themselves, and
in a sanitizers' build every copy must abort on a use after its library's teardown
(ORVEL_CHECKED_TEARDOWN), in any other build none.

Usage: CheckedTeardownCopies.py <compile_commands.json> checked|unchecked
Prints each compile that breaks the rule and exits 1 when there is any.
"""

import json
import pathlib
import shlex
import sys

SOURCE = pathlib.PurePosixPath("sdk/util/UntilProcessEnd.cpp")
DEFINITION = "-DORVEL_CHECKED_TEARDOWN"


def arguments_of(entry):
    if "arguments" in entry:
        return entry["arguments"]
    return shlex.split(entry["command"])


def object_of(entry):
    """The object file a compile writes, which names the library it belongs to."""
    words = arguments_of(entry)
    if "-o" in words[:-1]:
        return words[words.index("-o") + 1]
    return entry.get("output", entry["directory"])


def main(arguments):
    if len(arguments) != 2 or arguments[1] not in ("checked", "unchecked"):
        print(__doc__)
        return 2
    commands = json.loads(pathlib.Path(arguments[0]).read_text())
    expected = arguments[1] == "checked"
    copies = [entry for entry in commands
              if pathlib.PurePosixPath(entry["file"]).as_posix().endswith(SOURCE.as_posix())]
    # The SDK's own copy and the simulated libraries' copies.
    if len(copies) < 2:
        print(f"only {len(copies)} compile(s) of {SOURCE} found")
        return 1
    faults = [object_of(entry) for entry in copies
              if (DEFINITION in arguments_of(entry)) != expected]
    for fault in faults:
        print(f"{fault}: compiled {'without' if expected else 'with'} {DEFINITION}")
    print(f"{len(copies)} copies, {len(faults)} built otherwise")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
