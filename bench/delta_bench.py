#!/usr/bin/env python3
"""Helpers of the benchmark's delta setups (bench/run.sh, bench/report.py).

    delta_bench.py digest DIR [--skip NAME ...]
        One line: the SHA-256 over the tree below DIR (every folder and file by
        its relative path, each file by its bytes), then the number of entries.
        --skip leaves out an entry of DIR itself (the installation's
        uninstall.exe and marker, which the application folder has not).
    delta_bench.py refusal-cases DELTA_SETUP
        The installed files the refusal check changes, one line each:
        "KIND SIZE NAME", KIND "same" (a file the delta takes as it is) and
        "patch" (the base of a patch), the largest of each.
    delta_bench.py change-byte FILE
        Changes the byte in the middle of FILE (the size and the modification
        time stay as they were).
    delta_bench.py parts SETUP
        What the setup carries, in bytes, as JSON (parts(), below).
"""
import argparse
import hashlib
import json
import lzma
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
import pack_overlay  # noqa: E402

BLOCK = 1 << 20


def tree_digest(root, skip=()):
    """(hex digest, entries) of the folders and files below root. The digest
    takes each entry's kind, its relative path and a file's own SHA-256, in
    byte order of the paths, so a changed byte, a renamed, added or removed
    entry and a folder that became a file all change it."""
    entries = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        for names, kind in ((dirnames, "d"), (filenames, "f")):
            for n in names:
                rel = n if rel_dir == "." else f"{rel_dir.replace(os.sep, '/')}/{n}"
                if rel_dir == "." and n in skip:
                    continue
                path = os.path.join(dirpath, n)
                if os.path.islink(path):
                    kind_here = "l"
                else:
                    kind_here = kind
                entries.append((rel.encode(), kind_here, path))
        dirnames[:] = [d for d in dirnames if not (rel_dir == "." and d in skip)]
    h = hashlib.sha256()
    for rel, kind, path in sorted(entries):
        h.update(kind.encode() + b"\0" + rel + b"\0")
        if kind == "f":
            fh = hashlib.sha256()
            with open(path, "rb") as f:
                while block := f.read(BLOCK):
                    fh.update(block)
            h.update(fh.digest())
        elif kind == "l":
            h.update(os.readlink(path).encode())
    return h.hexdigest(), len(entries)


def overlay_bytes(setup, name):
    start, entries = pack_overlay.read_overlay(setup)
    for n, offset, size in entries:
        if n == name:
            with open(setup, "rb") as f:
                f.seek(start + offset)
                return f.read(size)
    raise KeyError(f"{setup} carries no {name}")


def delta_manifest(setup):
    """delta.json as the delta setup carries it (compressed, delta.json.xz)."""
    return json.loads(lzma.decompress(overlay_bytes(setup, "delta.json.xz")))


def refusal_cases(delta_setup):
    """[(kind, member name, size)]: the largest installed file the delta takes
    as it is, and the largest base of a patch."""
    manifest = delta_manifest(delta_setup)
    cases = []
    for kind in ("same", "patch"):
        files = [f for f in manifest["files"] if f["from"] == kind]
        if files:
            f = max(files, key=lambda f: (f["base_size"], f["base"]))
            cases.append((kind, f["base"], f["base_size"]))
    return cases


def change_byte(path):
    st = os.stat(path)
    if st.st_size == 0:
        raise ValueError(f"{path} is empty")
    # A new file of the same size, not a write into the old one: the
    # installed file may share its bytes with others (hard links).
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 2] ^= 0xFF
    tmp = path + ".changing"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


def parts(setup):
    """What a setup carries, in bytes: the program part (the program image,
    the uninstaller's patch, the documents and the icon, the overlay's index
    and trailer), the descriptions (payload.json, delta.json), the patches
    (delta.bin) and the files carried whole (the package archive)."""
    start, entries = pack_overlay.read_overlay(setup)
    total = os.path.getsize(setup)
    out = {"total": total, "image": start, "uninstaller": 0, "documents": 0, "descriptions": 0, "patches": 0,
           "whole": 0, "files": {}}
    carried = 0
    for name, _, size in entries:
        out["files"][name] = size
        carried += size
        if name in ("payload.zip", "payload.zip.xz"):
            out["whole"] += size
        elif name == "delta.bin":
            out["patches"] += size
        elif name in ("payload.json", "delta.json.xz"):
            out["descriptions"] += size
        elif name.startswith("uninstall.exe"):
            out["uninstaller"] += size
        else:
            out["documents"] += size
    # The overlay's index, trailer and padding (and a signature, if any).
    out["index"] = total - start - carried
    out["program"] = out["image"] + out["uninstaller"] + out["documents"] + out["index"]
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    d = sub.add_parser("digest")
    d.add_argument("dir")
    d.add_argument("--skip", action="append", default=[])
    sub.add_parser("refusal-cases").add_argument("setup")
    sub.add_parser("change-byte").add_argument("file")
    sub.add_parser("parts").add_argument("setup")
    a = ap.parse_args(argv)
    if a.cmd == "digest":
        if not os.path.isdir(a.dir):
            print(f"delta_bench: not a folder: {a.dir}", file=sys.stderr)
            return 1
        digest, n = tree_digest(a.dir, set(a.skip))
        print(digest, n)
    elif a.cmd == "refusal-cases":
        for kind, name, size in refusal_cases(a.setup):
            print(kind, size, name)
    elif a.cmd == "change-byte":
        change_byte(a.file)
    else:
        print(json.dumps(parts(a.setup), indent=1, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
