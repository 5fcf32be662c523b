#!/usr/bin/env python3
"""Stages the data files of a setup: everything pack_overlay.py appends to the
setup program, in one folder.

    stage_package.py [--compression C] [--cache DIR] APP_FOLDER VERSION --uninstaller EXE --out STAGE_DIR
                     [--image SETUP_PROGRAM --patch-tool LZMA_PATCH [--dev-out DEV_DIR]] [--delta-from BASE_SETUP]
    stage_package.py [--compression C] APP_FOLDER VERSION --check

STAGE_DIR is emptied and gets:

- the program package made from APP_FOLDER (build_payload.py): payload.json
  and either payload.zip (deflated members) or payload.zip.xz (stored members,
  compressed as a whole by compress_payload.py), as C says;
- the legal documents (legal/*.md) and the icon from data/;
- the uninstaller EXE, which the install writes into the new installation:
  with --image, as uninstall.exe.patch, a patch against SETUP_PROGRAM (the
  setup program these files are appended to, before its data files and its
  signature), made by the native tool LZMA_PATCH (tools/lzma_patch.cpp);
  without, compressed as uninstall.exe.xz. A setup applies the patch to its
  own program image; the development road (setup-dev.exe reading a folder)
  has another program image, so a folder for it takes the .xz form: --dev-out
  writes such a copy of STAGE_DIR as well.

With --delta-from (the full setup of an earlier version), the setup is a
delta setup that updates exactly that version (tools/build_delta.py): the
package holds only the files that travel whole, beside delta.json and
delta.bin. It needs the patch tool too.

C, the compression of the package:

    auto               (the default) the solid compression AUTO_SOLID when it
                       keeps at most 4/5 of the deflated ZIP's size, the
                       deflated ZIP otherwise
    deflate            a ZIP of deflated members
    xzN[e][/BLOCK_MB]  stored members compressed as a whole: LZMA2 preset N,
                       e for extreme, in independent blocks of about BLOCK_MB
                       MiB (default 32)

A package compressed as a whole before (the same archive, another version
number, say) is taken from the cache, by default build/xz-cache/ of the
source tree. With --check nothing is written: the arguments are checked, so
that a caller can refuse a wrong one before it builds anything.

The output depends only on the application folder (its files, their times,
at most SOURCE_DATE_EPOCH when that is set), the version and C: the same
arguments give the same bytes, with or without the cache.
"""
import argparse
import glob
import hashlib
import json
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import build_delta  # noqa: E402
import build_payload  # noqa: E402
import compress_payload  # noqa: E402
import pack_overlay  # noqa: E402

DEFAULT_COMPRESSION = "auto"
# What "auto" weighs against the deflated ZIP (bench/results.txt).
AUTO_SOLID = "xz9e/32"
# LZMA decodes much more slowly than inflate (on two cores under Wine, about
# 40 MB of compressed input a second): a package that barely shrinks (media,
# archives, random data) would install seconds later for a few MB less to
# download. Below 4/5 of the deflated size the download saved at 50 Mbit/s
# outweighs the decoding.
AUTO_MAX_RATIO = (4, 5)
DEFAULT_BLOCK_MB = 32
DEFAULT_CACHE = os.path.join(ROOT, "build", "xz-cache")
CACHE_KEEPS = 4  # the newest compressed archives stay, the older ones go
# The version resource's form: one to four numbers separated by dots.
VERSION_FORM = re.compile(r"[0-9]{1,5}(\.[0-9]{1,5}){0,3}")
_COMPRESSION_FORM = re.compile(r"auto|deflate|xz([0-9])(e?)(?:/([0-9]+))?")


class StageError(Exception):
    pass


@dataclass(frozen=True)
class Compression:
    text: str  # as given: it names the compression in the cache's key and the summary
    kind: str  # "auto", "deflate" or "xz"
    preset: int = 9
    extreme: bool = False
    block_mb: int = DEFAULT_BLOCK_MB


def parse_compression(text):
    m = _COMPRESSION_FORM.fullmatch(text)
    if not m:
        raise StageError(f"compression {text!r}: auto, deflate or xzN[e][/BLOCK_MB]")
    if text in ("auto", "deflate"):
        return Compression(text, text)
    block = int(m.group(3)) if m.group(3) else DEFAULT_BLOCK_MB
    if not 1 <= block <= 1024:
        raise StageError(f"compression {text!r}: blocks of 1 to 1024 MiB")
    return Compression(text, "xz", int(m.group(1)), m.group(2) == "e", block)


def check_version(version):
    if not VERSION_FORM.fullmatch(version):
        raise StageError(f"version {version}: one to four numbers separated by dots (the version resource's form)")


def solid_pays(deflated_bytes, xz_bytes):
    """Whether the package travels compressed as a whole: at most 4/5 of the deflated ZIP's size."""
    num, den = AUTO_MAX_RATIO
    return xz_bytes * den <= deflated_bytes * num


def _replace_from(src_dir, dst_dir, names):
    for name in names:
        os.replace(os.path.join(src_dir, name), os.path.join(dst_dir, name))


def _cache_key(zip_path, compression):
    """The compressed archive is a function of the archive, the compression and the compressor."""
    with open(os.path.join(HERE, "compress_payload.py"), "rb") as f:
        compressor = f.read()
    key = hashlib.sha256()
    key.update(f"{build_payload.sha256_of(zip_path)}\n{compression.text}\n".encode())
    key.update(compressor)
    return key.hexdigest()[:32]


def _compress_cached(zip_path, out_path, compression, cache_dir):
    cached = os.path.join(cache_dir, _cache_key(zip_path, compression) + ".xz") if cache_dir else None
    if cached and os.path.isfile(cached):
        shutil.copyfile(cached, out_path)
        os.utime(cached)  # recently used: it stays
        print(f"compressed: taken from {cached}")
        return
    r = compress_payload.compress(zip_path, out_path, preset=compression.preset, extreme=compression.extreme,
                                  block_mb=compression.block_mb)
    print(f"compressed: {r['zip_bytes']} -> {r['xz_bytes']} bytes in {r['blocks']} blocks")
    if not cached:
        return
    os.makedirs(cache_dir, exist_ok=True)
    # Written under a temporary name and renamed: an interrupted copy never
    # stands in the cache under a key.
    fd, tmp = tempfile.mkstemp(dir=cache_dir, suffix=".part")
    os.close(fd)
    try:
        shutil.copyfile(out_path, tmp)
        os.replace(tmp, cached)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
    entries = sorted(glob.glob(os.path.join(cache_dir, "*.xz")), key=os.path.getmtime, reverse=True)
    for old in entries[CACHE_KEEPS:]:
        os.remove(old)


def _payload(app, version, out_dir, compression, cache_dir, part=False):
    """payload.json and the archive in out_dir; returns how the package travels,
    in words. `part`: the folder holds part of a version (a delta's files that
    travel whole), so it need not hold the program."""
    if compression.kind == "deflate":
        _report(build_payload.build(app, version, out_dir, allow_incomplete=part))
        return compression.text
    if compression.kind == "xz":
        _report(build_payload.build(app, version, out_dir, allow_incomplete=part, stored=True))
        zip_path = os.path.join(out_dir, "payload.zip")
        _compress_cached(zip_path, zip_path + ".xz", compression, cache_dir)
        os.remove(zip_path)
        return compression.text
    # auto: both, and the smaller one that also decodes fast enough stays.
    solid = parse_compression(AUTO_SOLID)
    _payload(app, version, out_dir, solid, cache_dir, part)
    alt = tempfile.mkdtemp(prefix="kes-stage-deflate-")
    try:
        build_payload.build(app, version, alt, allow_incomplete=part)
        deflated = os.path.getsize(os.path.join(alt, "payload.zip"))
        packed = os.path.getsize(os.path.join(out_dir, "payload.zip.xz"))
        share = packed * 100 // deflated
        if solid_pays(deflated, packed):
            return f"{solid.text}, {share} % of the deflated ZIP's {deflated} bytes"
        os.remove(os.path.join(out_dir, "payload.zip.xz"))
        _replace_from(alt, out_dir, ("payload.zip", "payload.json"))
        return f"deflate, as {solid.text} would keep {share} % of its {deflated} bytes"
    finally:
        shutil.rmtree(alt, ignore_errors=True)


def _report(description):
    d = description
    print(f"payload {d['version']}: {d['files']} files, {d['unpacked_bytes']} bytes, sha256 {d['sha256']}")


def compress_uninstaller(exe, out_path):
    """One block, a dictionary no larger than the file needs, so that the setup's decoder accepts it."""
    with open(exe, "rb") as f:
        data = f.read()
    filters = [{"id": lzma.FILTER_LZMA2, "preset": 9 | lzma.PRESET_EXTREME, "dict_size": 4 << 20}]
    with open(out_path, "wb") as f:
        f.write(lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32, filters=filters))


# The uninstaller's patch (installer/engine/archive/lzma_patch.h): magic,
# u64 base size, SHA-256 of the base, u64 result size, SHA-256 of the result,
# then the raw LZMA2 stream.
UNINSTALLER_PATCH = "uninstall.exe.patch"
PATCH_MAGIC = b"KESLZP01"


def clear_signing_fields(image):
    """The program image as a patch's base sees it (a bytearray, changed in
    place and returned): the PE header's CheckSum and the certificate table's
    directory entry set to zero. Signing the setup rewrites exactly these two,
    so the signed and the unsigned setup give the same base
    (overlay::clear_signing_fields in the setup does the same)."""
    if len(image) < 0x40 or image[:2] != b"MZ":
        raise StageError("the setup program is not a PE image")
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if pe + 24 + 2 > len(image) or image[pe:pe + 4] != b"PE\0\0":
        raise StageError("the setup program has no PE header")
    opt = pe + 24
    (opt_size,) = struct.unpack_from("<H", image, pe + 4 + 16)
    (magic,) = struct.unpack_from("<H", image, opt)
    dirs = {0x10B: 96, 0x20B: 112}.get(magic)
    if dirs is None or opt_size < dirs or opt + opt_size > len(image):
        raise StageError("the setup program's optional header is not PE32 or PE32+")
    image[opt + 64:opt + 68] = bytes(4)  # CheckSum
    (count,) = struct.unpack_from("<I", image, opt + dirs - 4)
    entry = opt + dirs + 4 * 8  # the certificate table's entry
    if count > 4 and entry + 8 <= opt + opt_size:
        image[entry:entry + 8] = bytes(8)
    return image


def patch_uninstaller(uninstaller, setup_program, out_path, tool):
    """uninstall.exe.patch: the uninstaller as a patch against the setup
    program's image (its bytes, which are all image before data files are
    appended, with the signing fields cleared)."""
    if pack_overlay.has_overlay(setup_program) or pack_overlay.is_signed(setup_program):
        raise StageError(f"{setup_program}: the setup program before its data files and its signature is the base")
    if not tool or not os.path.isfile(tool):
        raise StageError(f"the patch tool is not built: {tool}")
    with open(setup_program, "rb") as f:
        base = bytes(clear_signing_fields(bytearray(f.read())))
    with open(uninstaller, "rb") as f:
        result = f.read()
    work = tempfile.mkdtemp(prefix="kes-patch-")
    try:
        base_path, stream_path = os.path.join(work, "base"), os.path.join(work, "stream")
        with open(base_path, "wb") as f:
            f.write(base)
        r = subprocess.run([tool, base_path, uninstaller, stream_path], capture_output=True, text=True)
        if r.returncode != 0:
            raise StageError(f"lzma_patch failed: {r.stderr.strip()}")
        with open(stream_path, "rb") as f:
            stream = f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    header = (PATCH_MAGIC + struct.pack("<Q", len(base)) + hashlib.sha256(base).digest() +
              struct.pack("<Q", len(result)) + hashlib.sha256(result).digest())
    with open(out_path, "wb") as f:
        f.write(header + stream)


def _overlapping(a, b):
    a, b = os.path.realpath(a), os.path.realpath(b)
    return os.path.commonpath([a, b]) in (a, b)


def stage(app, version, out_dir, uninstaller, compression=DEFAULT_COMPRESSION, cache_dir=DEFAULT_CACHE,
          image=None, patch_tool=None, dev_out=None, delta_from=None):
    """Fills out_dir (emptied first) with the setup's data files; returns a
    line that says how the package travels and its sizes. With `image` (the
    setup program they are appended to) the uninstaller travels as a patch
    against it, made by `patch_tool`; `dev_out` (emptied first) then gets the
    same files with the uninstaller compressed instead, for the development
    road. With `delta_from` (the full setup of an earlier version) it is a
    delta setup against that version (build_delta.py), its patches made by
    `patch_tool` as well."""
    if isinstance(compression, str):
        compression = parse_compression(compression)
    check_version(version)
    if not os.path.isdir(app):
        raise StageError(f"not a folder: {app}")
    if not os.path.isfile(uninstaller):
        raise StageError(f"not a file: {uninstaller}")
    # The folder is emptied: never the application folder or one around it.
    if _overlapping(app, out_dir):
        raise StageError(f"the staging folder {out_dir} and the application folder {app} overlap")
    if dev_out is not None and (image is None or _overlapping(app, dev_out) or _overlapping(out_dir, dev_out)):
        raise StageError(f"the development folder {dev_out}: only beside a setup's patch, apart from the other folders")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(os.path.join(out_dir, "legal"))
    if delta_from is None:
        travels = _payload(app, version, out_dir, compression, cache_dir)
    else:
        travels = build_delta.build(delta_from, app, version, out_dir, patch_tool,
                                    lambda part, v, out: _payload(part, v, out, compression, cache_dir, part=True))
    for doc in sorted(glob.glob(os.path.join(ROOT, "data", "legal", "*.md"))):
        shutil.copyfile(doc, os.path.join(out_dir, "legal", os.path.basename(doc)))
    shutil.copyfile(os.path.join(ROOT, "data", "kestrune.ico"), os.path.join(out_dir, "kestrune.ico"))
    if image is None:
        compress_uninstaller(uninstaller, os.path.join(out_dir, "uninstall.exe.xz"))
        carried = "uninstall.exe.xz"
    else:
        patch_uninstaller(uninstaller, image, os.path.join(out_dir, UNINSTALLER_PATCH), patch_tool)
        carried = UNINSTALLER_PATCH
    if dev_out is not None:
        shutil.rmtree(dev_out, ignore_errors=True)
        shutil.copytree(out_dir, dev_out, ignore=lambda d, names: [UNINSTALLER_PATCH] if d == out_dir else [])
        compress_uninstaller(uninstaller, os.path.join(dev_out, "uninstall.exe.xz"))

    archive = "payload.zip" if os.path.exists(os.path.join(out_dir, "payload.zip")) else "payload.zip.xz"
    with open(os.path.join(out_dir, "payload.json"), encoding="utf-8") as f:
        unpacked = json.load(f)["unpacked_bytes"]
    return (f"package ({travels}): {unpacked} bytes unpacked, "
            f"{archive} {os.path.getsize(os.path.join(out_dir, archive))} bytes, "
            f"{carried} {os.path.getsize(os.path.join(out_dir, carried))} bytes")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("app_folder")
    ap.add_argument("version")
    ap.add_argument("--compression", default=DEFAULT_COMPRESSION, help="auto, deflate or xzN[e][/BLOCK_MB]")
    ap.add_argument("--uninstaller", help="the uninstaller the setup carries")
    ap.add_argument("--out", help="the staging folder (emptied first)")
    ap.add_argument("--cache", default=DEFAULT_CACHE, help="where compressed archives are kept for later builds")
    ap.add_argument("--image", help="the setup program the files are appended to: the uninstaller travels as a patch "
                                    "against it")
    ap.add_argument("--patch-tool", help="the native patch maker (tools/lzma_patch.cpp), for --image")
    ap.add_argument("--dev-out", help="with --image: also this folder, the same files with the uninstaller compressed "
                                      "(for setup-dev.exe)")
    ap.add_argument("--delta-from", help="the full setup of an earlier version: a delta setup against it")
    ap.add_argument("--check", action="store_true", help="only check the arguments")
    a = ap.parse_args(argv)
    try:
        compression = parse_compression(a.compression)
        check_version(a.version)
        if not os.path.isdir(a.app_folder):
            raise StageError(f"not a folder: {a.app_folder}")
        if a.delta_from is not None and not os.path.isfile(a.delta_from):
            raise StageError(f"--delta-from: not a file: {a.delta_from}")
    except StageError as e:
        print(f"stage_package: {e}", file=sys.stderr)
        return 2
    if a.check:
        return 0
    if not a.uninstaller or not a.out:
        ap.error("--uninstaller and --out are needed (or --check)")
    try:
        print(stage(a.app_folder, a.version, a.out, a.uninstaller, compression, a.cache, a.image, a.patch_tool,
                    a.dev_out, a.delta_from))
    except (StageError, build_payload.PayloadError, build_delta.DeltaError, OSError) as e:
        print(f"stage_package: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
