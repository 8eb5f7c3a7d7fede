#!/usr/bin/env python3
"""Splits a target's sources into batches that compile as one unit each (unity builds).

Sources keep their helpers in anonymous namespaces under short names (kSuccess, Bytes, Rig), and
two sources of one folder may give one name two meanings. Compiled in one unit they would clash,
so a source joins the first batch that has room and none of the names it defines at file level (a
type alias or a using-declaration may stand again with the same meaning); otherwise it opens a new
batch. The names are read by pattern from the lines that start at the first column (the house
format puts file-level declarations there), past any attributes and with a return type on a line
of its own, which finds constants, functions, classes, aliases, using-declarations and
enumerations. A name it misses shows as a compile error naming both sources, or, for two functions
that would overload each other, in scripts/check-batches, which reads the names the compiler
recorded in the batches. A source that opens a namespace for the rest of its text (`using
namespace` at file level) is the last of its batch, so the sources after it mean what they say;
one that defines a macro, which may also change what a header it includes declares (a header
another source of the batch may have included before), compiles in a batch of its own.

Usage: unity-batches.py <batch size> <source> ...
Prints one line per source, "<batch number> <source>", in the order given.
"""
import re
import sys

DECLARATIONS = [
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\s+[\w:<>,\s*&]+?\s+(\w+)\s*[={\[(]"),
    re.compile(r"^(?:struct|class|union)\s+(\w+)\b(?!;)"),
    re.compile(r"^enum\s+(?:class\s+|struct\s+)?(\w+)"),
    re.compile(r"^(?:static\s+|inline\s+)?(?!return\b|else\b|namespace\b|using\b|struct\b|class\b"
               r"|enum\b|TEST|INSTANTIATE|TYPED|REGISTER)[\w:<>,*&\s]+?[\s*&](\w+)\s*\("),
]
# Attributes before a declaration ([[nodiscard]], [[gnu::always_inline]]) say nothing of its name.
ATTRIBUTES = re.compile(r"^(?:\[\[.*?\]\]\s*)+")
# A return type on a line of its own puts the function's name first on the next.
RETURN_TYPE_ALONE = re.compile(r"^(?=[\w:])(?:static\s+|inline\s+|constexpr\s+)*"
                               r"(?!return\b|template\b|namespace\b|using\b|struct\b|class\b|enum\b"
                               r"|union\b)[\w:<>,*&\s]*[\w>*&]\s*$")
NAME_FIRST = re.compile(r"^(\w+)\s*\(")
ALIAS = re.compile(r"^using\s+(\w+)\s*=\s*(.*?);")
# A using-declaration names what it brings in: two sources that bring in the same name from the
# same place declare it twice, which a namespace allows.
USING_DECLARATION = re.compile(r"^using\s+((?:[\w:]+::)?(\w+))\s*;")
# An unscoped enumeration puts its enumerators at file level too.
UNSCOPED_ENUM = re.compile(r"^enum\s+(?!class\b|struct\b)[^;]*$")
ENUMERATOR = re.compile(r"^\s+(\w+)\s*(?:=|,|$)")
NOT_NAMES = {"main", "operator"}
OPENS_A_NAMESPACE = re.compile(r"^using\s+namespace\b")
DEFINES_A_MACRO = re.compile(r"^#\s*define\b")


def file_level_names(path):
    """The names a source defines at file level, each with the type an alias names (None for
    every other kind of name: defined twice, it clashes whatever it says), and whether the source
    opens a namespace for the rest of its text and whether it defines a macro."""
    names = {}
    opens_namespace = False
    defines_macro = False
    with open(path, encoding="utf-8") as source:
        in_unscoped_enum = False
        return_type_alone = False
        for line in source:
            line = ATTRIBUTES.sub("", line)
            after_return_type = return_type_alone
            return_type_alone = bool(RETURN_TYPE_ALONE.match(line))
            name_first = NAME_FIRST.match(line) if after_return_type else None
            if name_first and name_first.group(1) not in NOT_NAMES:
                names[name_first.group(1)] = None
                continue
            opens_namespace = opens_namespace or bool(OPENS_A_NAMESPACE.match(line))
            defines_macro = defines_macro or bool(DEFINES_A_MACRO.match(line))
            if in_unscoped_enum:
                in_unscoped_enum = not line.startswith("}")
                enumerator = ENUMERATOR.match(line)
                if in_unscoped_enum and enumerator:
                    names[enumerator.group(1)] = None
                continue
            in_unscoped_enum = bool(UNSCOPED_ENUM.match(line))
            if not line or line[0] in " \t#/}\n":
                continue
            alias = ALIAS.match(line)
            if alias:
                names[alias.group(1)] = " ".join(alias.group(2).split())
                continue
            using = USING_DECLARATION.match(line)
            if using:
                names[using.group(2)] = "using " + using.group(1)
                continue
            for declaration in DECLARATIONS:
                match = declaration.match(line)
                if match:
                    if match.group(1) not in NOT_NAMES:
                        names[match.group(1)] = None
                    break
    return names, opens_namespace, defines_macro


def clashes(batch_names, names):
    return any(name in batch_names and (meaning is None or batch_names[name] != meaning)
               for name, meaning in names.items())


def batches(size, sources):
    open_batches = []  # [number, names with their meanings, count]
    assignment = []
    for source in sources:
        names, opens_namespace, defines_macro = file_level_names(source)
        for batch in open_batches:
            if not defines_macro and batch[2] < size and not clashes(batch[1], names):
                break
        else:
            batch = [len(open_batches), {}, 0]
            open_batches.append(batch)
        batch[1].update(names)
        batch[2] = size if opens_namespace or defines_macro else batch[2] + 1
        assignment.append((batch[0], source))
    return assignment


def main():
    if len(sys.argv) < 2 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 1:
        sys.exit("usage: unity-batches.py <batch size> <source> ...")
    for number, source in batches(int(sys.argv[1]), sys.argv[2:]):
        print(number, source)


if __name__ == "__main__":
    main()
