#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: each planted upward include fails the check,
which names the file and the include; includes that point down or across a floor pass. And
scripts/test, in every mode, stops on a failed check before it installs or builds anything.

Usage: CheckLayersTest.py <path of scripts/check-layers> [test class or test ...]
"""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK_LAYERS = None

# Headers every tree holds, so local and relative includes find real files.
BASE_TREE = {
    "sdk/util/Clock.h": "#pragma once\n#include <chrono>\n",
    "sdk/platform/ProfileReader.h": '#pragma once\n#include "util/Clock.h"\n',
    "sdk/settings/AcqData.h": '#pragma once\n#include "util/Clock.h"\n',
    "sdk/pattern/PatternFile.h": '#pragma once\n#include "settings/AcqData.h"\n',
    "sdk/ddg/DDGSettings.h": '#pragma once\n#include "pattern/PatternFile.h"\n',
    "sdk/device/Device.h": '#pragma once\n#include "ddg/DDGSettings.h"\n',
    "sdk/head/Micro.h": '#pragma once\n#include "device/Device.h"\n#include "MicroState.h"\n',
    "sdk/head/MicroState.h": "#pragma once\n",
    "sdk/api/orvelsdk.h": "#pragma once\n#include <stdint.h>\n",
    "sdk/api/ApiCall.cpp": '#include "head/Micro.h"\n#include "orvelsdk.h"\n#include <spdlog/spdlog.h>\n',
    "tool/engine/EMCalibrate.cpp": '#include "api/orvelsdk.h"\n#include "util/Clock.h"\n',
    "tool/ui/MainWindow.cpp": '#include "engine/EMCalibrate.h"\n#include "util/Clock.h"\n',
    "tool/engine/EMCalibrate.h": "#pragma once\n",
}

# (file planted, its include line, the include as reported)
UPWARD_INCLUDES = [
    ("sdk/settings/Strategy.h", '#include "head/Micro.h"', "head/Micro.h"),
    ("sdk/util/Log.cpp", '#include "platform/ProfileReader.h"', "platform/ProfileReader.h"),
    ("sdk/platform/Door.cpp", '#include "settings/AcqData.h"', "settings/AcqData.h"),
    ("sdk/device/Enumerator.h", '#include "api/orvelsdk.h"', "api/orvelsdk.h"),
    ("sdk/pattern/Track.cpp", '#include "device/Device.h"', "device/Device.h"),
    ("sdk/head/Frame.cpp", "#include <api/orvelsdk.h>", "api/orvelsdk.h"),
    ("sdk/ddg/Gate.cpp", '#include "../head/Micro.h"', "../head/Micro.h"),
    ("sdk/api/Sim.cpp", '#include "sim/head/SimulatedHead.h"', "sim/head/SimulatedHead.h"),
    ("sdk/head/Tool.cpp", '#include "tool/engine/EMCalibrate.h"', "tool/engine/EMCalibrate.h"),
    ("tool/engine/Fit.cpp", '#include "head/Micro.h"', "head/Micro.h"),
    ("tool/ui/Camera.cpp", '#include "settings/AcqData.h"', "settings/AcqData.h"),
]

# Includes that keep to the floors: down, across floor 3, within a folder, the system's.
ALLOWED_INCLUDES = [
    ("sdk/files/Spooler.cpp", '#include "ddg/DDGSettings.h"'),
    ("sdk/acquisition/Memory.cpp", '#include "pattern/PatternFile.h"'),
    ("sdk/head/Strategy.cpp", '#include "MicroState.h"'),
    ("sdk/device/Port.cpp", '#include "../settings/AcqData.h"'),
    ("sdk/api/Guards.cpp", '#include "head/Micro.h"'),
    ("sdk/util/Thread.cpp", "#include <thread>"),
]


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def run_check(root):
    return subprocess.run([sys.executable, CHECK_LAYERS, str(root)], capture_output=True,
                          text=True)


class CheckLayersTest(unittest.TestCase):
    def check_tree(self, planted):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            write_tree(root, BASE_TREE)
            write_tree(root, planted)
            return run_check(root)

    def test_tree_that_keeps_to_its_floors_passes(self):
        result = self.check_tree({name: line + "\n" for name, line in ALLOWED_INCLUDES})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_each_upward_include_fails_naming_file_and_include(self):
        for name, line, include in UPWARD_INCLUDES:
            with self.subTest(file=name, include=include):
                # The include sits on line 3, after lines that are fine.
                result = self.check_tree({name: f'#pragma once\n#include <vector>\n{line}\n'})
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines(),
                                 [f'{name}:3: {name.split("/")[0]}/{name.split("/")[1]} '
                                  f'includes "{include}"'])

    def test_every_upward_include_of_a_tree_is_listed(self):
        planted = {name: line + "\n" for name, line, _ in UPWARD_INCLUDES}
        result = self.check_tree(planted)
        self.assertEqual(result.returncode, 1)
        reported = {line.split(":")[0] for line in result.stdout.splitlines()}
        self.assertEqual(reported, set(planted))


# scripts/deps is the first thing scripts/test runs after the check in every mode: a stand-in
# that says it was reached and stops the script there.
DEPS_STAND_IN = '#!/bin/sh\necho "dependencies reached"\nexit 3\n'
TEST_MODES = ["", "--sanitize", "--thread-sanitize", "--fuzz"]


class TestScriptRunsCheckTest(unittest.TestCase):
    def run_test_script(self, planted, mode):
        scripts = pathlib.Path(CHECK_LAYERS).resolve().parent
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            write_tree(root, BASE_TREE)
            write_tree(root, planted)
            (root / "scripts").mkdir()
            for name, text in (("check-layers", (scripts / "check-layers").read_text()),
                               ("test", (scripts / "test").read_text()),
                               ("deps", DEPS_STAND_IN)):
                path = root / "scripts" / name
                path.write_text(text)
                path.chmod(0o755)
            command = [str(root / "scripts" / "test")] + ([mode] if mode else [])
            return subprocess.run(command, capture_output=True, text=True, cwd=root)

    def test_upward_include_stops_every_mode_before_dependencies(self):
        name, line, include = UPWARD_INCLUDES[0]
        for mode in TEST_MODES:
            with self.subTest(mode=mode or "plain"):
                result = self.run_test_script({name: line + "\n"}, mode)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f'{name}:1:', result.stdout)
                self.assertIn(include, result.stdout)
                self.assertNotIn("dependencies reached", result.stdout)

    def test_tree_that_keeps_to_its_floors_goes_on_to_dependencies(self):
        for mode in TEST_MODES:
            with self.subTest(mode=mode or "plain"):
                result = self.run_test_script({}, mode)
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                self.assertIn("dependencies reached", result.stdout)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    CHECK_LAYERS = sys.argv.pop(1)
    unittest.main()
