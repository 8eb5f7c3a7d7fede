#!/usr/bin/env python3
"""Splits a test program's sources into batches that compile as one unit each (unity builds).

Test sources keep their helpers in anonymous namespaces under short names (kSuccess, Bytes, Rig),
and two sources of one folder may give one name two meanings. Compiled in one unit they would
clash, so a source joins the first batch that has room and none of the names it defines at file
level (a type alias may stand again with the same meaning); otherwise it opens a new batch. The names are read by pattern from the lines that start at
the first column (the house format puts file-level declarations there), which finds constants,
functions, classes, aliases, using-declarations and enumerations; a name it misses shows as a compile error naming
both sources.

Usage: UnityBatches.py <batch size> <source> ...
Prints one line per source, "<batch number> <source>", in the order given.
"""
import re
import sys

DECLARATIONS = [
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\s+[\w:<>,\s*&]+?\s+(\w+)\s*[={\[(]"),
    re.compile(r"^(?:struct|class|union)\s+(\w+)\b(?!;)"),
    re.compile(r"^enum\s+(?:class\s+|struct\s+)?(\w+)"),
    re.compile(r"^using\s+[\w:]+::(\w+)\s*;"),
    re.compile(r"^(?:static\s+|inline\s+)?(?!return\b|else\b|namespace\b|using\b|struct\b|class\b"
               r"|enum\b|TEST|INSTANTIATE|TYPED|REGISTER)[\w:<>,*&\s]+?[\s*&](\w+)\s*\([^;]*$"),
]
ALIAS = re.compile(r"^using\s+(\w+)\s*=\s*(.*?);")
NOT_NAMES = {"main", "operator"}


def file_level_names(path):
    """The names a source defines at file level, each with the type an alias names (None for
    every other kind of name: defined twice, it clashes whatever it says)."""
    names = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            if not line or line[0] in " \t#/}\n":
                continue
            alias = ALIAS.match(line)
            if alias:
                names[alias.group(1)] = " ".join(alias.group(2).split())
                continue
            for declaration in DECLARATIONS:
                match = declaration.match(line)
                if match:
                    if match.group(1) not in NOT_NAMES:
                        names[match.group(1)] = None
                    break
    return names


def clashes(batch_names, names):
    return any(name in batch_names and (meaning is None or batch_names[name] != meaning)
               for name, meaning in names.items())


def batches(size, sources):
    open_batches = []  # [number, names with their meanings, count]
    assignment = []
    for source in sources:
        names = file_level_names(source)
        for batch in open_batches:
            if batch[2] < size and not clashes(batch[1], names):
                break
        else:
            batch = [len(open_batches), {}, 0]
            open_batches.append(batch)
        batch[1].update(names)
        batch[2] += 1
        assignment.append((batch[0], source))
    return assignment


def main():
    if len(sys.argv) < 2 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 1:
        sys.exit("usage: UnityBatches.py <batch size> <source> ...")
    for number, source in batches(int(sys.argv[1]), sys.argv[2:]):
        print(number, source)


if __name__ == "__main__":
    main()
