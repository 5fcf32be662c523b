#!/usr/bin/env python3
"""What some tests of a build folder need built before they run (./dev test FILTER).

    ctest --test-dir BUILD --show-only=json-v1 -R FILTER | ctest_plan.py BUILD

Prints one line "test NAME" for each test listed, then what to build:

- "build TARGET" for a test that runs a program of BUILD (a GoogleTest binary,
  run directly or through Wine): the program's target, which is named after
  its file, with whatever the target depends on (the crash tests' children,
  the demo package);
- "build all" when a test runs anything else: the end-to-end tests, the GUI
  test and the resource check run the programs of the whole build and dist/;
- nothing for a test labelled "nobuild" (checks of the source tree and the
  tests of the Python tools, a fixture that makes a folder).

A test that this cannot place needs everything: the whole build is never
wrong, only slower.
"""
import json
import os
import sys


def plan(ctest_json, build_dir):
    """[(kind, value)]: ("test", name) for each test, then ("build", target) or ("build", "all")."""
    build_dir = os.path.realpath(build_dir) + os.sep
    tests = ctest_json.get("tests", [])
    out = [("test", t["name"]) for t in tests]
    targets = []
    for t in tests:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if "nobuild" in (props.get("LABELS") or []):
            continue
        program = next((os.path.realpath(c) for c in t.get("command", []) if c.startswith("/")
                        and os.path.realpath(c).startswith(build_dir)), None)
        if program is None:
            return out + [("build", "all")]
        target = os.path.basename(program)
        target = target[:-4] if target.endswith(".exe") else target
        if target not in targets:
            targets.append(target)
    return out + [("build", t) for t in targets]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    for kind, value in plan(json.load(sys.stdin), argv[1]):
        print(kind, value)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
