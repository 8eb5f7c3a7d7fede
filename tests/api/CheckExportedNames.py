#!/usr/bin/env python3
"""Checks that a shared library exports exactly what its public C headers declare.

Usage: CheckExportedNames.py <nm> <library> <header>...

Every function and extern object the headers declare must be among the library's defined dynamic
names (nm -D --defined-only), the library may define no other name, and no name may be a C++
(mangled) one. Prints what is missing, extra or mangled and exits 1 when there is any.
"""

import re
import subprocess
import sys

COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
PREPROCESSOR = re.compile(r"^\s*#.*$", re.M)
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# The address sanitizer's one-definition-rule markers of exported objects ("__odr_asan.name"):
# instrumentation, not names of ours.
SANITIZER_MARKER = re.compile(r"^__odr_asan\.")


def declared_names(header_text):
    """The functions and extern objects declared at file level in a C header."""
    text = PREPROCESSOR.sub("", COMMENT.sub(" ", header_text))
    names = set()
    depth = 0
    statement = ""
    for char in text:
        if char == "{":
            depth += 1
            # `extern "C" {` opens no scope of declarations of its own
            if re.search(r'extern\s*"C"\s*$', statement):
                depth -= 1
            statement = ""
        elif char == "}":
            depth = max(depth - 1, 0)
            statement = ""
        elif char == ";":
            if depth == 0:
                name = declared_name(statement)
                if name:
                    names.add(name)
            statement = ""
        else:
            statement += char
    return names


def declared_name(statement):
    statement = statement.strip()
    if not statement or statement.startswith("typedef") or statement.startswith("}"):
        return None
    if "(" in statement:
        before = IDENTIFIER.findall(statement.split("(", 1)[0])
        return before[-1] if before else None
    if re.match(r'(\w+\s+)*extern\b(?!\s*")', statement):
        return IDENTIFIER.findall(statement)[-1]
    return None


def exported_names(nm, library):
    output = subprocess.run([nm, "-D", "--defined-only", library], check=True,
                            capture_output=True, text=True).stdout
    names = set()
    for line in output.splitlines():
        fields = line.split()
        if len(fields) >= 3 and not SANITIZER_MARKER.match(fields[2]):
            names.add(fields[2])
    return names


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    nm, library, headers = sys.argv[1], sys.argv[2], sys.argv[3:]
    declared = set()
    for header in headers:
        with open(header, encoding="utf-8") as stream:
            declared |= declared_names(stream.read())
    exported = exported_names(nm, library)

    mangled = sorted(name for name in exported if name.startswith("_Z"))
    missing = sorted(declared - exported)
    extra = sorted(exported - declared - set(mangled))
    for name in missing:
        print(f"declared but not exported: {name}")
    for name in extra:
        print(f"exported but not declared: {name}")
    for name in mangled:
        print(f"C++ name exported: {name}")
    print(f"{len(exported)} names exported, {len(declared)} declared")
    return 1 if missing or extra or mangled else 0


if __name__ == "__main__":
    sys.exit(main())
