"""Delta setups on the quiet road: the full setup of version A installed, the
delta A -> B applied.

- Applied to its base, it leaves every file of B byte for byte, the marker and
  the registration at B, and an installation that uninstalls.
- Applied to anything else (nothing installed, another version, a base file
  changed by one byte or missing, the leftovers of a run cut short) it refuses
  with exit code 6 and its message, and changes nothing.
- A hostile delta (a patch that decodes to other bytes, one larger than a
  patch may be, a base name that leaves the folder) is refused with the
  package message, exit code 4, and changes nothing.
"""
import hashlib
import json
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from e2e_support import (MARKER, PATCH_TOOL, ROOT, UNINSTALL_KEY, DeltaPair, PrefixTest, pack_setup)

sys.path.insert(0, str(ROOT / "tools"))
from build_delta import read_manifest  # noqa: E402

PACKAGE_MESSAGE = "The setup package is damaged or incomplete. Download the setup file again."
REFUSAL = ("This update applies only to an unchanged installation of Kestrune 1.0.0; installed on this computer: "
           "{installed}. Use the full setup of version 2.0.0 instead.")
PATCH_HEADER = struct.Struct("<8sQ32sQ32s")


def snapshot(*folders):
    """Every entry below the folders (and whether each folder is there), with the digest of each file."""
    out = {}
    for folder in folders:
        out[str(folder)] = folder.exists()
        if folder.is_dir():
            for p in sorted(folder.rglob("*")):
                out[str(p)] = hashlib.sha256(p.read_bytes()).hexdigest() if p.is_file() else "<dir>"
    return out


def app_files(folder):
    return {str(p.relative_to(folder)).replace("/", "\\"): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def app_dirs(folder):
    return {str(p.relative_to(folder)).replace("/", "\\") for p in folder.rglob("*") if p.is_dir()}


class DeltaSetup(PrefixTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = Path(tempfile.mkdtemp(prefix="kes-e2e-delta-"))
        cls.pair = DeltaPair(cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def install_a(self):
        self.p.run(self.pair.full_a, "/S", check_code=0)

    def watched(self):
        p = self.p
        return snapshot(p.default_install, p.default_install.with_name("Kestrune.~kesetup-new"),
                        p.default_install.with_name("Kestrune.~kesetup-old"))

    def registered_version(self):
        return self.p.reg_query(UNINSTALL_KEY, "DisplayVersion")

    def test_applied_to_its_base_it_leaves_version_b_byte_for_byte(self):
        p, pair = self.p, self.pair
        self.install_a()
        p.run(pair.delta, "/S", check_code=0)
        installed = p.default_install
        files = app_files(installed)
        self.assertEqual(json.loads(files.pop(MARKER))["version"], "2.0.0")
        self.assertIn("uninstall.exe", files)
        files.pop("uninstall.exe")
        self.assertEqual(files, app_files(pair.app_b))  # README.txt gone, the moved and added files there
        self.assertEqual(app_dirs(installed), app_dirs(pair.app_b))  # the new empty folder too
        self.assertEqual(self.registered_version(), "2.0.0")
        log = p.log_text()
        self.assertIn("delta 1.0.0 üzerine", log)
        self.assertIn("kurulum tamam: ", log)
        # Nothing of the run is left beside the installation.
        self.assertEqual(sorted(x.name for x in installed.parent.iterdir()), ["Kestrune"])
        # The update is an installation like any other: it uninstalls.
        p.run(installed / "uninstall.exe", "--uninstall", "--quiet", check_code=0)
        self.assertFalse(installed.exists())

    def test_a_base_that_does_not_fit_is_refused_with_nothing_changed(self):
        p, pair = self.p, self.pair
        installed = p.default_install
        backup = installed.with_name("Kestrune.~kesetup-old")

        def change_byte(rel):
            def act():
                f = installed / rel
                data = bytearray(f.read_bytes())
                data[len(data) // 3] ^= 0x01  # the same size: only its digest tells
                f.write_bytes(bytes(data))
            return act

        def update_cut_short():
            # Stopped after the first move of a swap: the program is in the backup.
            backup.mkdir()
            (backup / ".kestrune-setup-temp").write_text("Kestrune")
            (installed / "Kestrune.exe").rename(backup / "Kestrune.exe")

        # (what, how the installation is made not to fit, what the message calls the installed version)
        cases = [
            ("a byte of a file taken as it is", change_byte("_internal/runtime.txt"), "1.0.0, with different files"),
            ("a byte of the file a patch is made against", change_byte("Kestrune.exe"),
             "1.0.0, with different files"),
            ("a base file missing", lambda: (installed / "_internal" / "lib" / "kestrune_core.txt").unlink(),
             "1.0.0, with different files"),
            ("an update cut short in its swap", update_cut_short, "1.0.0, with different files"),
        ]
        # Nothing installed.
        before = self.watched()
        self.assertEqual(p.run(pair.delta, "/S"), 6, p.log_text())
        self.assertEqual(self.watched(), before)
        self.assertIn(REFUSAL.format(installed="no version"), p.log_text())
        self.assertIsNone(self.registered_version())

        for what, unfit, installed_text in cases:
            with self.subTest(what):
                shutil.rmtree(backup, ignore_errors=True)
                self.install_a()
                unfit()
                before = self.watched()
                (p.temp / "Kestrune-Setup.log").unlink(missing_ok=True)
                self.assertEqual(p.run(pair.delta, "/S"), 6, p.log_text())
                self.assertEqual(self.watched(), before)
                log = p.log_text()
                self.assertIn("delta tabanı uymuyor: ", log)
                self.assertIn("hata (6): " + REFUSAL.format(installed=installed_text), log)
                self.assertEqual(self.registered_version(), "1.0.0")
        shutil.rmtree(backup, ignore_errors=True)

        # A backup that a finished update could not delete (a scanner held a
        # file) beside a whole base: the delta applies and clears it.
        self.install_a()
        backup.mkdir()
        (backup / ".kestrune-setup-temp").write_text("Kestrune")
        (backup / "_internal").mkdir()
        (backup / "_internal" / "old.dll").write_bytes(b"the version before")
        self.assertEqual(p.run(pair.delta, "/S"), 0, p.log_text())
        self.assertFalse(backup.exists())
        self.assertEqual(self.registered_version(), "2.0.0")

        # Another version: the full setup of B, then the delta again.
        p.run(pair.full_b, "/S", check_code=0)
        before = self.watched()
        self.assertEqual(p.run(pair.delta, "/S"), 6)
        self.assertEqual(self.watched(), before)
        self.assertIn(REFUSAL.format(installed="2.0.0"), p.log_text())

    def hostile(self, change):
        """The delta setup with its delta.json (a dict, changed in place) and delta.bin (a bytearray) changed by
        `change(manifest, patches, stage)`, packed again."""
        stage = self.work / "hostile-stage"
        shutil.rmtree(stage, ignore_errors=True)
        shutil.copytree(self.pair.delta_stage, stage)
        manifest = read_manifest(stage)
        (stage / "delta.json.xz").unlink()  # the changed one goes back plain, as the setup also reads it
        (stage / "delta.json").write_text(json.dumps(manifest), encoding="utf-8")
        patches = bytearray((stage / "delta.bin").read_bytes())
        change(manifest, patches, stage)
        if (stage / "delta.json").exists():  # unless the change took it away
            (stage / "delta.json").write_text(json.dumps(manifest), encoding="utf-8")
        (stage / "delta.bin").write_bytes(bytes(patches))
        exe = self.work / "hostile.exe"
        pack_setup(stage, exe)
        return exe

    def test_a_hostile_delta_is_refused_with_the_package_message(self):
        p = self.p
        victim = p.local_appdata / "victim.txt"

        def first(manifest, kind):
            return next(f for f in manifest["files"] if f["from"] == kind)

        def decodes_to_other_bytes(manifest, patches, stage):
            # A well-formed patch whose header claims the genuine file while
            # its stream decodes to other bytes of the same size.
            entry = first(manifest, "patch")
            start, size = entry["patch_offset"], entry["patch_size"]
            header = patches[start:start + PATCH_HEADER.size]
            base = self.pair.app_a / entry["base"]
            other = bytearray((self.pair.app_b / entry["name"]).read_bytes())
            other[100] ^= 0xFF
            (stage / "other").write_bytes(bytes(other))
            subprocess.run([str(PATCH_TOOL), str(base), str(stage / "other"), str(stage / "stream")], check=True)
            forged = header + (stage / "stream").read_bytes()
            (stage / "other").unlink()
            (stage / "stream").unlink()
            patches[start:start + size] = forged
            entry["patch_size"] = len(forged)

        def larger_than_a_patch_may_be(manifest, patches, stage):
            first(manifest, "patch")["size"] = (4 << 30) + 1  # past what even a windowed patch may make

        def base_outside_the_folder(manifest, patches, stage):
            first(manifest, "same")["base"] = "../../victim.txt"

        def name_outside_the_folder(manifest, patches, stage):
            first(manifest, "whole")["name"] = "../../victim.txt"

        def patch_past_the_end(manifest, patches, stage):
            first(manifest, "patch")["patch_size"] = len(patches) + 1

        def without_its_description(manifest, patches, stage):
            (stage / "delta.json").unlink()

        cases = [
            ("a patch that decodes to other bytes", decodes_to_other_bytes, "delta yaması uygulanamadı: "),
            ("a patch larger than its limit", larger_than_a_patch_may_be, "delta paketi okunamadı: "),
            ("a base name that leaves the folder", base_outside_the_folder, "delta paketi okunamadı: "),
            ("a file name that leaves the folder", name_outside_the_folder, "delta paketi okunamadı: "),
            ("a patch past the end of delta.bin", patch_past_the_end, "delta paketi okunamadı: "),
            ("delta.json missing", without_its_description, "delta paketi okunamadı: delta.json yok"),
        ]
        self.install_a()
        victim.write_text("the user's")
        for what, change, logged in cases:
            with self.subTest(what):
                exe = self.hostile(change)
                before = self.watched()
                (p.temp / "Kestrune-Setup.log").unlink(missing_ok=True)
                self.assertEqual(p.run(exe, "/S"), 4, p.log_text())
                self.assertEqual(self.watched(), before)
                self.assertEqual(victim.read_text(), "the user's")
                log = p.log_text()
                self.assertIn(logged, log)
                self.assertIn("hata (4): " + PACKAGE_MESSAGE, log)
                self.assertEqual(self.registered_version(), "1.0.0")


if __name__ == "__main__":
    unittest.main()
