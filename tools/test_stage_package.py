#!/usr/bin/env python3
"""Tests of stage_package.py: the setup's data files as the packaging policy
makes them (which compression "auto" takes, the cache, what the folder holds)."""
import contextlib
import hashlib
import io
import json
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "stage_package.py")
sys.path.insert(0, HERE)
import compress_payload  # noqa: E402
import pack_overlay  # noqa: E402
import stage_package  # noqa: E402


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tree(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)


class StagePackageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kes-stage-test-")
        self.cache = os.path.join(self.tmp, "cache")
        self.uninstaller = os.path.join(self.tmp, "uninstall.exe")
        write(self.uninstaller, b"MZ" + b"uninstaller " * 5000)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def app(self, name, compressible):
        """An application folder whose files shrink a lot under LZMA, or not at all."""
        app = os.path.join(self.tmp, name)
        rng = random.Random(name)
        if compressible:
            body = lambda i: (f"row {i}: the same words again " * 4000).encode()  # noqa: E731
        else:
            body = lambda i: rng.randbytes(60000)  # noqa: E731
        write(os.path.join(app, "Kestrune.exe"), b"MZ" + body(0))
        for i in range(1, 6):
            write(os.path.join(app, "_internal", f"part{i}.bin"), body(i))
        return app

    def stage(self, app, out, compression="auto", version="1.2.3"):
        with contextlib.redirect_stdout(io.StringIO()):
            return stage_package.stage(app, version, out, self.uninstaller, compression, self.cache)

    def archive_bytes(self, out):
        """The ZIP the setup unpacks, and the digest payload.json names."""
        plain = os.path.join(out, "payload.zip")
        if os.path.exists(plain):
            with open(plain, "rb") as f:
                data = f.read()
        else:
            with open(plain + ".xz", "rb") as f:
                data = lzma.decompress(f.read())
        with open(os.path.join(out, "payload.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["sha256"], hashlib.sha256(data).hexdigest())
        return data

    def test_auto_compresses_as_a_whole_only_when_it_pays(self):
        cases = [("compressible", True, "payload.zip.xz", zipfile.ZIP_STORED),
                 ("incompressible", False, "payload.zip", zipfile.ZIP_DEFLATED)]
        for name, compressible, archive, member_kind in cases:
            with self.subTest(name):
                out = os.path.join(self.tmp, "stage-" + name)
                line = self.stage(self.app(name, compressible), out)
                self.assertIn(archive + " ", line)
                data = self.archive_bytes(out)
                with zipfile.ZipFile(io.BytesIO(data)) as zf:
                    kinds = {i.compress_type for i in zf.infolist() if not i.is_dir() and i.file_size}
                    self.assertEqual(kinds, {member_kind})
                    self.assertIn("Kestrune.exe", zf.namelist())
                expected = ["kestrune.ico", "payload.json", archive, "uninstall.exe.xz"]
                legal = sorted(f for f in os.listdir(os.path.join(HERE, "..", "data", "legal")) if f.endswith(".md"))
                self.assertEqual(tree(out), sorted(expected + [os.path.join("legal", f) for f in legal]))

    def test_the_limit_is_four_fifths_of_the_deflated_size(self):
        for deflated, packed, solid in [(1000, 800, True), (1000, 801, False), (1000, 1200, False), (5, 4, True)]:
            self.assertEqual(stage_package.solid_pays(deflated, packed), solid, (deflated, packed))

    def test_uninstaller_travels_compressed_in_one_block_with_a_small_dictionary(self):
        out = os.path.join(self.tmp, "stage")
        self.stage(self.app("app", True), out, "deflate")
        with open(os.path.join(out, "uninstall.exe.xz"), "rb") as f:
            packed = f.read()
        with open(self.uninstaller, "rb") as f:
            self.assertEqual(lzma.decompress(packed), f.read())
        # The setup's decoder accepts one block with a dictionary of at most 4 MiB: the same bytes as xz makes them.
        if shutil.which("xz"):
            made = subprocess.run(["xz", "--format=xz", "--check=crc32", "-T1", "--lzma2=preset=9e,dict=4MiB", "-c",
                                   self.uninstaller], capture_output=True, check=True).stdout
            self.assertEqual(packed, made)

    def test_a_later_build_of_the_same_folder_takes_the_cache_and_the_same_bytes(self):
        app = self.app("app", True)
        first, second = os.path.join(self.tmp, "one"), os.path.join(self.tmp, "two")
        self.stage(app, first, "xz6/1", version="1.0")
        with mock.patch.object(compress_payload, "compress", side_effect=AssertionError("compressed again")):
            self.stage(app, second, "xz6/1", version="2.0")  # another version: the archive's bytes are the same
        with open(os.path.join(first, "payload.zip.xz"), "rb") as a, open(os.path.join(second, "payload.zip.xz"),
                                                                          "rb") as b:
            self.assertEqual(a.read(), b.read())
        # Another compression is another entry, and the cache stays small.
        for block in range(2, 8):
            self.stage(app, second, f"xz6/{block}")
        self.assertLessEqual(len(os.listdir(self.cache)), stage_package.CACHE_KEEPS)
        self.assertEqual([f for f in os.listdir(self.cache) if not f.endswith(".xz")], [])

    def test_compression_forms(self):
        good = {"auto": ("auto", 9, False, 32), "deflate": ("deflate", 9, False, 32),
                "xz6": ("xz", 6, False, 32), "xz9e": ("xz", 9, True, 32), "xz9e/64": ("xz", 9, True, 64),
                "xz0/1": ("xz", 0, False, 1)}
        for text, (kind, preset, extreme, block) in good.items():
            c = stage_package.parse_compression(text)
            self.assertEqual((c.kind, c.preset, c.extreme, c.block_mb), (kind, preset, extreme, block), text)
        for text in ["", "xz", "xz10", "xz9x", "xz9e/", "xz9/0", "xz9/2048", "gzip", "Auto", "xz9e/32 "]:
            with self.assertRaises(stage_package.StageError, msg=text):
                stage_package.parse_compression(text)

    def test_wrong_arguments_fail_before_anything_is_written(self):
        app = self.app("app", True)
        out = os.path.join(self.tmp, "stage")
        for args in [["--compression=xz12"], ["--compression", "zstd"]]:
            r = subprocess.run([sys.executable, TOOL, *args, app, "1.0", "--check"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 2, r.stderr)
        for version in ["1.2.3.4.5", "v1", "1..2", "123456", ""]:
            r = subprocess.run([sys.executable, TOOL, app, version, "--uninstaller", self.uninstaller, "--out", out,
                                "--cache", self.cache], capture_output=True, text=True)
            self.assertEqual(r.returncode, 2, version)
            self.assertIn("version", r.stderr)
        r = subprocess.run([sys.executable, TOOL, app, "1.0", "--check"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_a_staging_folder_around_or_inside_the_application_is_refused_and_nothing_goes(self):
        app = self.app("app", True)
        before = tree(app)
        for out in (app, os.path.join(app, "_internal"), self.tmp):
            with self.assertRaises(stage_package.StageError):
                self.stage(app, out)
            self.assertEqual(tree(app), before)


def pe_program(checksum=0, certificate=(0, 0), size=4096):
    """A PE32+ image of `size` bytes (headers, then filler) with the given CheckSum and certificate entry."""
    b = bytearray(size)
    b[0:2] = b"MZ"
    struct.pack_into("<I", b, 0x3C, 0x80)
    b[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<H", b, 0x80 + 4 + 16, 240)  # optional header size
    opt = 0x80 + 24
    struct.pack_into("<H", b, opt, 0x20B)
    struct.pack_into("<I", b, opt + 64, checksum)
    struct.pack_into("<I", b, opt + 108, 16)  # data directories
    struct.pack_into("<II", b, opt + 112 + 4 * 8, *certificate)
    for i in range(opt + 240, size):
        b[i] = (i * 7) & 0xFF
    return b


# Stands in for tools/lzma_patch (native): its "stream" is the SHA-256 of the base it was given and the
# result's bytes, so a test sees what it was handed.
STAND_IN_TOOL = """#!/usr/bin/env python3
import hashlib, sys
base, result = (open(p, "rb").read() for p in sys.argv[1:3])
open(sys.argv[3], "wb").write(hashlib.sha256(base).digest() + result)
"""


class UninstallerPatchTest(unittest.TestCase):
    """The uninstaller as a patch against the setup program: the header the setup checks, the base it sees."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kes-patch-test-")
        self.tool = os.path.join(self.tmp, "lzma_patch")
        write(self.tool, STAND_IN_TOOL.encode())
        os.chmod(self.tool, 0o755)
        self.uninstaller = os.path.join(self.tmp, "uninstall.exe")
        write(self.uninstaller, b"MZ" + b"uninstaller " * 500)
        self.program = os.path.join(self.tmp, "setup-stub.exe")
        write(self.program, bytes(pe_program(checksum=0x1234)))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_signing_fields_cleared_give_one_base_signed_or_not(self):
        unsigned = pe_program(checksum=0x1234)
        signed = pe_program(checksum=0xBEEF, certificate=(0x9000, 0x600))
        self.assertNotEqual(unsigned, signed)
        cleared = stage_package.clear_signing_fields(bytearray(unsigned))
        self.assertEqual(cleared, stage_package.clear_signing_fields(signed))
        self.assertEqual(cleared, pe_program())
        for label, bad in [("not MZ", b"XX" + bytes(unsigned[2:])), ("cut in the header", bytes(unsigned[:0x90]))]:
            with self.subTest(label), self.assertRaises(stage_package.StageError):
                stage_package.clear_signing_fields(bytearray(bad))

    def test_the_header_names_the_cleared_base_and_the_uninstaller(self):
        out = os.path.join(self.tmp, "uninstall.exe.patch")
        stage_package.patch_uninstaller(self.uninstaller, self.program, out, self.tool)
        with open(out, "rb") as f:
            patch = f.read()
        with open(self.uninstaller, "rb") as f:
            result = f.read()
        base = bytes(pe_program())
        magic, base_size, base_sha, size, sha = struct.unpack_from("<8sQ32sQ32s", patch)
        self.assertEqual((magic, base_size, base_sha), (b"KESLZP01", len(base), hashlib.sha256(base).digest()))
        self.assertEqual((size, sha), (len(result), hashlib.sha256(result).digest()))
        self.assertEqual(patch[88:], hashlib.sha256(base).digest() + result, "the tool was given the cleared base")

    def test_a_program_that_already_carries_data_or_a_signature_is_no_base(self):
        data = os.path.join(self.tmp, "data")
        write(os.path.join(data, "a.txt"), b"a")
        packed = os.path.join(self.tmp, "packed.exe")
        with contextlib.redirect_stdout(io.StringIO()):
            pack_overlay.pack(self.program, data, packed)
        signed = os.path.join(self.tmp, "signed.exe")
        write(signed, bytes(pe_program(certificate=(4096, 8), size=4096)) + b"SIGNATUR")
        for program in (packed, signed):
            with self.subTest(os.path.basename(program)), self.assertRaises(stage_package.StageError):
                stage_package.patch_uninstaller(self.uninstaller, program, os.path.join(self.tmp, "p"), self.tool)

    def test_stage_carries_the_patch_and_the_development_copy_the_compressed_uninstaller(self):
        app = os.path.join(self.tmp, "app")
        write(os.path.join(app, "Kestrune.exe"), b"MZ app")
        write(os.path.join(app, "_internal", "a.bin"), b"a")
        out, dev = os.path.join(self.tmp, "release"), os.path.join(self.tmp, "dev")
        with contextlib.redirect_stdout(io.StringIO()):
            line = stage_package.stage(app, "1.0", out, self.uninstaller, "deflate", None, self.program, self.tool, dev)
        self.assertIn("uninstall.exe.patch ", line)
        release_files, dev_files = tree(out), tree(dev)
        self.assertIn("uninstall.exe.patch", release_files)
        self.assertNotIn("uninstall.exe.xz", release_files)
        self.assertEqual([f for f in dev_files if f.startswith("uninstall")], ["uninstall.exe.xz"])
        self.assertEqual([f for f in release_files if not f.startswith("uninstall")],
                         [f for f in dev_files if not f.startswith("uninstall")])
        with open(os.path.join(dev, "uninstall.exe.xz"), "rb") as f, open(self.uninstaller, "rb") as u:
            self.assertEqual(lzma.decompress(f.read()), u.read())


if __name__ == "__main__":
    unittest.main()
