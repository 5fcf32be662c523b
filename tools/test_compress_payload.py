#!/usr/bin/env python3
"""Tests of compress_payload.py and build_payload.py --stored: the compressed
package decompresses to the exact archive, in blocks that hold whole members,
with the central directory alone in the last block."""
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compress_payload  # noqa: E402


def streams(data):
    """[(decompressed bytes, uses the x86 filter)] of each .xz stream, walked from the end."""
    out = []
    end = len(data)
    while end > 0:
        footer = data[end - 12:end]
        assert footer[-2:] == b"YZ", "stream footer"
        backward = (struct.unpack("<I", footer[4:8])[0] + 1) * 4
        index_start = end - 12 - backward
        # Decode from the stream header found by scanning back for its magic.
        start = data.rfind(b"\xfd7zXZ\x00", 0, index_start)
        piece = data[start:end]
        # The block header's flags name how many filters the block has: two is x86 then LZMA2.
        out.append((lzma.decompress(piece, format=lzma.FORMAT_XZ), piece[12 + 1] & 3 == 1))
        end = start
    return out[::-1]


class CompressPayloadTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kes-compress-test-")
        app = os.path.join(self.tmp, "app")
        os.makedirs(os.path.join(app, "_internal", "b"))
        with open(os.path.join(app, "Kestrune.exe"), "wb") as f:
            f.write(b"MZ" + os.urandom(40000))
        for i in range(30):
            ext = ["dll", "txt", "py"][i % 3]
            body = (b"MZ" if ext == "dll" else b"") + (f"file {i} ".encode() * (2000 + 300 * i))
            with open(os.path.join(app, "_internal", "b" if i % 2 else "", f"m{i:02}.{ext}"), "wb") as f:
                f.write(body)
        out = os.path.join(self.tmp, "out")
        subprocess.run([sys.executable, os.path.join(HERE, "build_payload.py"), "--stored", app, "1.0", out],
                       check=True, capture_output=True)
        self.zip = os.path.join(out, "payload.zip")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_stored_members_grouped_by_kind(self):
        with zipfile.ZipFile(self.zip) as zf:
            infos = sorted(zf.infolist(), key=lambda i: i.header_offset)
        self.assertTrue(all(i.compress_type == zipfile.ZIP_STORED for i in infos))
        kinds = [i.filename.rsplit(".", 1)[-1] for i in infos if not i.is_dir()]
        self.assertEqual(kinds, sorted(kinds))  # like lies next to like
        dirs = [i.is_dir() for i in infos]
        self.assertEqual(dirs, sorted(dirs, reverse=True))  # folders first

    def test_blocks_hold_whole_members_and_the_directory_comes_alone(self):
        xz = os.path.join(self.tmp, "p.xz")
        r = compress_payload.compress(self.zip, xz, preset=1, block_mb=0.05, x86="auto", jobs=1)
        with open(self.zip, "rb") as f:
            original = f.read()
        with open(xz, "rb") as f:
            packed = f.read()
        self.assertEqual(lzma.decompress(packed), original)  # xz -dc gives the archive back
        pieces = streams(packed)
        self.assertEqual(len(pieces), r["blocks"])
        self.assertGreater(len(pieces), 3)
        with zipfile.ZipFile(self.zip) as zf:
            starts = {i.header_offset for i in zf.infolist()}
            cd = zf.start_dir
        at = 0
        for data, _ in pieces[:-1]:
            self.assertIn(at, starts)  # every data block begins with a member
            at += len(data)
        self.assertEqual(at, cd)  # the last block is the central directory and the end records
        self.assertFalse(pieces[-1][1])
        self.assertTrue(any(x86 for _, x86 in pieces[:-1]))  # blocks of executables through the x86 filter


if __name__ == "__main__":
    unittest.main()
