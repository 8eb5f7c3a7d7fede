#!/usr/bin/env python3
"""Checks the result codes the public header lists for each function against the suite.

Usage: CheckHeaderResultCodes.py <header> <constants header>... -- <source or folder>...

Every comment of orvelsdk.h that stands above declarations ends with "Codes:" and the codes the
functions it covers answer ("20066 to 20069" a range; "device codes" the header's list of the
device's failure codes); a comment without it covers nothing. The codes any function may answer
are listed once, at the header's top, after "Codes of every function:".

The suite shows what each function answers: every test and user program that compares a call's
answer with a code (EXPECT_EQ or ASSERT_EQ of the call and the code, either way round, and the
user programs' Expect("Name", Name(...), code)). Each such answer must be among the codes the
header lists for that function. Codes are read from numbers, from the header's enumerators and
from constants that the constants headers, or the source itself, define as a number; a
comparison with anything else is not read.
Prints every function the header lists no codes for and every answer a test expects that the
header does not list, and exits 1 when there is any.
"""

import pathlib
import re
import sys

from CheckExportedNames import declared_names

CODE = re.compile(r"\b(\d{3,5})\b(?:\s+to\s+(\d{3,5})\b)?")
CONSTANT = re.compile(r"\b(k\w+|ORVEL_\w+)\s*=\s*([\w:]+)u?\b")
COMPARISON = re.compile(r"\b(?:EXPECT|ASSERT)_EQ\s*\(")
EXPECT_CALL = re.compile(r'\bExpect\s*\(\s*"(\w+)"\s*,')
CALL = re.compile(r"^\s*(?:::)?(\w+)\s*\(")
COMMENT = re.compile(r"/\*.*?\*/", re.S)


def codes_in(text):
    codes = set()
    for first, last in CODE.findall(text):
        first = int(first)
        codes |= set(range(first, int(last) + 1)) if last else {first}
    return codes


def header_lists(header_text, names):
    """(codes every function answers, function -> codes of its line)."""
    every = re.search(r"Codes of every function:(.*?)\*/", header_text, re.S)
    device = re.search(r"The device codes:(.*?)Codes of every function:", header_text, re.S)
    common = codes_in(every.group(1)) if every else set()
    device_codes = codes_in(device.group(1)) if device else set()
    lists = {}
    pending = None
    for piece in re.split(r"(/\*.*?\*/)", header_text, flags=re.S):
        if piece.startswith("/*"):
            # Each comment states the codes of the declarations after it, or none.
            line = re.search(r"\bCodes:(.*)\*/", piece, re.S)
            pending = None
            if line and "Codes of every function:" not in piece:
                pending = codes_in(line.group(1))
                if "device codes" in line.group(1):
                    pending |= device_codes
            continue
        for statement in piece.split(";"):
            declared = re.search(r"\b(\w+)\s*\([^()]*\)\s*$", statement)
            if declared and declared.group(1) in names and pending is not None:
                lists[declared.group(1)] = pending
            elif re.search(r"\b(typedef|enum|struct)\b", statement):
                pending = None
    return common, lists


def constants_of(texts, known=None):
    """Name -> number of the constants `texts` define, through others of theirs or of `known`."""
    known = known or {}
    values = {}
    for text in texts:
        for name, value in CONSTANT.findall(COMMENT.sub(" ", text)):
            values[name] = value.rstrip("u")
    resolved = dict(known)
    for name in values:
        value, seen = values[name], set()
        while not value.isdigit() and value in values and value not in seen:
            seen.add(value)
            value = values[value].rstrip("u")
        if value.isdigit():
            resolved[name] = int(value)
        elif value in known:
            resolved[name] = known[value]
    return resolved


def call_arguments(text, start):
    """The top-level, comma-separated arguments of the call whose '(' is at `start`."""
    depth = 0
    parts = []
    current = start + 1
    for index in range(start, len(text)):
        char = text[index]
        if char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
            if depth == 0:
                parts.append(text[current:index])
                return parts
        elif char == "," and depth == 1:
            parts.append(text[current:index])
            current = index + 1
    return parts


def code_value(text, constants):
    text = text.strip()
    number = re.fullmatch(r"(\d{3,5})u?", text)
    if number:
        return int(number.group(1))
    return constants.get(text)


def expected_answers(text, names, constants):
    """(function, code, line) of every comparison of a call's answer with a code in `text`."""
    found = []
    for match in COMPARISON.finditer(text):
        parts = call_arguments(text, match.end() - 1)
        if len(parts) < 2:
            continue
        for call, code in ((parts[0], parts[1]), (parts[1], parts[0])):
            called = CALL.match(call)
            value = code_value(code, constants)
            if called and called.group(1) in names and value is not None:
                line = text.count("\n", 0, match.start()) + 1
                found.append((called.group(1), value, line))
    for match in EXPECT_CALL.finditer(text):
        parts = call_arguments(text, text.index("(", match.start()))
        called = CALL.match(parts[1]) if len(parts) == 3 else None
        value = code_value(parts[2], constants) if len(parts) == 3 else None
        if called and called.group(1) == match.group(1) and match.group(1) in names and value:
            line = text.count("\n", 0, match.start()) + 1
            found.append((match.group(1), value, line))
    return found


def main(arguments):
    if "--" not in arguments or arguments.index("--") < 1:
        print(__doc__)
        return 2
    split = arguments.index("--")
    header = pathlib.Path(arguments[0])
    header_text = header.read_text()
    names = {name for name in declared_names(header_text)
             if re.search(r"\b" + re.escape(name) + r"\s*\(", header_text)}
    common, lists = header_lists(header_text, names)
    shared = constants_of([header_text] + [pathlib.Path(path).read_text()
                                           for path in arguments[1:split]])
    faults = [f"{name}: no line of codes in {header.name}" for name in sorted(names - set(lists))]
    sources = []
    for place in map(pathlib.Path, arguments[split + 1:]):
        sources += sorted(p for p in place.rglob("*") if p.suffix in (".c", ".cpp", ".h")) \
            if place.is_dir() else [place]
    for source in sources:
        text = source.read_text(errors="replace")
        if not COMPARISON.search(text) and not EXPECT_CALL.search(text):
            continue
        constants = constants_of([text], shared)
        for name, code, line in expected_answers(text, names, constants):
            if name in lists and code not in lists[name] | common:
                faults.append(f"{source}:{line}: {name} answers {code}, which {header.name} "
                              "does not list for it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
