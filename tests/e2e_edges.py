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

from e2e_support import OUT, ROOT, SETUP, UNINSTALL, PrefixTest, wait_until

UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrune"
MARKER = ".kestrune-install.json"
STAGE = ROOT / "build" / "installer_stage"
STUB = OUT / "windows" / "installer" / "program" / "setup-stub.exe"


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


class Tmpfs:
    """A small tmpfs, optionally a Wine drive letter of the prefix; unmounted on close."""

    def __init__(self, test, prefix, size, letter=None, at=None):
        self.test = test
        self.dir = Path(at) if at else Path(tempfile.mkdtemp(prefix="tmpfs-", dir=OUT / "e2e"))
        self.dir.mkdir(parents=True, exist_ok=True)
        self.made_dir = at is None
        proc = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(self.dir)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            if self.made_dir:
                self.dir.rmdir()
            test.skipTest("mounting a tmpfs is not permitted here, so the full and read-only volume cases "
                          "did not run: " + proc.stdout.decode(errors="replace").strip())
        test.addCleanup(self.close)
        self.link = None
        if letter:
            self.link = prefix.dir / "dosdevices" / (letter.lower() + ":")
            if self.link.is_symlink() or self.link.exists():
                self.link.unlink()
            self.link.symlink_to(self.dir)

    def remount(self, options):
        subprocess.run(["mount", "-o", "remount," + options, str(self.dir)], check=True)

    def fill(self):
        """Fills what is left of the volume from outside the setup."""
        with open(self.dir / "filler.bin", "wb") as f:
            block = b"\0" * (1 << 16)
            try:
                while True:
                    f.write(block)
                    f.flush()
            except OSError:
                pass
        # The last partial block: one byte at a time.
        with open(self.dir / "filler-tail.bin", "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0")
            except OSError:
                pass

    def close(self):
        if self.link is not None and self.link.is_symlink():
            self.link.unlink()
        # A Wine process may still hold a file for a moment.
        for _ in range(20):
            if subprocess.run(["umount", str(self.dir)], stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.5)
        else:
            subprocess.run(["umount", "-l", str(self.dir)], stderr=subprocess.DEVNULL)
        if self.made_dir:
            shutil.rmtree(self.dir, ignore_errors=True)


def oversized_update(tmp, big_bytes):
    """An update package that holds `big_bytes` more than its description declares."""
    app = Path(tmp) / "app"
    shutil.copytree(OUT / "windows" / "tools" / "demo_app", app)
    with open(app / "_internal" / "big.bin", "wb") as f:
        f.write(os.urandom(big_bytes))  # does not compress
    stage = Path(tmp) / "stage"
    shutil.copytree(STAGE, stage)
    subprocess.run(["python3", str(ROOT / "tools" / "build_payload.py"), str(app), "9.0.0", str(stage)],
                   check=True, stdout=subprocess.DEVNULL)
    desc = json.loads((stage / "payload.json").read_text())
    desc["unpacked_bytes"] -= big_bytes  # the wrong declared size
    (stage / "payload.json").write_text(json.dumps(desc))
    exe = Path(tmp) / "Kestrune-Setup-big.exe"
    subprocess.run(["python3", str(ROOT / "tools" / "pack_overlay.py"), str(STUB), str(stage), str(exe)], check=True)
    return exe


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


if __name__ == "__main__":
    unittest.main()
