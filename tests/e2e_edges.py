"""The edges of data safety, end to end: the forbidden-folder guard over every
spelling of a folder, folder names that Windows would change, paths taken
literally, and real disk-full and read-only volumes (a small tmpfs mounted as a
Wine drive; skipped with a message where mounting is not permitted)."""
import hashlib
import io
import json
import lzma
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from e2e_support import (MARKER, OUT, ROOT, SETUP, STAGE, UNINSTALL, UNINSTALL_KEY, PrefixTest, Tmpfs, variant_setup,
                         wait_until)



def snapshot(folder):
    """Every file below `folder` with the hash of its bytes, and every folder."""
    out = {}
    for p in sorted(Path(folder).rglob("*")):
        rel = str(p.relative_to(folder))
        out[rel] = hashlib.sha256(p.read_bytes()).hexdigest() if p.is_file() else "<dir>"
    return out


def units(text):
    """The length of a text in UTF-16 units, as Windows counts a path."""
    return len(text.encode("utf-16-le")) // 2


def package_member_names():
    """The member names of the package that dist/Kestrune-Setup.exe carries (the stage it was built from)."""
    plain = STAGE / "payload.zip"
    data = plain.read_bytes() if plain.exists() else lzma.decompress((STAGE / "payload.zip.xz").read_bytes())
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return archive.namelist()


class EdgeTest(PrefixTest):

    def install(self, *args, code=0, exe=SETUP):
        return self.p.run(exe, "/S", *args, check_code=code)


class GuardOverEverySpelling(EdgeTest):
    def test_documents_with_a_marker_is_refused_in_every_spelling(self):
        docs_win = self.p.profile_win + "\\Documents"
        docs = self.p.c(docs_win)
        docs.mkdir(parents=True, exist_ok=True)
        # A marker that claims the user's own folder of tax papers.
        (docs / MARKER).write_bytes(json.dumps({"app_id": "Kestrune", "entries": ["Taxes"]}).encode())
        (docs / "Taxes").mkdir(exist_ok=True)
        (docs / "Taxes" / "2025.pdf").write_bytes(b"%PDF receipts")
        (docs / "letter.txt").write_bytes(b"dear\r\n")
        before = snapshot(docs)
        rest = docs_win[3:]  # without "C:\"
        spellings = [
            docs_win,
            "\\\\?\\" + docs_win,
            "\\\\?\\UNC\\localhost\\C$\\" + rest,
            "\\\\localhost\\C$\\" + rest,
            "\\\\127.0.0.1\\c$\\" + rest,
            docs_win + "\\.",
            docs_win.upper().replace("C:", "c:"),
            "\\\\?\\C:\\",
            "C:\\",
        ]
        for spelling in spellings:
            with self.subTest(uninstall=spelling):
                self.assertEqual(self.p.run(UNINSTALL, "--uninstall", "--quiet", "--dir=" + spelling), 2)
                self.assertEqual(snapshot(docs), before)
            with self.subTest(install=spelling):
                self.assertEqual(self.p.run(SETUP, "/S", "--dir=" + spelling), 2)
                self.assertEqual(snapshot(docs), before)
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))


class NamesAndLiteralPaths(EdgeTest):
    def test_folder_names_windows_cannot_create_are_refused(self):
        names = ["C:\\Apps\\Kes<trune>", "C:\\Apps\\Kes>trune", "C:\\Apps\\Kes|trune", "C:\\Apps\\Kes?trune",
                 "C:\\Apps\\Kes*trune", "C:\\Apps\\Kes\"trune", "C:\\Apps\\Kes:trune", "C:\\Apps\\Kes\x01trune",
                 "C:\\CON\\Kestrune", "C:\\Apps\\nul", "C:\\Apps\\aux.txt\\Kestrune", "C:\\Apps\\Prn",
                 "C:\\Apps\\COM1", "C:\\Apps\\lpt9.log", "C:\\Apps\\COM\u00b2"]
        before = sorted(p.name for p in self.p.c("C:\\").iterdir())
        for raw in names:
            with self.subTest(raw=raw):
                self.assertEqual(self.p.run(SETUP, "/S", "--accept-terms", "--dir=" + raw), 2)
                self.assertEqual(sorted(p.name for p in self.p.c("C:\\").iterdir()), before, "nothing created")
        self.assertIn("Windows does not allow this folder name", self.p.log_text())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))

    def test_folders_too_long_for_the_package_are_refused_before_anything_is_made(self):
        # The rule: the folder, a backslash and the package's longest path below it (its members', the
        # uninstaller's, the marker's) fit in 259 UTF-16 units, the longest plain path programs open.
        longest = max([units(MARKER), units("uninstall.exe")] +
                      [units(name.rstrip("/").replace("/", "\\")) for name in package_member_names()])
        room = 259 - 1 - longest
        def folder(length, root="C:\\Lang"):
            tail = "\\Kestrune"
            return root + "\\" + "x" * (length - units(root) - 1 - len(tail)) + tail
        before = sorted(p.name for p in self.p.c("C:\\").iterdir())
        cases = [folder(room + 1), folder(room + 1) + "\\", folder(290), folder(room + 1, "C:\\L\u00e4nge")]
        for raw in cases:
            with self.subTest(length=units(raw)):
                self.assertEqual(self.p.run(SETUP, "/S", "--accept-terms", "--dir=" + raw), 2)
                self.assertEqual(sorted(p.name for p in self.p.c("C:\\").iterdir()), before, "nothing created")
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertIn(f"This folder’s path is too long ({room + 1} characters)", self.p.log_text())
        self.assertIn(f"Choose a folder of at most {room} characters.", self.p.log_text())
        # At the limit it installs, and the longest file opens by its plain path.
        self.assertEqual(self.p.run(SETUP, "/S", "--accept-terms", "--dir=" + folder(room)), 0)
        self.assertTrue(self.p.c(folder(room) + "\\Kestrune.exe").is_file())

    def test_folder_names_windows_would_trim_are_refused(self):
        for raw in ("C:\\Apps\\Kestrune.", "C:\\Apps\\Kestrune \\sub", "C:\\Apps.\\Kestrune"):
            with self.subTest(raw=raw):
                self.assertEqual(self.p.run(SETUP, "/S", "--dir=" + raw), 2)
                self.assertFalse(self.p.c("C:\\Apps").exists(), "nothing created")
        self.assertIn("Folder names cannot end with a dot or a blank.", self.p.log_text())
        # A blank at the very end of the whole text is white space around it and
        # goes: files, registration and shortcuts all name the same folder.
        self.assertEqual(self.p.run(SETUP, "/S", "--dir=C:\\Apps\\Kestrune "), 0)
        self.assertTrue(self.p.c("C:\\Apps\\Kestrune\\Kestrune.exe").is_file())
        self.assertEqual([p.name for p in self.p.c("C:\\Apps").iterdir()], ["Kestrune"])
        self.assertEqual(self.p.reg_query(UNINSTALL_KEY, "InstallLocation"), "C:\\Apps\\Kestrune")

    def test_an_extended_length_folder_is_recorded_in_its_plain_form(self):
        # Installed with \\?\, updated with \??\, removed with \\?\: one folder, always written as programs write it.
        plain = "C:\\Apps\\Kestrune"
        for spelling in ("\\\\?\\" + plain, "\\??\\" + plain):
            with self.subTest(spelling=spelling):
                self.install("--dir=" + spelling)
                self.assertTrue(self.p.c(plain + "\\Kestrune.exe").is_file())
                self.assertEqual(self.p.reg_query(UNINSTALL_KEY, "InstallLocation"), plain)
                for name in ("UninstallString", "QuietUninstallString", "DisplayIcon"):
                    value = self.p.reg_query(UNINSTALL_KEY, name)
                    self.assertTrue(value.lstrip('"').startswith(plain + "\\"), f"{name}: {value}")
                shortcuts = list((self.p.dir / "drive_c").rglob("Kestrune.lnk"))
                self.assertEqual(len(shortcuts), 2)
                for lnk in shortcuts:
                    data = lnk.read_bytes()
                    target = plain + "\\Kestrune.exe"
                    self.assertTrue(target.encode() in data or target.encode("utf-16-le") in data, lnk)
                    for prefix in ("\\\\?\\", "\\??\\"):
                        self.assertNotIn(prefix.encode(), data, lnk)
                        self.assertNotIn(prefix.encode("utf-16-le"), data, lnk)
        self.assertEqual(self.p.run(UNINSTALL, "--uninstall", "--quiet", "--dir=\\\\?\\" + plain), 0, self.p.log_text())
        self.assertFalse(self.p.c(plain).exists())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertEqual(list((self.p.dir / "drive_c").rglob("Kestrune.lnk")), [])

    def test_installation_in_a_real_dollar_os_folder_updates_and_uninstalls_in_place(self):
        self.p.env["OS"] = "Windows_NT"  # what the reference would expand to
        # Typed text is expanded: a literal $ is written $$.
        self.install("--dir=C:\\Tools\\$$OS\\Kestrune", "--no-desktop")
        folder = self.p.c("C:\\Tools\\$OS\\Kestrune")
        self.assertTrue((folder / "Kestrune.exe").is_file())
        self.assertEqual(self.p.reg_query(UNINSTALL_KEY, "InstallLocation"), "C:\\Tools\\$OS\\Kestrune")
        (folder / "notes.txt").write_bytes(b"mine")

        # The update takes the registered folder as it is.
        self.install("--no-desktop")
        self.assertTrue((folder / "Kestrune.exe").is_file())
        self.assertEqual((folder / "notes.txt").read_bytes(), b"mine")
        self.assertFalse(self.p.c("C:\\Tools\\Windows_NT").exists())

        # The installed uninstaller hands the folder to its temporary copy, which takes it literally.
        command = self.p.reg_query(UNINSTALL_KEY, "QuietUninstallString")
        program = command[1:command.index('"', 1)]
        self.assertEqual(self.p.run(program, "--uninstall", "--quiet"), 0)
        wait_until(lambda: not (folder / "uninstall.exe").exists(), what="the copy's final stage")
        self.assertFalse((folder / "Kestrune.exe").exists())
        self.assertEqual((folder / "notes.txt").read_bytes(), b"mine")
        self.assertFalse(self.p.c("C:\\Tools\\Windows_NT").exists())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))


def oversized_update(tmp, big_bytes):
    """An update package that holds `big_bytes` more than its description declares."""
    def change(stage):
        app = Path(tmp) / "app"
        shutil.copytree(OUT / "windows" / "tools" / "demo_app", app)
        with open(app / "_internal" / "big.bin", "wb") as f:
            f.write(os.urandom(big_bytes))  # does not compress
        subprocess.run(["python3", str(ROOT / "tools" / "build_payload.py"), str(app), "9.0.0", str(stage)],
                       check=True, stdout=subprocess.DEVNULL)
        desc = json.loads((stage / "payload.json").read_text())
        desc["unpacked_bytes"] -= big_bytes  # the wrong declared size
        (stage / "payload.json").write_text(json.dumps(desc))

    return variant_setup(tmp, change)


class RealFaults(EdgeTest):
    def test_disk_full_while_an_update_extracts(self):
        vol = Tmpfs(self, self.p, "30m", letter="t")
        self.install("--dir=T:\\Kestrune", "--no-desktop")
        folder = vol.dir / "Kestrune"
        notes = os.urandom(4096)
        (folder / "notes.txt").write_bytes(notes)
        before = snapshot(folder)
        with tempfile.TemporaryDirectory(dir=OUT / "e2e") as tmp:
            # As much as the volume has left once the old version is on it
            # (about 3 MB): with the new version's own files it cannot fit.
            big = oversized_update(tmp, 27 << 20)
            code = self.p.run(big, "/S", "--no-desktop")
            self.assertNotEqual(code, 0, "a full disk is never reported as success")
            self.assertEqual(code, 1, self.p.log_text())
            self.assertEqual(snapshot(folder), before, "the old version and the user's file are whole")
            self.assertEqual(sorted(p.name for p in vol.dir.iterdir()), ["Kestrune"], "no staging or backup left")
            log = self.p.log_text()
            self.assertRegex(log, r"(?i)(space|alan|disk)", "the log says why")
            self.assertNotIn("kurulum tamam: ", log.split("kurulum başlıyor")[-1])
            # The old version still runs: it finds its runtime folder and does its job.
            self.assertEqual(self.p.run("T:\\Kestrune\\Kestrune.exe", "--scheduled-search", "x", timeout=120), 0)

            # With room enough the same update goes through.
            vol.remount("size=80m")
            self.assertEqual(self.p.run(big, "/S", "--no-desktop"), 0)
            self.assertTrue((folder / "_internal" / "big.bin").is_file())
            self.assertEqual((folder / "notes.txt").read_bytes(), notes)
            self.assertEqual(sorted(p.name for p in vol.dir.iterdir()), ["Kestrune"])

    def test_a_failed_install_leaves_no_folder_it_made(self):
        # A package larger than it says fills the volume deep down a path the install had to make.
        vol = Tmpfs(self, self.p, "24m", letter="t")
        (vol.dir / "Existing").mkdir()
        with tempfile.TemporaryDirectory(dir=OUT / "e2e") as tmp:
            big = oversized_update(tmp, 27 << 20)
            code = self.p.run(big, "/S", "--no-desktop", "--dir=T:\\Existing\\a\\b\\c\\Kestrune")
        self.assertEqual(code, 1, self.p.log_text())
        self.assertEqual([p.name for p in vol.dir.rglob("*")], ["Existing"], "only what was there before")
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))

    def test_disk_full_while_the_consent_file_is_written(self):
        user_data = self.p.user_data
        vol = Tmpfs(self, self.p, "2m", at=user_data)
        self.install("--accept-terms", "--no-desktop")
        consent = user_data / "config" / "consent.json"
        old = consent.read_bytes()
        vol.fill()
        self.install("--accept-terms", "--no-desktop", "--lang=de")
        self.assertEqual(consent.read_bytes(), old, "the old consent file is intact")
        self.assertEqual(sorted(p.name for p in (user_data / "config").iterdir()),
                         sorted(p.name for p in (user_data / "config").iterdir() if not p.name.endswith(".tmp")),
                         "no partial write file stays")

    def test_installation_folder_linked_to_another_volume_updates(self):
        # Wine cannot make a junction but shows a Unix symbolic link to a folder
        # as one: the installation folder on C: leads to a folder on another volume.
        vol = Tmpfs(self, self.p, "64m", letter="t")
        real = vol.dir / "Kestrune"
        real.mkdir()
        link = self.p.c("C:\\Apps\\Kestrune")
        link.parent.mkdir(parents=True)
        link.symlink_to(real)
        self.install("--dir=C:\\Apps\\Kestrune", "--no-desktop")
        self.assertTrue((real / "Kestrune.exe").is_file())
        (real / "notes.txt").write_bytes(b"mine")
        (real / "_internal" / "stale-old-file.txt").write_bytes(b"old")
        self.install("--no-desktop")  # the update, through the link
        self.assertTrue(link.is_symlink(), "the link itself stays")
        self.assertTrue((real / "Kestrune.exe").is_file())
        self.assertFalse((real / "_internal" / "stale-old-file.txt").exists(), "the old version was replaced")
        self.assertEqual((real / "notes.txt").read_bytes(), b"mine")
        self.assertEqual(sorted(p.name for p in vol.dir.iterdir()), ["Kestrune"], "no staging or backup left")
        self.assertEqual(sorted(p.name for p in link.parent.iterdir()), ["Kestrune"])
        self.assertIn("kurulum klasörü bir bağlantı; işlemler hedefinde yapılıyor: ", self.p.log_text())

    def test_read_only_volume_is_refused_with_the_write_probe_message(self):
        vol = Tmpfs(self, self.p, "32m", letter="r")
        vol.remount("ro")
        self.assertEqual(self.p.run(SETUP, "/S", "--dir=R:\\Kestrune"), 2)
        self.assertIn("This folder is not writable.", self.p.log_text())
        self.assertEqual(list(vol.dir.iterdir()), [], "nothing written")


class UnusableTemporaryFolder(EdgeTest):
    """A %TEMP% that cannot be used (missing, a file, a read-only volume) ends every road, the setup's and the
    installed uninstaller's, with exit 1 and the message that names the folder, never the package message;
    nothing is installed and an installation stays whole and registered."""
    MESSAGE = ("The temporary folder cannot be used: {path}\nMake sure the TEMP and TMP environment variables name "
               "an existing folder that you can write to, then try again.")

    def set_temp(self, win):
        # Wine takes TEMP and TMP from HKCU\Environment when a program starts.
        for name in ("TEMP", "TMP"):
            self.p.run("reg", "add", "HKCU\\Environment", "/v", name, "/d", win, "/f", check_code=0)

    def test_every_road_ends_with_exit_1_and_the_message(self):
        self.install("--no-desktop")
        folder = self.p.default_install
        before = snapshot(folder)
        quiet_uninstall = [self.p.default_install_win + "\\uninstall.exe", "--uninstall", "--quiet"]
        file_at = self.p.c("C:\\not-a-folder")
        file_at.write_bytes(b"a file")
        vol = Tmpfs(self, self.p, "4m", letter="r")
        (vol.dir / "Temp").mkdir()
        vol.remount("ro")
        temps = {"missing": "C:\\no such folder\\Temp", "a file": "C:\\not-a-folder", "read-only volume": "R:\\Temp"}
        roads = {
            "quiet setup": [SETUP, "/S", "--dir=C:\\Other\\Kestrune"],
            "passive setup": [SETUP, "--passive", "--dir=C:\\Other\\Kestrune"],
            "installed uninstaller, quiet": quiet_uninstall,
            "installed uninstaller, passive": quiet_uninstall[:2] + ["--passive"],
        }
        log_copy = self.p.c("C:\\admin.log")
        for temp_label, temp in temps.items():
            self.set_temp(temp)
            for road, cmd in roads.items():
                with self.subTest(temp=temp_label, road=road):
                    log_copy.unlink(missing_ok=True)
                    code = self.p.run(*cmd, "--lang=en", "--log=C:\\admin.log")
                    log = log_copy.read_text(encoding="utf-8") if log_copy.exists() else ""
                    self.assertEqual(code, 1, log)
                    self.assertIn("hata (1): " + self.MESSAGE.format(path=temp), log)
                    self.assertNotIn("damaged", log)
                    self.assertFalse(self.p.c("C:\\Other").exists(), "nothing installed")
                    self.assertEqual(snapshot(folder), before, "the installation is whole")
                    self.assertTrue(self.p.reg_key_exists(UNINSTALL_KEY), "and still registered")


if __name__ == "__main__":
    unittest.main()
