#!/usr/bin/env python3
"""CheckEntryPointFrames.py --locks over a copy of the SDK's sources with a fixture of
lock-check/ planted among the API's: a helper that lets the global SDK lock go before its
caller's frame ends, from a lock of its own or from a call frame of its own, fails the check,
which names it and nothing else; a helper that holds the
caller's lock, with the body locking through its frame, passes, and so does the tree itself.

Usage: CheckEntryPointFramesTest.py <folder of the SDK's sources> [test ...]
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE / "CheckEntryPointFrames.py"
FIXTURES = HERE / "lock-check"
SDK = None


class LockCheckTest(unittest.TestCase):
    def check_with(self, fixture):
        with tempfile.TemporaryDirectory() as folder:
            sdk = pathlib.Path(folder) / "sdk"
            shutil.copytree(SDK, sdk, ignore=shutil.ignore_patterns("*.txt", "*.in", "*.map"))
            if fixture:
                shutil.copy(FIXTURES / fixture, sdk / "api" / fixture)
            headers = [str(path) for path in sorted((sdk / "api").glob("*.h"))]
            return subprocess.run([sys.executable, str(CHECK), "--locks", str(sdk / "api")] +
                                  headers, capture_output=True, text=True)

    def test_the_sources_as_they_are_pass(self):
        result = self.check_with(None)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def assert_fails_naming(self, fixture, helper):
        result = self.check_with(fixture)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        faults = result.stdout.splitlines()
        self.assertEqual(len(faults), 1, result.stdout)
        self.assertTrue(faults[0].startswith(
            f"api/{fixture}:{helper}: takes the global SDK lock in a block of its own"), faults[0])

    def test_a_helper_that_lets_the_lock_go_early_fails_by_name(self):
        self.assert_fails_naming("EarlyLockRelease.cpp", "WriteExposureUnderALockOfItsOwn")

    def test_a_helper_that_locks_in_a_frame_of_its_own_fails_by_name(self):
        self.assert_fails_naming("NestedFrameLockRelease.cpp", "WriteGainInAFrameOfItsOwn")

    def test_a_lock_held_through_the_frame_passes(self):
        result = self.check_with("LockHeldThroughTheFrame.cpp")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    SDK = pathlib.Path(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
