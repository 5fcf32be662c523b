"""Administrators' conventions end to end: the progress-only mode (--passive) on a private X display, and the
log file of the administrator's choosing (--log).

The pictures of the progress window go to the test output folder (out/test-output, or KES_TEST_OUTPUT).
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from e2e_support import (OUT, ROOT, SETUP, TEST_OUTPUT, UNINSTALL_KEY, Display, Prefix, PrefixTest, variant_setup,
                         wait_until)

REGISTRY_VALUES = ("DisplayName", "DisplayVersion", "Publisher", "DisplayIcon", "InstallLocation", "UninstallString",
                   "QuietUninstallString", "EstimatedSize", "NoModify", "NoRepair", "InstallDate")
LINE = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[(\d+)\] (.*)$")


def messages(log_text):
    """The log's messages without time and process id; durations masked, as two runs never take the same time."""
    out = []
    for line in log_text.split("\r\n"):
        m = LINE.match(line)
        if m:
            out.append(re.sub(r"\d+\.\d+ sn", "… sn", m.group(2)))
    return out


def tree(folder):
    """Relative path and size of every file below a folder (the marker's time stamp aside)."""
    return sorted((str(p.relative_to(folder)), p.stat().st_size if p.name != ".kestrune-install.json" else None)
                  for p in folder.rglob("*") if p.is_file())


def setup_with_many_files(tmp, count=12000):
    """The demo setup with many small files more, so that its window is up long enough to be seen and
    photographed several times even when the install is fast."""
    def change(stage):
        app = Path(tmp) / "app"
        shutil.copytree(OUT / "windows" / "tools" / "demo_app", app)
        bulk = app / "_internal" / "bulk"
        bulk.mkdir()
        for i in range(count):
            (bulk / f"part{i:05}.dat").write_bytes(os.urandom(2048))
        subprocess.run(["python3", str(ROOT / "tools" / "build_payload.py"), str(app), "8.2.0", str(stage)],
                       check=True, stdout=subprocess.DEVNULL)

    return variant_setup(tmp, change)


def fill_sides(pictures):
    """Where the progress bar's fill lies ("left" or "right" of the middle) in the pictures taken while the bar
    was partly filled."""
    measures = []
    for png in pictures:
        ppm = subprocess.run(["convert", str(png), "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        m = re.match(rb"P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+255\s", ppm)
        width, height, px = int(m[1]), int(m[2]), ppm[m.end():]
        # The fill: a light blue (the accent band above it is darker).
        xs = [i // 3 % width for i in range(0, width * height * 3, 3)
              if px[i] < 120 and 120 < px[i + 1] < 210 and px[i + 2] > 200]
        measures.append((len(xs), sum(xs) / len(xs) / width if xs else 0.5))
    full = max((n for n, _ in measures), default=0)
    return {"left" if centre < 0.5 else "right" for n, centre in measures if 0.1 * full < n < 0.8 * full}


class Passive(PrefixTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        TEST_OUTPUT.mkdir(parents=True, exist_ok=True)
        cls.tmp = tempfile.TemporaryDirectory(dir=OUT)
        cls.setup = setup_with_many_files(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        super().setUp()
        # Before the prefix's first program: Wine's desktop process takes the display it starts with.
        self.display = Display(self.p)
        self.addCleanup(self.display.close)

    def run_with_window(self, title, exe, *args, timeout=300, done=lambda: True):
        """Runs a program on a display of its own, with nothing to answer it, and photographs the window titled
        `title` while it is up, until the program has ended and `done()` holds. Returns the exit code and the
        pictures, in the order they were taken."""
        frames = self.p.dir / "frames"
        frames.mkdir()
        proc = self.p.start(exe, *args)
        dumps = []
        deadline = time.monotonic() + timeout
        try:
            while (proc.poll() is None or not done()) and time.monotonic() < deadline:
                dump = frames / f"{len(dumps):04}.xwd"
                # Looked for often, so that a window that is up briefly is caught; photographed a few times a
                # second once it is there.
                if self.display.grab(title, dump):
                    dumps.append(dump)
                    time.sleep(0.2)
                else:
                    time.sleep(0.02)
            code = proc.wait(timeout=max(1, deadline - time.monotonic()))
        except BaseException:
            proc.kill()
            proc.wait()
            raise
        shots = []
        for dump in dumps:
            shots.append(dump.with_suffix(".png"))
            subprocess.run(["convert", str(dump), str(shots[-1])], check=True)
        return code, shots

    def keep(self, shots, name):
        """Keeps the picture taken halfway through in the test output folder; returns it."""
        self.assertTrue(shots, "the progress window was never seen\n" + self.p.log_text()[-3000:])
        kept = TEST_OUTPUT / name
        shutil.copyfile(shots[len(shots) // 2], kept)
        return kept

    def test_passive_install_is_the_quiet_install_with_a_window(self):
        code, shots = self.run_with_window("Kestrune Setup", self.setup, "--passive", "--accept-terms", "--lang=en")
        self.assertEqual(code, 0, self.p.log_text()[-3000:])
        self.keep(shots, "passive-install-en.png")
        self.assertEqual(fill_sides(shots), {"left"})

        with Prefix() as quiet:
            quiet.run(self.setup, "/S", "--accept-terms", "--lang=en", check_code=0)
            self.assertEqual(tree(self.p.default_install), tree(quiet.default_install))
            for value in REGISTRY_VALUES:
                self.assertEqual(self.p.reg_query(UNINSTALL_KEY, value), quiet.reg_query(UNINSTALL_KEY, value), value)
            self.assertEqual(messages(self.p.log_text()), messages(quiet.log_text()))
            for p in (self.p, quiet):
                consent = json.loads((p.user_data / "config" / "consent.json").read_bytes())
                self.assertEqual(consent["current"]["source"], "installer-quiet")

    def test_passive_window_in_arabic_is_mirrored(self):
        code, shots = self.run_with_window("تثبيت Kestrune", self.setup, "--passive", "--lang=ar")
        self.assertEqual(code, 0, self.p.log_text()[-3000:])
        self.keep(shots, "passive-install-ar.png")
        self.assertEqual(fill_sides(shots), {"right"}, "the bar fills from the right")

    def test_damaged_package_exits_4_without_waiting(self):
        def damage(stage):
            data = bytearray((stage / "payload.zip").read_bytes())
            data[len(data) // 2] ^= 0xFF
            (stage / "payload.zip").write_bytes(bytes(data))

        with tempfile.TemporaryDirectory(dir=OUT) as tmp:
            exe = variant_setup(tmp, damage)
            code, _ = self.run_with_window("Kestrune Setup", exe, "--passive", "--lang=en", timeout=120)
        self.assertEqual(code, 4)
        self.assertIn("hata (4): ", self.p.log_text())
        self.assertFalse(self.p.default_install.exists())

    def test_passive_uninstall_through_the_registered_program(self):
        self.p.run(self.setup, "/S", "--lang=en", check_code=0)
        command = self.p.reg_query(UNINSTALL_KEY, "UninstallString")
        program = command[1:command.index('"', 1)]
        # The user's data goes too, and there is a lot of it: removing it keeps the window up long enough to be
        # seen on a fast machine, where the program's own files are gone in a moment.
        cache = self.p.user_data / "cache"
        cache.mkdir(parents=True)
        for i in range(20000):
            (cache / f"tile{i:05}.bin").touch()
        # The temporary copy shows the window; it deletes uninstall.exe and the folder once the caller has ended.
        code, shots = self.run_with_window("Uninstall Kestrune", program, "--uninstall", "--passive",
                                           "--delete-user-data",
                                           done=lambda: "kaldırma tamam: " in self.p.log_text())
        self.assertEqual(code, 0, self.p.log_text()[-3000:])
        self.keep(shots, "passive-uninstall-en.png")
        self.assertIn("kaldırma %TEMP% kopyasına devredildi: ", self.p.log_text())
        self.assertFalse(self.p.default_install.exists())
        self.assertFalse(self.p.user_data.exists())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))


class AdministratorsLog(PrefixTest):

    def test_log_file_gets_every_line_of_each_run(self):
        copy = self.p.c("C:\\logs\\deploy\\k.log")
        self.p.run(SETUP, "/S", "--log=C:\\logs\\deploy\\k.log", check_code=0)
        self.assertEqual(copy.read_bytes().decode("utf-8"), self.p.log_text())
        self.assertIn("kurulum tamam: ", self.p.log_text())
        # Appended: a second run adds its lines after those of the first.
        self.p.run(SETUP, "/S", "--bogus", "--log", "C:\\logs\\deploy\\k.log", check_code=2)
        self.assertEqual(copy.read_bytes().decode("utf-8"), self.p.log_text())

    def test_unwritable_log_file_changes_nothing_else(self):
        self.p.c("C:\\logs\\a-folder.log").mkdir(parents=True)
        self.p.c("C:\\logs\\a-file").write_bytes(b"x")
        for path in ("C:\\logs\\a-folder.log", "C:\\logs\\a-file\\k.log"):
            with self.subTest(path=path):
                before = len(self.p.log_text())
                self.p.run(SETUP, "/S", "--log=" + path, check_code=0)
                run = self.p.log_text()[before:]
                self.assertEqual(run.count("--log dosyasına yazılamadı: " + path + ": "), 1, run)
                self.assertIn("kurulum tamam: ", run)
                self.assertTrue((self.p.default_install / "Kestrune.exe").is_file())
        self.assertTrue(self.p.c("C:\\logs\\a-folder.log").is_dir())
        self.assertEqual(self.p.c("C:\\logs\\a-file").read_bytes(), b"x")

    def test_the_shared_log_itself_is_not_written_twice(self):
        self.p.run(SETUP, "/S", "--log=" + self.p.temp_win + "\\Kestrune-Setup.log", check_code=0)
        self.assertEqual(self.p.log_text().count("kurulum tamam: "), 1)

    def test_the_temporary_uninstaller_copy_writes_to_it_too(self):
        self.p.run(SETUP, "/S", check_code=0)
        command = self.p.reg_query(UNINSTALL_KEY, "QuietUninstallString")
        program = command[1:command.index('"', 1)]
        code = self.p.run(program, "--uninstall", "--quiet", "--log=C:\\logs\\uninstall.log")
        self.assertEqual(code, 0, self.p.log_text()[-3000:])
        copy = self.p.c("C:\\logs\\uninstall.log")
        wait_until(lambda: "kaldırma tamam: " in copy.read_text(encoding="utf-8"), what="the copy's last line")
        lines = copy.read_bytes().decode("utf-8").split("\r\n")[:-1]
        pids = {LINE.match(line).group(1) for line in lines if LINE.match(line)}
        self.assertEqual(len(pids), 2, "the uninstaller and its temporary copy")
        self.assertIn("kaldırma %TEMP% kopyasına devredildi: ", "\n".join(lines))
        self.assertFalse(self.p.default_install.exists())


if __name__ == "__main__":
    unittest.main()
