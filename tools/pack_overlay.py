#!/usr/bin/env python3
"""Appends a folder of data files to a copy of an executable.

    pack_overlay.py STUB_EXE DATA_DIR OUT_EXE

OUT_EXE is STUB_EXE followed by the overlay that the setup unpacks at start
(installer/foundation/overlay_format.h):

    [image][file bytes ...][index][trailer]

index: per file, u32 name length, the UTF-8 name ('/' separated, relative to
DATA_DIR), u64 offset of its bytes from the overlay's start, u64 size, and the
32-byte SHA-256 of its bytes.
trailer (64 bytes): "KESOVL02", u64 overlay start (from the start of the
executable), u64 index offset and u64 index size (both from the overlay's
start), and the 32-byte SHA-256 of the index. Integers are little-endian. Files are listed in sorted order; empty
folders are not carried. Files are streamed, never read whole.

The file bytes are followed by up to 7 zero bytes, so that OUT_EXE ends on an
8-byte boundary: a signing tool appends the certificate table there without
padding, and the unpacker finds the trailer right before the table that the
PE header names.

OUT_EXE is written under a temporary name and renamed into place. A stub that
already carries an overlay is refused, as is a name the unpacker would refuse.
"""
import hashlib
import os
import stat
import struct
import sys

MAGIC = b"KESOVL02"
TRAILER = struct.Struct("<8sQQQ32s")
ENTRY_TAIL = struct.Struct("<QQ32s")
BLOCK = 1 << 20


class PackError(Exception):
    pass


def _check_name(rel):
    # The same rule as the unpacker: a plain relative path, no '.', '..', '\\',
    # ':' or control characters in any component.
    for comp in rel.split("/"):
        if comp in ("", ".", ".."):
            raise PackError(f"name refused: {rel}")
        if any(c in "\\:" or ord(c) < 0x20 for c in comp):
            raise PackError(f"name refused: {rel}")


def collect(data_dir):
    """Returns [(name, path, size)] in sorted order of the names."""
    out = []
    for dirpath, dirnames, filenames in os.walk(data_dir, followlinks=False):
        rel_dir = os.path.relpath(dirpath, data_dir)
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            path = os.path.join(dirpath, name)
            rel = name if rel_dir == "." else f"{rel_dir.replace(os.sep, '/')}/{name}"
            st = os.lstat(path)
            if not stat.S_ISREG(st.st_mode):
                raise PackError(f"not a regular file: {rel}")
            try:
                rel.encode("utf-8")
            except UnicodeEncodeError:
                raise PackError(f"name is not valid UTF-8: {rel!r}") from None
            _check_name(rel)
            out.append((rel, path, st.st_size))
    out.sort(key=lambda e: e[0].encode("utf-8"))
    return out


def data_end(path):
    """Where the executable's own bytes end: the start of its certificate
    table when it is signed, else its size."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(4096)
    if len(head) < 0x40 or head[:2] != b"MZ":
        return size
    (pe,) = struct.unpack_from("<I", head, 0x3C)
    if pe + 24 > len(head) or head[pe:pe + 4] != b"PE\0\0":
        return size
    opt = pe + 24
    (magic,) = struct.unpack_from("<H", head, opt)
    dirs = {0x10B: 96, 0x20B: 112}.get(magic)
    if dirs is None or opt + dirs + 5 * 8 > len(head):
        return size
    table, length = struct.unpack_from("<II", head, opt + dirs + 4 * 8)
    return table if table and length and table + length <= size else size


def is_signed(path):
    return data_end(path) != os.path.getsize(path)


def has_overlay(path):
    end = data_end(path)
    if end < TRAILER.size:
        return False
    with open(path, "rb") as f:
        f.seek(end - TRAILER.size)
        return f.read(len(MAGIC)) == MAGIC


def _copy(src, dst, size):
    """Copies `size` bytes and returns their SHA-256."""
    digest = hashlib.sha256()
    left = size
    while left:
        block = src.read(min(BLOCK, left))
        if not block:
            raise PackError(f"file shrank while packing: {src.name}")
        dst.write(block)
        digest.update(block)
        left -= len(block)
    if src.read(1):
        raise PackError(f"file grew while packing: {src.name}")
    return digest.digest()


def pack(stub_exe, data_dir, out_exe):
    if not os.path.isfile(stub_exe):
        raise PackError(f"not a file: {stub_exe}")
    if not os.path.isdir(data_dir):
        raise PackError(f"not a folder: {data_dir}")
    if has_overlay(stub_exe):
        raise PackError(f"{stub_exe} already carries data files")
    if is_signed(stub_exe):
        # Data appended after a signature would be outside what it signs.
        raise PackError(f"{stub_exe} is signed: pack first, then sign")
    entries = collect(data_dir)

    tmp = out_exe + ".tmp"
    try:
        with open(stub_exe, "rb") as src, open(tmp, "wb") as out:
            overlay_start = os.fstat(src.fileno()).st_size
            _copy(src, out, overlay_start)
            index = bytearray()
            offset = 0
            for name, path, size in entries:
                with open(path, "rb") as f:
                    digest = _copy(f, out, size)
                raw = name.encode("utf-8")
                index += struct.pack("<I", len(raw)) + raw + ENTRY_TAIL.pack(offset, size, digest)
                offset += size
            pad = -(overlay_start + offset + len(index) + TRAILER.size) % 8
            out.write(b"\0" * pad)
            offset += pad
            out.write(index)
            out.write(TRAILER.pack(MAGIC, overlay_start, offset, len(index), hashlib.sha256(index).digest()))
        os.chmod(tmp, os.stat(stub_exe).st_mode & 0o777)
        os.replace(tmp, out_exe)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
    return entries


def read_overlay(exe):
    """Parses an executable's overlay: (overlay_start, [(name, offset, size)]).
    Offsets are from the overlay's start. Raises PackError when there is none.
    The digests are in read_overlay_digests."""
    start, entries = read_overlay_digests(exe)
    return start, [(name, offset, length) for name, offset, length, _ in entries]


def read_overlay_digests(exe):
    """(overlay_start, [(name, offset, size, sha256)]): the raw 32-byte digest
    of each file as the index gives it."""
    size = data_end(exe)
    with open(exe, "rb") as f:
        if size < TRAILER.size:
            raise PackError("no overlay")
        f.seek(size - TRAILER.size)
        magic, start, index_offset, index_size, _ = TRAILER.unpack(f.read(TRAILER.size))
        if magic != MAGIC or start + index_offset + index_size != size - TRAILER.size:
            raise PackError("no overlay")
        f.seek(start + index_offset)
        index = f.read(index_size)
    entries = []
    pos = 0
    while pos < len(index):
        (n,) = struct.unpack_from("<I", index, pos)
        name = index[pos + 4:pos + 4 + n].decode("utf-8")
        offset, length, digest = ENTRY_TAIL.unpack_from(index, pos + 4 + n)
        entries.append((name, offset, length, digest))
        pos += 4 + n + ENTRY_TAIL.size
    return start, entries


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 3:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        entries = pack(*argv)
    except (PackError, OSError) as e:
        print(f"pack_overlay: {e}", file=sys.stderr)
        return 1
    print(f"packed {len(entries)} files, {sum(e[2] for e in entries)} bytes into {argv[2]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
