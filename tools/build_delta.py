#!/usr/bin/env python3
"""The data files of a delta setup: what turns one installed version (the
base, read from its full setup) into the application folder given.

    build_delta.py BASE_SETUP APP_FOLDER VERSION OUT_DIR --patch-tool LZMA_PATCH [--compression C]

BASE_SETUP is the full setup of the base version (signed or not): the files it
installs are exactly its package's members, so they are what the delta is
made against, and its payload.json names the base version. OUT_DIR gets

- delta.json.xz: delta.json, compressed; every file of the new version, each one of
    "same"   the installed file as it is (the same name, or another one with
             the same bytes),
    "patch"  a binary patch against the installed file of the same name, when
             the patch is smaller than the file compressed alone (windowed
             when the two together pass DELTA_PATCH_FILE_LIMIT),
    "whole"  carried in the package;
  with sizes and SHA-256 digests of the new file and of the base it takes;
- delta.bin: the patches one after the other (raw LZMA2 with the base as its
  dictionary, behind the header installer/engine/archive/lzma_patch.h reads);
- payload.zip (or payload.zip.xz, as C says, through stage_package.py's
  policy): every folder of the new version and the files that travel whole;
- payload.json: the new version's description (version, files and unpacked
  bytes of the whole version), the digest of that archive, and
  "base_version".

The setup checks every installed file against its digest before it uses it
and every patched file after it is decoded, and refuses an installation of
any other version. The output depends only on its inputs.
"""
import hashlib
import json
import lzma
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile

import build_payload
import pack_overlay

DELTA_MANIFEST = "delta.json"
COMPRESSED_DELTA_MANIFEST = "delta.json.xz"
DELTA_PATCHES = "delta.bin"
# The setup's limits (installer/engine/core/delta.h): delta.bin is read into
# memory whole; a patch's base and result are held in memory together.
DELTA_PATCHES_LIMIT = 32 << 20
DELTA_PATCH_FILE_LIMIT = 64 << 20
DELTA_WINDOWED_FILE_LIMIT = 4 << 30
PATCH_MAGIC = b"KESLZP01"
# Larger files: a windowed patch (segments of 8 MiB, each against the base's
# bytes around the same place, 8 MiB wider on each side).
WINDOWED_PATCH_MAGIC = b"KESLZP02"
WINDOW_SEGMENT = 8 << 20
WINDOW_MARGIN = 8 << 20


class DeltaError(Exception):
    pass


def _fold(name):
    return name.casefold()


def read_base_setup(setup, work):
    """The base setup's version and its package's files, unpacked below
    `work`: (version, {member name: (path, size, sha256 hex)})."""
    try:
        start, entries = pack_overlay.read_overlay(setup)
    except (pack_overlay.PackError, OSError) as e:
        raise DeltaError(f"{setup}: not a setup with data files ({e})") from None
    files = {name: (offset, size) for name, offset, size in entries}

    def data(name):
        offset, size = files[name]
        with open(setup, "rb") as f:
            f.seek(start + offset)
            return f.read(size)

    if "payload.json" not in files:
        raise DeltaError(f"{setup}: carries no package description")
    description = json.loads(data("payload.json"))
    if description.get("base_version"):
        raise DeltaError(f"{setup}: a delta setup; the base must be a full setup")
    version = description.get("version") or ""
    if not version:
        raise DeltaError(f"{setup}: its package has no version")
    zip_path = os.path.join(work, "base.zip")
    if "payload.zip" in files:
        with open(zip_path, "wb") as f:
            f.write(data("payload.zip"))
    elif "payload.zip.xz" in files:
        with open(zip_path, "wb") as f:
            f.write(lzma.decompress(data("payload.zip.xz"), format=lzma.FORMAT_XZ))
    else:
        raise DeltaError(f"{setup}: carries no package archive")
    if build_payload.sha256_of(zip_path) != (description.get("sha256") or "").lower():
        raise DeltaError(f"{setup}: its package archive does not match its description")
    base_dir = os.path.join(work, "base")
    out = {}
    with zipfile.ZipFile(zip_path) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            path = os.path.join(base_dir, f"{len(out)}")
            os.makedirs(base_dir, exist_ok=True)
            h = hashlib.sha256()
            with z.open(info) as src, open(path, "wb") as dst:
                while block := src.read(build_payload.BLOCK):
                    h.update(block)
                    dst.write(block)
            out[info.filename] = (path, info.file_size, h.hexdigest())
    os.remove(zip_path)
    return version, out


def compress_one_block(data):
    """An .xz file of one block with a dictionary no larger than needed, as the
    setup's decoder of small data files takes it."""
    dict_size = max(1 << 20, min(len(data), 64 << 20))
    filters = [{"id": lzma.FILTER_LZMA2, "preset": 9 | lzma.PRESET_EXTREME, "dict_size": dict_size}]
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32, filters=filters)


def read_manifest(folder):
    """delta.json as the setup carries it (compressed), as a dict (for tests)."""
    with open(os.path.join(folder, COMPRESSED_DELTA_MANIFEST), "rb") as f:
        return json.loads(lzma.decompress(f.read()))


def _whole_size(path):
    """What the file costs when it travels alone, compressed (the measure a
    patch must beat)."""
    with open(path, "rb") as f:
        return len(lzma.compress(f.read(), preset=6))


def make_patch(tool, base_path, new_path, base_size, base_sha, new_size, new_sha, work):
    """A patch of new_path against base_path: whole when both fit
    DELTA_PATCH_FILE_LIMIT together, else windowed."""
    stream = os.path.join(work, "stream")
    windowed = base_size + new_size > DELTA_PATCH_FILE_LIMIT
    options = ["--windowed", str(WINDOW_SEGMENT), str(WINDOW_MARGIN)] if windowed else []
    r = subprocess.run([tool, *options, base_path, new_path, stream], capture_output=True, text=True)
    if r.returncode != 0:
        raise DeltaError(f"lzma_patch failed: {r.stderr.strip()}")
    with open(stream, "rb") as f:
        body = f.read()
    os.remove(stream)
    header = ((WINDOWED_PATCH_MAGIC if windowed else PATCH_MAGIC) + struct.pack("<Q", base_size) + bytes.fromhex(base_sha) +
              struct.pack("<Q", new_size) + bytes.fromhex(new_sha))
    return header + body


def build(base_setup, app, version, out_dir, patch_tool, stage_payload):
    """Writes the delta's data files into out_dir (which exists); the package
    archive through stage_payload(folder, version, out_dir), the staging
    policy's compression. Returns a summary line."""
    if not patch_tool or not os.path.isfile(patch_tool):
        raise DeltaError(f"the patch tool is not built: {patch_tool}")
    work = tempfile.mkdtemp(prefix="kes-delta-")
    try:
        base_version, base = read_base_setup(base_setup, work)
        if base_version == version:
            raise DeltaError(f"the base setup is version {version} already")
        by_folded = {_fold(name): name for name in base}
        by_digest = {}
        for name in sorted(base):
            by_digest.setdefault(base[name][2], name)

        entries = build_payload.collect(app)
        build_payload.check_layout(entries)
        partial = os.path.join(work, "partial")
        os.makedirs(partial)
        files, patches = [], bytearray()
        counts = {"same": 0, "patch": 0, "whole": 0}
        total_bytes = 0
        for arcname, path, is_dir in entries:
            if is_dir:
                os.makedirs(os.path.join(partial, arcname), exist_ok=True)
                continue
            size = os.path.getsize(path)
            sha = build_payload.sha256_of(path)
            total_bytes += size
            entry = {"name": arcname, "size": size, "sha256": sha}
            same_name = by_folded.get(_fold(arcname))
            if same_name and base[same_name][2] == sha:
                source = same_name
            else:
                source = by_digest.get(sha)
            if source:
                _, bsize, bsha = base[source]
                entry.update({"from": "same", "base": source, "base_size": bsize, "base_sha256": bsha})
            elif same_name and base[same_name][1] <= DELTA_WINDOWED_FILE_LIMIT and size <= DELTA_WINDOWED_FILE_LIMIT:
                bpath, bsize, bsha = base[same_name]
                patch = make_patch(patch_tool, bpath, path, bsize, bsha, size, sha, work)
                if len(patch) < _whole_size(path) and len(patches) + len(patch) <= DELTA_PATCHES_LIMIT:
                    entry.update({"from": "patch", "base": same_name, "base_size": bsize, "base_sha256": bsha,
                                  "patch_offset": len(patches), "patch_size": len(patch)})
                    patches += patch
            if "from" not in entry:
                entry["from"] = "whole"
                dest = os.path.join(partial, arcname)
                shutil.copy2(path, dest)
            counts[entry["from"]] += 1
            files.append(entry)

        # A folder's time is its own, not that of the files just copied into it.
        for arcname, path, is_dir in reversed(entries):
            if is_dir:
                shutil.copystat(path, os.path.join(partial, arcname))

        manifest = {"format": 1, "base_version": base_version, "version": version, "files": files}
        # Carried compressed: the names and numbers shrink, the digests barely.
        text = json.dumps(manifest, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        with open(os.path.join(out_dir, COMPRESSED_DELTA_MANIFEST), "wb") as f:
            f.write(compress_one_block(text))
        with open(os.path.join(out_dir, DELTA_PATCHES), "wb") as f:
            f.write(patches)

        travels = stage_payload(partial, version, out_dir)
        # The description is the new version's, whole; its digest is the
        # archive's, which holds the folders and the files that travel whole.
        json_path = os.path.join(out_dir, "payload.json")
        with open(json_path, encoding="utf-8") as f:
            description = json.load(f)
        description.update({"files": len(files), "unpacked_bytes": total_bytes, "base_version": base_version})
        with open(json_path, "w", encoding="utf-8", newline="\n") as f:
            json.dump(description, f, indent=2, ensure_ascii=False)
            f.write("\n")
        return (f"delta {base_version} -> {version} ({travels}): {counts['same']} same, {counts['patch']} patched "
                f"({len(patches)} bytes of patches), {counts['whole']} whole")
    finally:
        shutil.rmtree(work, ignore_errors=True)
