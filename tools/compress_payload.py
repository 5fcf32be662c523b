#!/usr/bin/env python3
"""Compresses the program package as a whole for the setup to carry.

    compress_payload.py [--preset N] [--extreme] [--block-mb MB] [--dict-mb MB]
                        [--x86 auto|on|off] [--jobs N] PAYLOAD_ZIP OUT_XZ

OUT_XZ is an .xz file (LZMA2, concatenated streams of one block each, every
block with its own CRC-32) whose decompressed bytes are exactly PAYLOAD_ZIP,
so `xz -dc OUT_XZ` gives the archive back and payload.json's sha256 still
names it. The layout is what lets the setup unpack it quickly and safely:

- blocks are independent and end at member boundaries (a block holds whole
  members, local headers included), so several threads each decode and unpack
  blocks of their own;
- the central directory and the end records form the last block, which the
  setup decodes first and alone: every member name is judged before anything
  is written;
- with --x86 auto, blocks whose bytes are mostly Windows executables (MZ)
  go through the x86 branch filter first; it is off by default, because on
  real 64-bit Windows DLLs it made the package larger, not smaller;
- a block's dictionary is no larger than the block (nor than --dict-mb,
  default the block size), so the setup's memory is bounded by it, whatever
  the package's size.

Members should be stored (build_payload.py --stored): deflated members do not
compress further.
"""
import argparse
import lzma
import os
import struct
import sys
import zipfile
from concurrent.futures import ProcessPoolExecutor

MIB = 1 << 20


def member_spans(zip_path):
    """[(start, end, is_pe)] of each member in file order, and the offset
    where the central directory starts."""
    with zipfile.ZipFile(zip_path) as zf:
        infos = sorted(zf.infolist(), key=lambda i: i.header_offset)
        cd_offset = zf.start_dir
    spans = []
    with open(zip_path, "rb") as f:
        for k, info in enumerate(infos):
            end = infos[k + 1].header_offset if k + 1 < len(infos) else cd_offset
            f.seek(info.header_offset)
            fixed = f.read(30)
            name_len, extra_len = struct.unpack("<HH", fixed[26:30])
            f.seek(info.header_offset + 30 + name_len + extra_len)
            spans.append((info.header_offset, end, info.file_size > 0 and f.read(2) == b"MZ"))
    return spans, cd_offset


def plan_blocks(spans, cd_offset, size, block_bytes, x86):
    """[(start, end, use_x86)]: members grouped up to block_bytes, a block
    ending at a member boundary; the central directory on its own."""
    blocks = []
    start = pe = 0
    for s, e, is_pe in spans:
        if e - start > block_bytes and s > start:
            blocks.append((start, s, pe))
            start, pe = s, 0
        if is_pe:
            pe += e - s
    if cd_offset > start:
        blocks.append((start, cd_offset, pe))
    blocks.append((cd_offset, size, 0))
    out = []
    for k, (s, e, pe_bytes) in enumerate(blocks):
        data_block = k + 1 < len(blocks)  # the central directory holds no machine code
        use = data_block and (x86 == "on" or (x86 == "auto" and pe_bytes * 2 > e - s))
        out.append((s, e, use))
    return out


def compress_block(args):
    zip_path, start, end, use_x86, preset, dict_size = args
    with open(zip_path, "rb") as f:
        f.seek(start)
        data = f.read(end - start)
    # The dictionary never needs to be larger than the block.
    dict_size = max(4096, min(dict_size, 1 << max(12, (len(data) - 1).bit_length())))
    filters = ([{"id": lzma.FILTER_X86}] if use_x86 else []) + [
        {"id": lzma.FILTER_LZMA2, "preset": preset, "dict_size": dict_size}]
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32, filters=filters)


def compress(zip_path, out_path, preset=9, extreme=False, block_mb=64, x86="off", jobs=None, dict_mb=None):
    size = os.path.getsize(zip_path)
    spans, cd_offset = member_spans(zip_path)
    block_bytes = int(block_mb * MIB)
    blocks = plan_blocks(spans, cd_offset, size, block_bytes, x86)
    level = preset | (lzma.PRESET_EXTREME if extreme else 0)
    dict_bytes = int((dict_mb or block_mb) * MIB)
    work = [(zip_path, s, e, use, level, dict_bytes) for s, e, use in blocks]
    tmp = out_path + ".tmp"
    written = 0
    try:
        with open(tmp, "wb") as out, ProcessPoolExecutor(max_workers=jobs or os.cpu_count() or 1) as pool:
            for piece in pool.map(compress_block, work):
                out.write(piece)
                written += len(piece)
        os.replace(tmp, out_path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
    return {"blocks": len(blocks), "x86_blocks": sum(1 for b in blocks if b[2]), "zip_bytes": size,
            "xz_bytes": written}


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("zip")
    ap.add_argument("out")
    ap.add_argument("--preset", type=int, default=9, choices=range(10))
    ap.add_argument("--extreme", action="store_true")
    ap.add_argument("--block-mb", type=float, default=64)
    ap.add_argument("--dict-mb", type=float, default=None)
    ap.add_argument("--x86", choices=("auto", "on", "off"), default="off")
    ap.add_argument("--jobs", type=int, default=None)
    a = ap.parse_args(argv)
    if a.block_mb < 1 or a.block_mb > 1024:
        ap.error("--block-mb: from 1 to 1024")
    if a.dict_mb is not None and not 1 <= a.dict_mb <= 64:
        ap.error("--dict-mb: from 1 to 64")
    r = compress(a.zip, a.out, a.preset, a.extreme, a.block_mb, a.x86, a.jobs, a.dict_mb)
    print(f"compressed: {r['zip_bytes']} -> {r['xz_bytes']} bytes in {r['blocks']} blocks "
          f"({r['x86_blocks']} through the x86 filter)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
