#!/usr/bin/env python3
"""Tests of build_payload.py: the archive and its description as the setup reads them."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "build_payload.py")


def run_tool(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class BuildPayloadTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kes-payload-test-")
        self.app = os.path.join(self.tmp, "app")
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.app)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make_app(self):
        big = os.urandom(3 * 1024 * 1024 + 17)  # incompressible, several read blocks
        files = {
            "Kestrune.exe": b"MZ" + b"\0" * 300,
            "README.txt": b"readme\r\n",
            "_internal/runtime.txt": b"x" * 5000,
            "_internal/empty.bin": b"",
            "_internal/data/big.bin": big,
            "_internal/data/\u00fcber \u015fehir.txt": "\u00e7\u011f".encode("utf-8"),
            "a-b.txt": b"sorts before a/",
            "a/inner.txt": b"inner",
        }
        for rel, data in files.items():
            write(os.path.join(self.app, *rel.split("/")), data)
        os.makedirs(os.path.join(self.app, "_internal", "empty_dir"))
        return files

    def test_archive_and_description_match(self):
        files = self.make_app()
        r = run_tool(self.app, "8.2.0", self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        zip_path = os.path.join(self.out, "payload.zip")

        with open(os.path.join(self.out, "payload.json"), "rb") as f:
            raw = f.read()
        self.assertFalse(raw.startswith(b"\xef\xbb\xbf"))
        desc = json.loads(raw.decode("utf-8"))
        self.assertEqual(list(desc), ["version", "sha256", "files", "unpacked_bytes"])
        self.assertEqual(desc["version"], "8.2.0")
        with open(zip_path, "rb") as f:
            self.assertEqual(desc["sha256"], hashlib.sha256(f.read()).hexdigest())
        self.assertEqual(desc["files"], len(files))
        self.assertEqual(desc["unpacked_bytes"], sum(len(d) for d in files.values()))

        t = subprocess.run(["unzip", "-t", zip_path], capture_output=True, text=True)
        self.assertEqual(t.returncode, 0, t.stdout + t.stderr)

        with zipfile.ZipFile(zip_path) as zf:
            infos = zf.infolist()
            names = [i.filename for i in infos]
            self.assertEqual(names, sorted(names))
            self.assertEqual(sorted(n for n in names if n.endswith("/")),
                             ["_internal/", "_internal/data/", "_internal/empty_dir/", "a/"])
            for rel, data in files.items():
                self.assertEqual(zf.read(rel), data, rel)
            for i in infos:
                if not i.is_dir():
                    self.assertEqual(i.compress_type, zipfile.ZIP_DEFLATED, i.filename)
                if not i.filename.isascii():
                    self.assertTrue(i.flag_bits & 0x800, "UTF-8 flag missing: " + i.filename)

    def test_same_files_give_the_same_archive(self):
        # A copy of the folder made later, with other modes, gives the same bytes
        # under SOURCE_DATE_EPOCH; without it each member keeps its file's time (UTC).
        self.make_app()
        copy = os.path.join(self.tmp, "copy")
        shutil.copytree(self.app, copy)
        os.chmod(os.path.join(copy, "Kestrune.exe"), 0o700)
        for root, dirs, names in os.walk(copy):
            for n in dirs + names:
                os.utime(os.path.join(root, n), (2_000_000_000, 2_000_000_000))
        epoch = "1700000000"
        env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
        outs = []
        for folder, out in ((self.app, "one"), (copy, "two")):
            r = subprocess.run([sys.executable, TOOL, folder, "8.2.0", os.path.join(self.tmp, out)],
                               capture_output=True, text=True, env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(self.tmp, out, "payload.zip"), "rb") as f:
                outs.append(f.read())
        self.assertEqual(outs[0], outs[1])
        with zipfile.ZipFile(os.path.join(self.tmp, "two", "payload.zip")) as zf:
            self.assertEqual({i.date_time for i in zf.infolist()}, {(2023, 11, 14, 22, 13, 20)})

        env.pop("SOURCE_DATE_EPOCH")
        r = subprocess.run([sys.executable, TOOL, copy, "8.2.0", self.out], capture_output=True, text=True, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(os.path.join(self.out, "payload.zip")) as zf:
            self.assertEqual({i.date_time for i in zf.infolist()}, {(2033, 5, 18, 3, 33, 20)})

    def test_rebuild_replaces_both_files(self):
        self.make_app()
        self.assertEqual(run_tool(self.app, "8.2.0", self.out).returncode, 0)
        write(os.path.join(self.app, "_internal", "added.txt"), b"new file")
        r = run_tool(self.app, "8.2.1", self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.out, "payload.json"), encoding="utf-8") as f:
            desc = json.load(f)
        with open(os.path.join(self.out, "payload.zip"), "rb") as f:
            self.assertEqual(desc["sha256"], hashlib.sha256(f.read()).hexdigest())
        self.assertEqual(desc["version"], "8.2.1")
        self.assertEqual(sorted(os.listdir(self.out)), ["payload.json", "payload.zip"])

    def test_incomplete_layout_needs_the_flag(self):
        for missing in ("Kestrune.exe", "_internal"):
            with self.subTest(missing=missing):
                shutil.rmtree(self.app)
                shutil.rmtree(self.out, ignore_errors=True)
                self.make_app()
                victim = os.path.join(self.app, missing)
                shutil.rmtree(victim) if os.path.isdir(victim) else os.remove(victim)
                r = run_tool(self.app, "8.2.0", self.out)
                self.assertEqual(r.returncode, 1)
                self.assertIn(missing, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, "payload.json")))
                r = run_tool("--allow-incomplete", self.app, "8.2.0", self.out)
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_refusals(self):
        cases = [
            ("symbolic link", lambda: os.symlink("/etc/hostname", os.path.join(self.app, "_internal", "link"))),
            ("colon in a name", lambda: write(os.path.join(self.app, "_internal", "a:b"), b"")),
            ("backslash in a name", lambda: write(os.path.join(self.app, "_internal", "a\\b"), b"")),
            ("trailing dot", lambda: write(os.path.join(self.app, "_internal", "name."), b"")),
            ("device name", lambda: write(os.path.join(self.app, "_internal", "nul.txt"), b"")),
        ]
        for label, spoil in cases:
            with self.subTest(label):
                shutil.rmtree(self.app)
                shutil.rmtree(self.out, ignore_errors=True)
                self.make_app()
                spoil()
                r = run_tool(self.app, "8.2.0", self.out)
                self.assertEqual(r.returncode, 1, label)
                self.assertFalse(os.path.exists(os.path.join(self.out, "payload.zip")), label)

    def test_output_inside_the_application_folder_is_refused(self):
        self.make_app()
        r = run_tool(self.app, "8.2.0", os.path.join(self.app, "dist"))
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(self.app, "dist")))


if __name__ == "__main__":
    unittest.main()
