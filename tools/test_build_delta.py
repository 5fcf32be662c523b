#!/usr/bin/env python3
"""Tests of build_delta.py (through stage_package.stage): which file of the new
version travels how, what the setup's description and archive hold, the
patches' place and header, the bases it refuses, and the same bytes twice."""
import contextlib
import hashlib
import io
import json
import os
import random
import shutil
import struct
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import build_delta  # noqa: E402
import pack_overlay  # noqa: E402
import stage_package  # noqa: E402
from test_stage_package import pe_program, tree, write  # noqa: E402

# Stands in for tools/lzma_patch (native): its "stream" names the base and the
# result by their digests (after the segment and margin it was given, for a
# windowed patch), so a test sees what it was handed (and a patch is always small).
STAND_IN_TOOL = """#!/usr/bin/env python3
import hashlib, struct, sys
args = sys.argv[1:]
layout = b""
if args[0] == "--windowed":
    layout = struct.pack("<II", int(args[1]), int(args[2]))
    args = args[3:]
base, result = (open(p, "rb").read() for p in args[:2])
open(args[2], "wb").write(layout + hashlib.sha256(base).digest() + hashlib.sha256(result).digest())
"""


def sha(data):
    return hashlib.sha256(data).hexdigest()


class BuildDeltaTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kes-delta-test-")
        self.tool = os.path.join(self.tmp, "lzma_patch")
        write(self.tool, STAND_IN_TOOL.encode())
        os.chmod(self.tool, 0o755)
        self.program = os.path.join(self.tmp, "setup-stub.exe")
        write(self.program, bytes(pe_program()))
        self.uninstaller = os.path.join(self.tmp, "uninstall.exe")
        write(self.uninstaller, b"MZ uninstaller")
        rng = random.Random(7)
        self.big = rng.randbytes(200_000)  # does not compress: a patch pays
        self.app_a = self.app("a", {
            "Kestrune.exe": b"MZ" + self.big,
            "_internal/same.bin": b"unchanged " * 100,
            "_internal/gone.txt": b"only in A",
            "README.txt": b"read me " * 50,
        })
        changed = bytearray(b"MZ" + self.big)
        changed[1000:1004] = b"B!B!"
        self.new_exe = bytes(changed)
        self.app_b = self.app("b", {
            "Kestrune.exe": self.new_exe,
            "_internal/same.bin": b"unchanged " * 100,
            "_internal/new.txt": b"only in B",
            "_internal/docs/README.txt": b"read me " * 50,  # moved, the same bytes
        })
        os.makedirs(os.path.join(self.app_b, "_internal", "empty"))
        self.base = self.setup(self.app_a, "1.0.0", "A.exe")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def app(self, name, files):
        folder = os.path.join(self.tmp, "app-" + name)
        for rel, data in files.items():
            write(os.path.join(folder, *rel.split("/")), data)
        return folder

    def stage(self, app, version, out, delta_from=None):
        with contextlib.redirect_stdout(io.StringIO()):
            return stage_package.stage(app, version, out, self.uninstaller, "deflate", None, self.program, self.tool,
                                       None, delta_from)

    def setup(self, app, version, name, delta_from=None):
        out = os.path.join(self.tmp, name + "-stage")
        self.stage(app, version, out, delta_from)
        exe = os.path.join(self.tmp, name)
        with contextlib.redirect_stdout(io.StringIO()):
            pack_overlay.pack(self.program, out, exe)
        return exe

    def read(self, folder, name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    def test_each_file_travels_the_cheapest_way_and_the_description_is_the_whole_version(self):
        out = os.path.join(self.tmp, "delta")
        line = self.stage(self.app_b, "2.0.0", out, self.base)
        self.assertIn("delta 1.0.0 -> 2.0.0", line)
        manifest = build_delta.read_manifest(out)
        self.assertEqual((manifest["format"], manifest["base_version"], manifest["version"]), (1, "1.0.0", "2.0.0"))
        files = {f["name"]: f for f in manifest["files"]}
        self.assertEqual(sorted(files), ["Kestrune.exe", "_internal/docs/README.txt", "_internal/new.txt",
                                         "_internal/same.bin"])
        self.assertEqual({n: f["from"] for n, f in files.items()},
                         {"Kestrune.exe": "patch", "_internal/docs/README.txt": "same", "_internal/new.txt": "whole",
                          "_internal/same.bin": "same"})
        self.assertEqual(files["_internal/docs/README.txt"]["base"], "README.txt")
        for f in files.values():
            data = self.read(self.app_b, f["name"])
            self.assertEqual((f["size"], f["sha256"]), (len(data), sha(data)))

        # The patch: where delta.json says, its header naming the installed base and the new file.
        exe = files["Kestrune.exe"]
        patches = self.read(out, "delta.bin")
        patch = patches[exe["patch_offset"]:exe["patch_offset"] + exe["patch_size"]]
        self.assertEqual(len(patches), exe["patch_size"])
        old = b"MZ" + self.big
        magic, base_size, base_sha, size, new_sha = struct.unpack_from("<8sQ32sQ32s", patch)
        self.assertEqual((magic, base_size, base_sha.hex(), size, new_sha.hex()),
                         (b"KESLZP01", len(old), sha(old), len(self.new_exe), sha(self.new_exe)))
        self.assertEqual((exe["base"], exe["base_size"], exe["base_sha256"]), ("Kestrune.exe", len(old), sha(old)))

        # The archive: every folder of B, and only the files that travel whole.
        description = json.loads(self.read(out, "payload.json"))
        archive = self.read(out, "payload.zip")
        self.assertEqual(description["sha256"], sha(archive))
        with zipfile.ZipFile(io.BytesIO(archive)) as z:
            self.assertEqual(sorted(z.namelist()),
                             ["_internal/", "_internal/docs/", "_internal/empty/", "_internal/new.txt"])
        sizes = [len(self.read(self.app_b, n)) for n in files]
        self.assertEqual((description["version"], description["base_version"], description["files"],
                          description["unpacked_bytes"]), ("2.0.0", "1.0.0", 4, sum(sizes)))
        # The rest of a setup's data files, as a full setup has them.
        self.assertIn("uninstall.exe.patch", tree(out))

    def test_the_same_inputs_give_the_same_bytes(self):
        one, two = os.path.join(self.tmp, "one"), os.path.join(self.tmp, "two")
        self.stage(self.app_b, "2.0.0", one, self.base)
        self.stage(self.app_b, "2.0.0", two, self.base)
        for name in tree(one):
            self.assertEqual(self.read(one, name), self.read(two, name), name)

    def test_a_base_that_is_no_full_setup_of_another_version_is_refused(self):
        delta = self.setup(self.app_b, "2.0.0", "B-delta.exe", self.base)
        not_a_setup = os.path.join(self.tmp, "plain.exe")
        write(not_a_setup, bytes(pe_program()))
        cases = [
            ("a delta setup", delta, "a delta setup"),
            ("the same version", self.base, "version 2.0.0 already"),
            ("a program without data files", not_a_setup, "not a setup"),
        ]
        for label, base, said in cases:
            with self.subTest(label):
                version = "2.0.0" if label != "a delta setup" else "3.0.0"
                if label == "the same version":
                    base = self.setup(self.app_a, "2.0.0", "A2.exe")
                with self.assertRaises(build_delta.DeltaError) as e:
                    self.stage(self.app_b, version, os.path.join(self.tmp, "refused"), base)
                self.assertIn(said, str(e.exception))

    def test_a_file_too_large_to_patch_in_memory_travels_as_a_windowed_patch_and_past_its_limit_whole(self):
        saved = build_delta.DELTA_PATCH_FILE_LIMIT, build_delta.DELTA_WINDOWED_FILE_LIMIT
        outcomes = {}
        try:
            for label, in_memory, windowed in [("windowed", len(self.big), saved[1]),  # base + new are larger
                                               ("whole", len(self.big), len(self.big))]:  # and each is too
                build_delta.DELTA_PATCH_FILE_LIMIT, build_delta.DELTA_WINDOWED_FILE_LIMIT = in_memory, windowed
                out = os.path.join(self.tmp, "delta-" + label)
                self.stage(self.app_b, "2.0.0", out, self.base)
                outcomes[label] = out
        finally:
            build_delta.DELTA_PATCH_FILE_LIMIT, build_delta.DELTA_WINDOWED_FILE_LIMIT = saved
        files = {f["name"]: f for f in build_delta.read_manifest(outcomes["windowed"])["files"]}
        self.assertEqual(files["Kestrune.exe"]["from"], "patch")
        patch = self.read(outcomes["windowed"], "delta.bin")
        self.assertEqual(patch[:8], b"KESLZP02")
        body = patch[8 + 8 + 32 + 8 + 32:]
        self.assertEqual(struct.unpack("<II", body[:8]), (build_delta.WINDOW_SEGMENT, build_delta.WINDOW_MARGIN))
        self.assertEqual(body[8:], hashlib.sha256(b"MZ" + self.big).digest() + hashlib.sha256(self.new_exe).digest())

        files = {f["name"]: f["from"] for f in build_delta.read_manifest(outcomes["whole"])["files"]}
        self.assertEqual(files["Kestrune.exe"], "whole")
        self.assertEqual(self.read(outcomes["whole"], "delta.bin"), b"")


if __name__ == "__main__":
    unittest.main()
