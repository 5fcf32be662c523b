#!/usr/bin/env python3
"""Tests of ctest_plan.py: what ./dev test FILTER builds for the tests that match."""
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ctest_plan  # noqa: E402

BUILD = "/work/x/out/windows"


def test(name, *command, labels=None):
    props = [{"name": "WORKING_DIRECTORY", "value": BUILD}]
    if labels:
        props.append({"name": "LABELS", "value": labels})
    return {"name": name, "command": list(command), "properties": props}


GTEST = test("engine_steps_test", "/usr/bin/wine", BUILD + "/installer/engine/ops/engine_steps_test.exe")
FILTERED = test("engine_fileops_unix_link", "/usr/bin/wine", BUILD + "/installer/engine/ops/engine_fileops_test.exe",
                "--gtest_filter=FileopsUnixLink.*")
NATIVE = test("base_test", BUILD + "/installer/base/base_test")
E2E = test("e2e_handoff", "/usr/bin/python3", "-m", "unittest", "-v", "e2e_handoff")
TOOL = test("tools_check_layers", "/usr/bin/python3", "/work/x/tools/check_layers.py", "/work/x", labels=["nobuild"])
FIXTURE = test("engine_fileops_unix_link_setup", "/usr/bin/sh", "-c", f"mkdir -p '{BUILD}/fixture'", labels=["nobuild"])
OTHER_BUILD = test("base_test", "/work/x/out/host-asan/installer/base/base_test")


class CtestPlanTest(unittest.TestCase):
    def test_what_each_kind_of_test_needs_built(self):
        cases = [
            ([GTEST], ["engine_steps_test"]),
            ([FILTERED], ["engine_fileops_test"]),  # a test that runs another target's program
            ([NATIVE], ["base_test"]),
            ([GTEST, FILTERED, GTEST], ["engine_steps_test", "engine_fileops_test"]),
            ([TOOL, FIXTURE], []),
            ([GTEST, E2E, TOOL], ["all"]),  # the end-to-end tests run the programs of the whole build
            ([OTHER_BUILD], ["all"]),  # a program outside this build folder is not one of its targets
            ([], []),
        ]
        for tests, builds in cases:
            with self.subTest([t["name"] for t in tests]):
                got = ctest_plan.plan({"kind": "ctestInfo", "tests": tests}, BUILD)
                self.assertEqual([v for k, v in got if k == "test"], [t["name"] for t in tests])
                self.assertEqual([v for k, v in got if k == "build"], builds)

    def test_reads_ctest_output(self):
        r = subprocess.run([sys.executable, os.path.join(HERE, "ctest_plan.py"), BUILD],
                           input=json.dumps({"tests": [GTEST, TOOL]}), capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines(),
                         ["test engine_steps_test", "test tools_check_layers", "build engine_steps_test"])


if __name__ == "__main__":
    unittest.main()
