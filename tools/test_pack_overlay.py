#!/usr/bin/env python3
"""Tests of pack_overlay.py against the byte layout that the unpacker reads."""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "pack_overlay.py")
sys.path.insert(0, HERE)
import pack_overlay  # noqa: E402


def run_tool(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def fake_pe(cert_table, size):
    """A PE32+ header naming a certificate table (offset, length), padded to size."""
    head = bytearray(size)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x80)
    head[0x80:0x84] = b"PE\0\0"
    opt = 0x80 + 24
    struct.pack_into("<H", head, 0x80 + 4 + 16, 240)  # size of the optional header
    struct.pack_into("<H", head, opt, 0x20B)
    struct.pack_into("<I", head, opt + 108, 16)  # number of data directories
    struct.pack_into("<II", head, opt + 112 + 4 * 8, *cert_table)
    return bytes(head)


class PackOverlayTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kes-overlay-test-")
        self.stub = os.path.join(self.tmp, "stub.exe")
        self.data = os.path.join(self.tmp, "data")
        self.out = os.path.join(self.tmp, "out.exe")
        self.stub_bytes = b"MZ" + os.urandom(4093)
        write(self.stub, self.stub_bytes)
        os.makedirs(self.data)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_layout(self):
        files = {
            "payload.zip": os.urandom(2 * 1024 * 1024 + 3),
            "payload.json": b'{"version": "8.2.0"}',
            "kestrune.ico": b"\0\0\1\0",
            "uninstaller.flag": b"",
            "legal/eula.tr.md": "S\u00f6zle\u015fme".encode("utf-8"),
            "legal/\u00e7/x.md": b"nested",
        }
        for rel, data in files.items():
            write(os.path.join(self.data, *rel.split("/")), data)
        os.makedirs(os.path.join(self.data, "empty"))
        r = run_tool(self.stub, self.data, self.out)
        self.assertEqual(r.returncode, 0, r.stderr)

        with open(self.out, "rb") as f:
            blob = f.read()
        self.assertTrue(blob.startswith(self.stub_bytes))
        magic, start, index_offset, index_size, index_digest = struct.unpack("<8sQQQ32s", blob[-64:])
        self.assertEqual(magic, b"KESOVL02")
        self.assertEqual(start, len(self.stub_bytes))
        # The file bytes, then zero bytes up to the 8-byte boundary at which
        # a signing tool would place its certificate table.
        self.assertEqual(len(blob) % 8, 0)
        self.assertLess(index_offset - sum(len(d) for d in files.values()), 8)
        self.assertEqual(start + index_offset + index_size, len(blob) - 64)

        index = blob[start + index_offset:start + index_offset + index_size]
        self.assertEqual(index_digest, hashlib.sha256(index).digest())
        found = {}
        names = []
        pos = 0
        while pos < len(index):
            (n,) = struct.unpack_from("<I", index, pos)
            name = index[pos + 4:pos + 4 + n].decode("utf-8")
            offset, size, digest = struct.unpack_from("<QQ32s", index, pos + 4 + n)
            pos += 4 + n + 48
            names.append(name)
            found[name] = blob[start + offset:start + offset + size]
            self.assertEqual(digest, hashlib.sha256(found[name]).digest(), name)
        self.assertEqual(pos, len(index))
        self.assertEqual(found, files)
        self.assertEqual(names, sorted(names, key=lambda s: s.encode("utf-8")))
        self.assertEqual(pack_overlay.read_overlay(self.out)[0], start)

    def test_empty_folder_gives_an_empty_index(self):
        self.assertEqual(run_tool(self.stub, self.data, self.out).returncode, 0)
        with open(self.out, "rb") as f:
            blob = f.read()
        pad = -(len(self.stub_bytes) + 64) % 8
        self.assertEqual(len(blob), len(self.stub_bytes) + pad + 64)
        self.assertEqual(struct.unpack("<8sQQQ32s", blob[-64:]),
                         (b"KESOVL02", len(self.stub_bytes), pad, 0, hashlib.sha256(b"").digest()))

    def test_refusals(self):
        write(os.path.join(self.data, "a.txt"), b"a")
        self.assertEqual(run_tool(self.stub, self.data, self.out).returncode, 0)
        again = os.path.join(self.tmp, "again.exe")
        bad_data = os.path.join(self.tmp, "bad")
        write(os.path.join(bad_data, "a\\b"), b"")
        linked = os.path.join(self.tmp, "linked")
        os.makedirs(linked)
        os.symlink(self.stub, os.path.join(linked, "link"))
        signed = os.path.join(self.tmp, "signed.exe")
        write(signed, fake_pe(cert_table=(4096, 512), size=4096 + 512))
        cases = [
            ("stub already packed", (self.out, self.data, again)),
            ("stub already signed", (signed, self.data, again)),
            ("missing stub", (os.path.join(self.tmp, "none.exe"), self.data, again)),
            ("missing data folder", (self.stub, os.path.join(self.tmp, "none"), again)),
            ("backslash in a name", (self.stub, bad_data, again)),
            ("symbolic link", (self.stub, linked, again)),
        ]
        for label, args in cases:
            with self.subTest(label):
                r = run_tool(*args)
                self.assertEqual(r.returncode, 1, label)
                self.assertFalse(os.path.exists(again), label)


    def test_signed_executable_is_read_up_to_its_certificate_table(self):
        write(os.path.join(self.data, "a.txt"), b"abc")
        write(self.stub, fake_pe(cert_table=(0, 0), size=4096))
        self.assertEqual(run_tool(self.stub, self.data, self.out).returncode, 0, "pack")
        with open(self.out, "rb") as f:
            blob = bytearray(f.read())
        end = len(blob)
        struct.pack_into("<II", blob, 0x80 + 24 + 112 + 4 * 8, end, 64)
        write(self.out, bytes(blob) + b"S" * 64)
        self.assertEqual(pack_overlay.data_end(self.out), end)
        self.assertTrue(pack_overlay.has_overlay(self.out))
        self.assertEqual([e[0] for e in pack_overlay.read_overlay(self.out)[1]], ["a.txt"])


if __name__ == "__main__":
    unittest.main()
