"""Administrators' conventions end to end: the progress-only mode (--passive) on a private X display, and the
log file of the administrator's choosing (--log).

The pictures of the progress window go to the test output folder (out/test-output, or KES_TEST_OUTPUT).
"""
import json
import re
import shutil
import tempfile
import time
import unittest

import e2e_install
from e2e_support import OUT, SETUP, TEST_OUTPUT, Display, Prefix, require_dist

UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrune"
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


def wait_until(condition, timeout=90, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.25)
    raise AssertionError("timed out waiting for " + what)


class Passive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_dist("Kestrune-Setup.exe", "uninstall.exe")
        TEST_OUTPUT.mkdir(parents=True, exist_ok=True)

    def setUp(self):
        self.p = Prefix()
        self.addCleanup(self.p.close)

    def run_with_window(self, title, picture, exe, *args, timeout=300, done=lambda: True):
        """Runs a program on a display of its own, with nothing to answer it, and photographs the window titled
        `title` while it is up, until the program has ended and `done()` holds. Returns the exit code and how
        many pictures were taken; the last one is kept as `picture` in the test output folder."""
        display = Display(self.p)
        self.addCleanup(display.close)
        proc = self.p.start(exe, *args)
        frame = TEST_OUTPUT / ("." + picture)
        shots = 0
        deadline = time.monotonic() + timeout
        try:
            while (proc.poll() is None or not done()) and time.monotonic() < deadline:
                if display.capture(title, frame):
                    shots += 1
                    shutil.move(frame, TEST_OUTPUT / picture)
                time.sleep(0.05)
            code = proc.wait(timeout=max(1, deadline - time.monotonic()))
        except BaseException:
            proc.kill()
            proc.wait()
            raise
        return code, shots

    def test_passive_install_is_the_quiet_install_with_a_window(self):
        code, shots = self.run_with_window("Kestrune Setup", "passive-install-en.png",
                                           SETUP, "--passive", "--accept-terms", "--lang=en")
        self.assertEqual(code, 0, self.p.log_text()[-3000:])
        self.assertGreater(shots, 0, "the progress window was never seen")

        with Prefix() as quiet:
            quiet.run(SETUP, "/S", "--accept-terms", "--lang=en", check_code=0)
            self.assertEqual(tree(self.p.default_install), tree(quiet.default_install))
            for value in REGISTRY_VALUES:
                self.assertEqual(self.p.reg_query(UNINSTALL_KEY, value), quiet.reg_query(UNINSTALL_KEY, value), value)
            self.assertEqual(messages(self.p.log_text()), messages(quiet.log_text()))
            for p in (self.p, quiet):
                consent = json.loads((p.user_data / "config" / "consent.json").read_bytes())
                self.assertEqual(consent["current"]["source"], "installer-quiet")

    def test_passive_window_in_arabic(self):
        code, shots = self.run_with_window("تثبيت Kestrune", "passive-install-ar.png",
                                           SETUP, "--passive", "--lang=ar")
        self.assertEqual(code, 0, self.p.log_text()[-3000:])
        self.assertGreater(shots, 0, "the progress window was never seen")

    def test_damaged_package_exits_4_without_waiting(self):
        def damage(stage):
            data = bytearray((stage / "payload.zip").read_bytes())
            data[len(data) // 2] ^= 0xFF
            (stage / "payload.zip").write_bytes(bytes(data))

        with tempfile.TemporaryDirectory(dir=OUT) as tmp:
            exe = e2e_install.variant_setup(tmp, damage)
            code, _ = self.run_with_window("Kestrune Setup", "passive-install-damaged.png",
                                           exe, "--passive", "--lang=en", timeout=120)
        self.assertEqual(code, 4)
        self.assertIn("hata (4): ", self.p.log_text())
        self.assertFalse(self.p.default_install.exists())

    def test_passive_uninstall_through_the_registered_program(self):
        self.p.run(SETUP, "/S", "--lang=en", check_code=0)
        command = self.p.reg_query(UNINSTALL_KEY, "UninstallString")
        program = command[1:command.index('"', 1)]
        # The copy shows the window; it deletes uninstall.exe and the folder once the caller has ended.
        code, shots = self.run_with_window("Uninstall Kestrune", "passive-uninstall-en.png",
                                           program, "--uninstall", "--passive",
                                           done=lambda: "kaldırma tamam: " in self.p.log_text())
        self.assertEqual(code, 0, self.p.log_text()[-3000:])
        self.assertGreater(shots, 0, "the temporary copy's progress window was never seen")
        self.assertIn("kaldırma %TEMP% kopyasına devredildi: ", self.p.log_text())
        self.assertFalse(self.p.default_install.exists())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))


class AdministratorsLog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_dist("Kestrune-Setup.exe", "uninstall.exe")

    def setUp(self):
        self.p = Prefix()
        self.addCleanup(self.p.close)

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
        lines = copy.read_text(encoding="utf-8").split("\r\n")[:-1]
        pids = {LINE.match(line).group(1) for line in lines if LINE.match(line)}
        self.assertEqual(len(pids), 2, "the uninstaller and its temporary copy")
        self.assertIn("kaldırma %TEMP% kopyasına devredildi: ", "\n".join(lines))
        self.assertFalse(self.p.default_install.exists())


if __name__ == "__main__":
    unittest.main()
