#!/usr/bin/env python3
"""scripts/check-batches on small batches compiled here, with line tables only (-g1, as the
sanitized build compiles) and with full debug information (-g): each planted pair of sources that
define a function of one name fails the check, which names the function and both sources; names
that do not meet (members of classes, other named namespaces, a header's declared overloads)
pass. And scripts/unity-batches.py keeps such sources apart where the compiler cannot be asked
before the build.

Usage: CheckBatchesTest.py <scripts folder> <C++ compiler> [test class or test ...]
"""

import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = None
COMPILER = None

def source(text):
    return textwrap.dedent(text).lstrip("\n")


# (batch, {source: text}, the name reported, or None where nothing clashes). Every function is
# used, as the house's warnings demand, and small enough that -O2 inlines most of them.
BATCHES = [
    ("overloads", {
        "Scale.cpp": source("""
            namespace {
            // Å, whose second byte Latin-1 reads as a line break, before the name: lines and
            // columns count bytes and line feeds only, as the compiler's do.
            int Scale(int v) { return v * 3; }
            }  // namespace
            int ScaleInt(int v) { return Scale(v); }
            """),
        "Widen.cpp": source("""
            namespace {
            long Scale(long v) { return v * 5; }
            }  // namespace
            long ScaleLong(long v) { return Scale(v); }
            """),
    }, "Scale"),
    ("static_and_anonymous", {
        "Count.cpp": source("""
            static int Count(const char* text) { int n = 0; while (*text++) ++n; return n; }
            int CountText(const char* text) { return Count(text); }
            """),
        "Tally.cpp": source("""
            namespace {
            int Count(int v) { return v + 1; }
            }  // namespace
            int Tally(int v) { return Count(v); }
            """),
    }, "Count"),
    ("template_and_function", {
        "Pick.cpp": source("""
            namespace {
            template <typename T>
            [[nodiscard]] T Pick(T v) { return v; }
            }  // namespace
            double PickDouble(double v) { return Pick(v); }
            """),
        "Choose.cpp": source("""
            namespace {
            int
            Pick(int v) { return v & 7; }
            }  // namespace
            int PickInt(int v) { return Pick(v); }
            """),
    }, "Pick"),
    ("named_namespace", {
        "Bytes.cpp": source("""
            namespace OrvelSim {
            namespace {
            unsigned Bytes(unsigned v) { return v * 2; }
            }  // namespace
            unsigned Words(unsigned v) { return Bytes(v); }
            }  // namespace OrvelSim
            """),
        # Declared before its use and defined after it: the first declaration is what counts.
        "Frames.cpp": source("""
            namespace OrvelSim {
            namespace {
            unsigned Bytes(short v);
            }
            unsigned Frames(short v) { return Bytes(v) + 1; }
            namespace {
            unsigned Bytes(short v) { return v * 4u; }
            }
            }  // namespace OrvelSim
            """),
    }, "OrvelSim::Bytes"),
    ("names_that_do_not_meet", {
        "Shared.h": source("""
            #pragma once
            int Convert(int v);
            long Convert(long v);
            """),
        "Rig.cpp": source("""
            #include "Shared.h"
            namespace {
            struct Rig {
                int Start(int v) const;
                int Stop(int v) const { return v - 1; }
            };
            int Rig::Start(int v) const { return v * 7; }
            }  // namespace
            int Convert(int v) { return Rig{}.Start(v) + Rig{}.Stop(v); }
            namespace outer {
            static int Scale(short v) { return v * 9; }
            int UseOuter(short v) { return Scale(v); }
            }  // namespace outer
            """),
        "Probe.cpp": source("""
            #include "Shared.h"
            namespace {
            class Probe {
            public:
                int Start(int v) const { return v + 2; }
                int Stop(int v) const;
            };
            int Probe::Stop(int v) const { return v - 3; }
            int Scale(int v) {
                auto twice = [](int x) { return 2 * x; };
                return twice(v);
            }
            }  // namespace
            long Convert(long v) { return Probe{}.Start(int(v)) + Probe{}.Stop(int(v)) + Scale(1); }
            """),
    }, None),
]


def write_batches(root):
    """Each batch as the build lays it out: a unity source that includes its sources by name,
    beside the object compiled from it."""
    for batch, sources, _ in BATCHES:
        folder = root / batch
        folder.mkdir()
        includes = []
        for name, text in sources.items():
            (folder / name).write_text(text, encoding="utf-8")
            if name.endswith(".cpp"):
                includes.append(f'#include "{folder / name}"\n')
        unity = root / "Unity" / f"unity_{batch}_0_cxx.cxx"
        unity.parent.mkdir(exist_ok=True)
        unity.write_text("/* generated by CMake */\n\n" + "\n".join(includes))


def compile_batches(root, debug_level, count=len(BATCHES)):
    compilers = [subprocess.Popen([COMPILER, "-std=c++20", "-O2", debug_level, "-Wall", "-Wextra",
                                   "-Werror", "-c", str(unity), "-o", str(unity) + ".o"])
                 for unity in sorted((root / "Unity").glob("*.cxx"))[:count]]
    if [compiler.wait() for compiler in compilers].count(0) != len(compilers):
        raise RuntimeError(f"a planted batch does not compile with {debug_level}")


def run_check(root):
    return subprocess.run([sys.executable, str(SCRIPTS / "check-batches"), str(root)],
                          capture_output=True, text=True)


class CheckBatchesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.root = pathlib.Path(cls.folder.name)
        write_batches(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_each_planted_clash_is_named_with_both_sources(self):
        expected = {(batch, name, tuple(sorted(path for path in sources if path.endswith(".cpp"))))
                    for batch, sources, name in BATCHES if name}
        for debug_level in ("-g1", "-g"):
            with self.subTest(debug_level=debug_level):
                compile_batches(self.root, debug_level)
                result = run_check(self.root)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                reported = set()
                for line in result.stdout.splitlines():
                    where, _, what = line.partition(": ")
                    name, _, files = what.partition(" is defined by ")
                    batch = pathlib.Path(where).name.removeprefix("unity_").rsplit("_0_cxx", 1)[0]
                    reported.add((batch, name, tuple(sorted(pathlib.Path(path).name
                                                            for path in files.split(", ")))))
                self.assertEqual(reported, expected)

    def test_batches_without_debug_information_are_skipped_not_passed(self):
        for unity_object in (self.root / "Unity").glob("*.o"):
            unity_object.unlink()
        compile_batches(self.root, "-g0", count=1)
        result = run_check(self.root)
        self.assertEqual(result.returncode, 77, result.stdout + result.stderr)


class UnityBatchesTest(unittest.TestCase):
    def batches_of(self, sources):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, text in sources.items():
                path = pathlib.Path(folder) / name
                path.write_text(text, encoding="utf-8")
                paths.append(str(path))
            result = subprocess.run(
                [sys.executable, str(SCRIPTS / "unity-batches.py"), "8", *paths],
                capture_output=True, text=True, check=True)
        return {pathlib.Path(line.split(" ", 1)[1]).name: int(line.split(" ", 1)[0])
                for line in result.stdout.splitlines()}

    def test_sources_that_define_one_name_go_to_different_batches(self):
        for batch, sources, name in BATCHES:
            if name is None:
                continue  # reading text, the batcher may keep apart what does not meet
            with self.subTest(batch=batch):
                numbers = self.batches_of({path: text for path, text in sources.items()
                                           if path.endswith(".cpp")})
                self.assertEqual(len(set(numbers.values())), 2, numbers)

    def test_sources_of_different_names_share_a_batch(self):
        numbers = self.batches_of({"First.cpp": "namespace {\nint First() { return 1; }\n}\n",
                                   "Second.cpp": "namespace {\nint Second() { return 2; }\n}\n"})
        self.assertEqual(numbers, {"First.cpp": 0, "Second.cpp": 0})


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    SCRIPTS = pathlib.Path(sys.argv.pop(1))
    COMPILER = sys.argv.pop(1)
    unittest.main()
