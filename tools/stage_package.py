#!/usr/bin/env python3
"""Stages the data files of a setup: everything pack_overlay.py appends to the
setup program, in one folder.

    stage_package.py [--compression C] [--cache DIR] APP_FOLDER VERSION --uninstaller EXE --out STAGE_DIR
    stage_package.py [--compression C] APP_FOLDER VERSION --check

STAGE_DIR is emptied and gets:

- the program package made from APP_FOLDER (build_payload.py): payload.json
  and either payload.zip (deflated members) or payload.zip.xz (stored members,
  compressed as a whole by compress_payload.py), as C says;
- the legal documents (legal/*.md) and the icon from data/;
- the uninstaller EXE compressed as uninstall.exe.xz, which the install
  decodes into the new installation.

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
import sys
import tempfile
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import build_payload  # noqa: E402
import compress_payload  # noqa: E402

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


def _payload(app, version, out_dir, compression, cache_dir):
    """payload.json and the archive in out_dir; returns how the package travels, in words."""
    if compression.kind == "deflate":
        _report(build_payload.build(app, version, out_dir))
        return compression.text
    if compression.kind == "xz":
        _report(build_payload.build(app, version, out_dir, stored=True))
        zip_path = os.path.join(out_dir, "payload.zip")
        _compress_cached(zip_path, zip_path + ".xz", compression, cache_dir)
        os.remove(zip_path)
        return compression.text
    # auto: both, and the smaller one that also decodes fast enough stays.
    solid = parse_compression(AUTO_SOLID)
    _payload(app, version, out_dir, solid, cache_dir)
    alt = tempfile.mkdtemp(prefix="kes-stage-deflate-")
    try:
        build_payload.build(app, version, alt)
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


def _overlapping(a, b):
    a, b = os.path.realpath(a), os.path.realpath(b)
    return os.path.commonpath([a, b]) in (a, b)


def stage(app, version, out_dir, uninstaller, compression=DEFAULT_COMPRESSION, cache_dir=DEFAULT_CACHE):
    """Fills out_dir (emptied first) with the setup's data files; returns a
    line that says how the package travels and its sizes."""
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
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(os.path.join(out_dir, "legal"))
    travels = _payload(app, version, out_dir, compression, cache_dir)
    for doc in sorted(glob.glob(os.path.join(ROOT, "data", "legal", "*.md"))):
        shutil.copyfile(doc, os.path.join(out_dir, "legal", os.path.basename(doc)))
    shutil.copyfile(os.path.join(ROOT, "data", "kestrune.ico"), os.path.join(out_dir, "kestrune.ico"))
    compress_uninstaller(uninstaller, os.path.join(out_dir, "uninstall.exe.xz"))

    archive = "payload.zip" if os.path.exists(os.path.join(out_dir, "payload.zip")) else "payload.zip.xz"
    with open(os.path.join(out_dir, "payload.json"), encoding="utf-8") as f:
        unpacked = json.load(f)["unpacked_bytes"]
    return (f"package ({travels}): {unpacked} bytes unpacked, "
            f"{archive} {os.path.getsize(os.path.join(out_dir, archive))} bytes")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("app_folder")
    ap.add_argument("version")
    ap.add_argument("--compression", default=DEFAULT_COMPRESSION, help="auto, deflate or xzN[e][/BLOCK_MB]")
    ap.add_argument("--uninstaller", help="the uninstaller the setup carries")
    ap.add_argument("--out", help="the staging folder (emptied first)")
    ap.add_argument("--cache", default=DEFAULT_CACHE, help="where compressed archives are kept for later builds")
    ap.add_argument("--check", action="store_true", help="only check the arguments")
    a = ap.parse_args(argv)
    try:
        compression = parse_compression(a.compression)
        check_version(a.version)
        if not os.path.isdir(a.app_folder):
            raise StageError(f"not a folder: {a.app_folder}")
    except StageError as e:
        print(f"stage_package: {e}", file=sys.stderr)
        return 2
    if a.check:
        return 0
    if not a.uninstaller or not a.out:
        ap.error("--uninstaller and --out are needed (or --check)")
    try:
        print(stage(a.app_folder, a.version, a.out, a.uninstaller, compression, a.cache))
    except (StageError, build_payload.PayloadError, OSError) as e:
        print(f"stage_package: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
