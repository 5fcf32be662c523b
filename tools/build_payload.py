#!/usr/bin/env python3
"""Builds the program package of the setup from an application folder.

    build_payload.py [--allow-incomplete] [--stored] APP_FOLDER VERSION OUT_DIR

Writes OUT_DIR/payload.zip, a deflated ZIP archive of everything in
APP_FOLDER (entries in sorted order, folders as entries of their own, UTF-8
names), and OUT_DIR/payload.json describing it:

    {"version": ..., "sha256": <lower-case hex of the finished archive>,
     "files": <number of files>, "unpacked_bytes": <sum of the file sizes>}

With --stored the members are stored, not deflated, and ordered for a
compressor that sees the archive as a whole (tools/compress_payload.py): the
folders first, then the files grouped by kind (their extension), so that
like lies next to like.

Files are streamed, so memory use stays flat whatever their size. A member
carries its file's time, at most SOURCE_DATE_EPOCH when that is set, and a
fixed mode, so the same files give the same archive on every machine. Both files
are written under temporary names and renamed into place, so an interrupted
build never leaves a description that belongs to another archive.

The setup refuses a package whose top level lacks Kestrune.exe or the folder
_internal; so does this tool unless --allow-incomplete is given (tests use it to
build broken packages on purpose). Symbolic links and names that Windows cannot
create are refused as well: the archive is unpacked on Windows.
"""
import argparse
import hashlib
import json
import os
import stat
import sys
import time
import zipfile

EXE_NAME = "Kestrune.exe"
INTERNAL_DIR = "_internal"
COMPRESS_LEVEL = 6
BLOCK = 1 << 20

_WINDOWS_BAD_CHARS = set('<>:"\\|?*')
_WINDOWS_RESERVED = {"CON", "PRN", "AUX", "NUL"} | {f"COM{i}" for i in range(1, 10)} | {
    f"LPT{i}" for i in range(1, 10)}


class PayloadError(Exception):
    pass


def _check_component(name, rel):
    if any(c in _WINDOWS_BAD_CHARS or ord(c) < 0x20 for c in name):
        raise PayloadError(f"name not valid on Windows: {rel}")
    if name.endswith((" ", ".")):
        raise PayloadError(f"name ends with a blank or a dot: {rel}")
    if name.split(".")[0].upper() in _WINDOWS_RESERVED:
        raise PayloadError(f"reserved device name: {rel}")
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        raise PayloadError(f"name is not valid UTF-8: {rel!r}") from None


def collect(app_folder):
    """Returns [(archive name, absolute path, is_dir)] in archive order."""
    entries = []
    for dirpath, dirnames, filenames in os.walk(app_folder, followlinks=False):
        rel_dir = os.path.relpath(dirpath, app_folder)
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = name if rel_dir == "." else f"{rel_dir.replace(os.sep, '/')}/{name}"
            _check_component(name, rel)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                raise PayloadError(f"symbolic link not allowed in a package: {rel}")
            if stat.S_ISDIR(st.st_mode):
                entries.append((rel + "/", path, True))
            elif stat.S_ISREG(st.st_mode):
                entries.append((rel, path, False))
            else:
                raise PayloadError(f"not a regular file or folder: {rel}")
    entries.sort(key=lambda e: e[0])
    return entries


def kind_order(entries):
    """Folders first (in name order), then the files by extension, then by
    file name, then by path: libraries beside libraries, text beside text."""
    def key(e):
        arcname, _, is_dir = e
        base = arcname.rsplit("/", 1)[-1]
        ext = base.rsplit(".", 1)[-1].lower() if "." in base else ""
        return (0, arcname, "", "") if is_dir else (1, ext, base.lower(), arcname)
    return sorted(entries, key=key)


def check_layout(entries):
    top_files = {e[0] for e in entries if not e[2] and "/" not in e[0]}
    top_dirs = {e[0] for e in entries if e[2] and e[0].count("/") == 1}
    missing = []
    if EXE_NAME not in top_files:
        missing.append(EXE_NAME)
    if INTERNAL_DIR + "/" not in top_dirs:
        missing.append(INTERNAL_DIR + "/")
    if missing:
        raise PayloadError("the package lacks " + " and ".join(missing) + " at its top level")


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(BLOCK)
            if not block:
                return h.hexdigest()
            h.update(block)


def _member_time(mtime):
    """A member's time: its file's, in UTC so that the build machine's zone
    plays no part, but never later than SOURCE_DATE_EPOCH when that is set (the
    commit's time, as ./dev build sets it), so the same sources give the same
    archive whenever their files were made. ZIP times start in 1980."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if epoch.isdigit():
        mtime = min(mtime, int(epoch))
    return time.gmtime(max(int(mtime), 315532800))[:6]


def write_zip(entries, zip_path, stored=False):
    """Writes the archive; returns (files, unpacked_bytes)."""
    files = 0
    unpacked = 0
    with zipfile.ZipFile(zip_path, "w", compression=zipfile.ZIP_DEFLATED,
                         compresslevel=COMPRESS_LEVEL, strict_timestamps=False) as zf:
        for arcname, path, is_dir in entries:
            info = zipfile.ZipInfo.from_file(path, arcname, strict_timestamps=False)
            info.date_time = _member_time(os.stat(path).st_mtime)
            # The mode of the build machine (umask, checkout) is no part of the package.
            info.external_attr = ((0o40755 << 16) | 0x10) if is_dir else (0o100644 << 16)
            if is_dir:
                info.compress_type = zipfile.ZIP_STORED
                zf.writestr(info, b"")
                continue
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            size = 0
            with open(path, "rb") as src, zf.open(info, "w", force_zip64=info.file_size >= 0x7FFFFFFF) as dst:
                while True:
                    block = src.read(BLOCK)
                    if not block:
                        break
                    dst.write(block)
                    size += len(block)
            files += 1
            unpacked += size
    return files, unpacked


def build(app_folder, version, out_dir, allow_incomplete=False, stored=False):
    app_folder = os.path.abspath(app_folder)
    out_dir = os.path.abspath(out_dir)
    if not os.path.isdir(app_folder):
        raise PayloadError(f"not a folder: {app_folder}")
    if not version:
        raise PayloadError("the version must not be empty")
    if os.path.commonpath([app_folder, out_dir]) == app_folder:
        raise PayloadError("the output folder must not lie inside the application folder")
    entries = collect(app_folder)
    if not allow_incomplete:
        check_layout(entries)
    if stored:
        entries = kind_order(entries)

    os.makedirs(out_dir, exist_ok=True)
    zip_path = os.path.join(out_dir, "payload.zip")
    json_path = os.path.join(out_dir, "payload.json")
    tmp_zip = zip_path + ".tmp"
    tmp_json = json_path + ".tmp"
    try:
        files, unpacked = write_zip(entries, tmp_zip, stored)
        description = {
            "version": version,
            "sha256": sha256_of(tmp_zip),
            "files": files,
            "unpacked_bytes": unpacked,
        }
        with open(tmp_json, "w", encoding="utf-8", newline="\n") as f:
            json.dump(description, f, indent=2, ensure_ascii=False)
            f.write("\n")
        # The description goes last: a reader never pairs a new one with an old archive.
        if os.path.exists(json_path):
            os.remove(json_path)
        os.replace(tmp_zip, zip_path)
        os.replace(tmp_json, json_path)
    finally:
        for p in (tmp_zip, tmp_json):
            if os.path.exists(p):
                os.remove(p)
    return description


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("app_folder")
    ap.add_argument("version")
    ap.add_argument("out_dir")
    ap.add_argument("--allow-incomplete", action="store_true",
                    help=f"do not require {EXE_NAME} and {INTERNAL_DIR}/ at the top level")
    ap.add_argument("--stored", action="store_true",
                    help="store the members, grouped by kind, for compressing the archive as a whole")
    args = ap.parse_args(argv)
    try:
        d = build(args.app_folder, args.version, args.out_dir, args.allow_incomplete, args.stored)
    except (PayloadError, OSError) as e:
        print(f"build_payload: {e}", file=sys.stderr)
        return 1
    print(f"payload {d['version']}: {d['files']} files, {d['unpacked_bytes']} bytes, sha256 {d['sha256']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
