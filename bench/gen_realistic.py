#!/usr/bin/env python3
"""Builds the realistic application folder of the benchmark from real Windows
binaries and library files that Debian installs on this machine.

    gen_realistic.py [--size-mb MB] APP_EXE OUT_DIR

OUT_DIR receives APP_EXE as Kestrune.exe and the folder _internal with, in
this order of preference until about MB (10^6 bytes, default 232) are taken:
Wine's 64-bit PE DLLs and programs (bin/), NSIS's stubs, plug-ins and
contributed files (nsis/), mingw-w64's import and static libraries (lib/),
and Python's standard library as text (python/). Files are taken in name
order from each source, so the same machine gives the same folder. Nothing of
it is committed: the folder is rebuilt when its stamp (OUT_DIR/../NAME.stamp)
does not match the parameters.
"""
import argparse
import json
import os
import shutil
import sys

MTIME = 1_700_000_000
GEN_VERSION = 1

# (folder below _internal, source folder, share of the bytes, file name filter)
SOURCES = [
    ("bin", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", 0.62, lambda n: n.endswith((".dll", ".exe", ".drv", ".sys", ".ocx", ".cpl", ".acm", ".ax", ".tlb"))),
    ("nsis", "/usr/share/nsis", 0.03, lambda n: True),
    ("lib", "/usr/x86_64-w64-mingw32/lib", 0.23, lambda n: n.endswith((".a", ".o"))),
    ("python", "/usr/lib/python3.11", 0.12, lambda n: n.endswith(".py")),
]


def files_of(src, keep):
    out = []
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for n in sorted(filenames):
            p = os.path.join(dirpath, n)
            if keep(n) and os.path.isfile(p) and not os.path.islink(p):
                out.append(p)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mb", type=float, default=232.0)
    ap.add_argument("app_exe")
    ap.add_argument("out_dir")
    a = ap.parse_args()
    out = os.path.abspath(a.out_dir)
    stamp = out.rstrip("/") + ".stamp"
    params = {"v": GEN_VERSION, "size": a.size_mb}
    try:
        with open(stamp) as f:
            old = json.load(f)
        if os.path.isdir(out) and all(old.get(k) == v for k, v in params.items()):
            return 0
    except (OSError, ValueError):
        pass
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "_internal"))
    shutil.copyfile(a.app_exe, os.path.join(out, "Kestrune.exe"))
    total = files = 0
    for folder, src, share, keep in SOURCES:
        if not os.path.isdir(src):
            sys.exit(f"gen_realistic: {src} is missing (the Debian package that ships it is not installed)")
        budget = a.size_mb * 1e6 * share
        taken = 0
        for p in files_of(src, keep):
            size = os.path.getsize(p)
            if taken + size > budget:
                continue
            dst = os.path.join(out, "_internal", folder, os.path.relpath(p, src))
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(p, dst)
            os.utime(dst, (MTIME, MTIME))
            taken += size
            files += 1
        total += taken
    for dirpath, dirnames, _ in os.walk(out):
        for d in dirnames:
            os.utime(os.path.join(dirpath, d), (MTIME, MTIME))
    exe_size = os.path.getsize(os.path.join(out, "Kestrune.exe"))
    with open(stamp, "w") as f:
        json.dump(dict(params, files=files + 1, bytes=total + exe_size), f)
    print(f"gen_realistic: {files + 1} files, {total / 1e6:.1f} MB in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
