"""Uninstalls from end to end: what an administrator who runs the registered
quiet uninstall command gets back, and what stays behind.

Each test starts from a real quiet install in a scratch Wine prefix.
"""
import os
import shutil
import time
import unittest

from e2e_support import (CONSENT_KEY, MARKER, SETUP, UNINSTALL, UNINSTALL_KEY, InstallationTest, file_holder,
                         shortcut_maker, split_command, wait_until, win_path)


class Uninstall(InstallationTest):

    # --- helpers
    def install(self):
        self.p.run(SETUP, "/S", "--accept-terms", check_code=0)
        # The setup carries it as a patch against its own program image: what it writes is the build's
        # uninstaller, byte for byte (and every test here runs it).
        self.assertEqual((self.folder / "uninstall.exe").read_bytes(), UNINSTALL.read_bytes())
        self.assertTrue(self.p.reg_key_exists(CONSENT_KEY))
        self.assertEqual(len(self.shortcuts()), 2)

    def shortcuts(self):
        return list((self.p.dir / "drive_c").rglob("Kestrune.lnk"))

    def log_text(self):
        log = self.temp / "Kestrune-Setup.log"
        return log.read_text(encoding="utf-8") if log.exists() else ""

    def finished_uninstalls(self):
        return self.log_text().count("kaldırma tamam: ")

    def run_quiet_uninstall_string(self, *extra):
        """Runs QuietUninstallString as registered (plus `extra`); returns the caller's exit code once the
        temporary copy that did the work has finished too."""
        command = self.p.reg_query(UNINSTALL_KEY, "QuietUninstallString")
        self.assertIsNotNone(command)
        program, args = split_command(command)
        self.assertEqual(args, ["--uninstall", "--quiet"])
        before = self.finished_uninstalls()
        code = self.p.run(program, *args, *extra)
        if code in (0, 1):
            # The copy reports after its first stage and finishes after the caller has ended.
            # Its last log line comes after its last file operation.
            wait_until(lambda: self.finished_uninstalls() > before, what="the copy's end\n" + self.log_text())
        return code

    def assert_untouched(self):
        for name in ("Kestrune.exe", "uninstall.exe", MARKER):
            self.assertTrue((self.folder / name).is_file(), name)
        self.assertTrue((self.folder / "_internal").is_dir())
        self.assertTrue(self.p.reg_key_exists(UNINSTALL_KEY))

    # --- tests
    def test_quiet_uninstall_string_removes_everything_but_the_user_data(self):
        self.install()
        self.assertEqual(self.run_quiet_uninstall_string(), 0)
        self.assertFalse(self.folder.exists(), "folder, uninstall.exe and marker are gone")
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertEqual(self.shortcuts(), [])
        self.assertTrue(self.p.user_data.is_dir(), "the user data stays unless asked")
        self.assertTrue(self.p.reg_key_exists(CONSENT_KEY))
        log = self.log_text()
        self.assertIn("kaldırma %TEMP% kopyasına devredildi: ", log)
        self.assertIn("kaldırma tamam: program silindi=True, klasör silindi=True", log)
        self.assertEqual(list(self.temp.glob("Kestrune-uninstall-*.result*")), [], "no result file stays")

    def test_quiet_uninstall_string_with_delete_user_data(self):
        self.install()
        self.assertEqual(self.run_quiet_uninstall_string("--delete-user-data"), 0)
        self.assertFalse(self.folder.exists())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertEqual(self.shortcuts(), [])
        self.assertFalse(self.p.user_data.exists())
        self.assertFalse(self.p.reg_key_exists(CONSENT_KEY))

    def test_shortcuts_into_a_folder_too_long_for_plain_paths_are_removed(self):
        # An installation that an earlier setup made in a folder of 290 characters (today's refuses such a
        # folder): moved there after a quiet install, its shortcuts written to it as that setup wrote them.
        self.install()
        long_win = ("C:\\" + "\\".join(f"Verzeichnis_mit_langem_Namen_{i:02d}" for i in range(8)) + "\\" + "x" * 22 +
                    "\\Kestrune")
        self.assertEqual(len(long_win), 290)
        long_dir = self.p.c(long_win)
        long_dir.parent.mkdir(parents=True)
        shutil.move(str(self.folder), str(long_dir))
        self.p.run(shortcut_maker(), long_win, check_code=0)
        self.assertEqual(len(self.shortcuts()), 2)
        before = self.finished_uninstalls()
        self.assertEqual(self.p.run(UNINSTALL, "--uninstall", "--quiet", "--dir", long_win), 0, self.log_text())
        wait_until(lambda: self.finished_uninstalls() > before, what="the copy's end\n" + self.log_text())
        self.assertEqual(self.shortcuts(), [], self.log_text())
        self.assertFalse(long_dir.exists())

    def test_users_file_keeps_the_folder(self):
        self.install()
        (self.folder / "notes.txt").write_bytes(b"mine")
        self.assertEqual(self.run_quiet_uninstall_string(), 0)
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["notes.txt"])
        self.assertEqual((self.folder / "notes.txt").read_bytes(), b"mine")
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertIn("kullanıcı dosyaları bırakıldı=True", self.log_text())

    def test_locked_file_fails_and_a_second_run_completes(self):
        self.install()
        locked = next(p for p in sorted((self.folder / "_internal").rglob("*")) if p.is_file())
        locked_win = self.p.default_install_win + "\\" + str(locked.relative_to(self.folder)).replace("/", "\\")
        ready = self.p.dir / "holder-ready"
        holder = self.p.start(file_holder(), locked_win, win_path(ready), "300")
        try:
            wait_until(ready.exists, 60, "the file holder")
            self.assertEqual(self.run_quiet_uninstall_string("--delete-user-data"), 1)
            for name in ("uninstall.exe", MARKER):
                self.assertTrue((self.folder / name).is_file(), name)
            self.assertTrue(locked.is_file())
            self.assertTrue(self.p.reg_key_exists(UNINSTALL_KEY), "still registered")
            self.assertTrue(self.p.user_data.is_dir(), "user data untouched after a failure")
            self.assertTrue(self.p.reg_key_exists(CONSENT_KEY))
            # The line names the step, the call, the held file and the code (a sharing violation).
            line = next(l for l in self.log_text().splitlines() if "silinemeyen program öğeleri: " in l)
            self.assertIn("silinemeyen program öğeleri: ['_internal'] — kaldırma kaydı KORUNUYOR [adım: program files; "
                          "çağrı: NtCreateFile; yol: ", line)
            self.assertTrue(line.lower().endswith("yol: " + locked_win.lower() + "; kod: 32]"), line)
        finally:
            ready.unlink(missing_ok=True)
            holder.wait(timeout=60)
        self.assertEqual(self.run_quiet_uninstall_string("--delete-user-data"), 0)
        self.assertFalse(self.folder.exists())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertFalse(self.p.user_data.exists())

    def test_running_application_stops_the_uninstall(self):
        self.install()
        app = self.p.start(self.p.default_install_win + "\\Kestrune.exe", "--stay-ms", "60000")
        try:
            time.sleep(3)
            self.assertEqual(self.run_quiet_uninstall_string(), 3)
        finally:
            app.kill()
            app.wait(timeout=60)
        self.assert_untouched()
        self.assertEqual(len(self.shortcuts()), 2)
        self.assertEqual(list(self.temp.glob("Kestrune-uninstall-*.exe")), [], "no hand-off")

    def test_uninstaller_copied_elsewhere(self):
        self.install()
        elsewhere = self.p.c("C:\\Elsewhere")
        elsewhere.mkdir()
        (elsewhere / "uninstall.exe").write_bytes((self.folder / "uninstall.exe").read_bytes())
        # It uninstalls the registered installation, in its own process.
        self.assertEqual(self.p.run("C:\\Elsewhere\\uninstall.exe", "--quiet"), 0)
        self.assertFalse(self.folder.exists())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertTrue((elsewhere / "uninstall.exe").is_file(), "never its own folder")
        # With nothing registered, a folder that holds only uninstall.exe is no installation.
        self.assertEqual(self.p.run("C:\\Elsewhere\\uninstall.exe", "--quiet"), 5)
        self.assertEqual([p.name for p in elsewhere.iterdir()], ["uninstall.exe"])

    def test_nothing_installed(self):
        self.assertEqual(self.p.run(UNINSTALL, "--quiet"), 5)
        lines = [line for line in self.log_text().splitlines() if "hata (5): " in line]
        self.assertEqual(len(lines), 1, self.log_text())
        # One sentence, without a folder to name (once it ended in a dash in place of one).
        self.assertTrue(lines[0].endswith("No installation of Kestrune was found on this computer."), lines[0])

    def test_result_file_only_in_a_copys_folder(self):
        temp_win = self.temp_win
        self.p.c("C:\\Elsewhere").mkdir()
        self.p.c(temp_win + "\\Kestrune-uninstall-3-abc").mkdir(parents=True)
        cases = (("C:\\Elsewhere\\Kestrune-uninstall-1.result", None),
                 (temp_win + "\\Kestrune-uninstall-2.txt", None),
                 (temp_win + "\\Kestrune-uninstall-4.result", None),  # where a name could have been planted
                 (temp_win + "\\Kestrune-uninstall-3-abc\\Kestrune-uninstall-3.result", "5"))
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.p.run(SETUP, "--uninstall", "--quiet", "--result-file=" + path), 5)
                linux = self.p.c(path)
                self.assertEqual(linux.read_text() if linux.exists() else None, expected)

    def test_stale_copies_are_removed_by_the_next_run(self):
        temp = self.temp
        temp.mkdir(parents=True, exist_ok=True)
        now = time.time()
        ages = {
            "Kestrune-uninstall-111.exe": 700,
            "Kestrune-uninstall-112.result": 700,
            "Kestrune-uninstall-113.result.tmp": 700,
            "Kestrune-uninstall-114.exe": 500,
            "Kestrune-uninstall-115.result": 10,
            "Kestrune-uninstall-116.log": 7200,
        }
        for name, age in ages.items():
            (temp / name).write_bytes(b"x")
            os.utime(temp / name, (now - age, now - age))
        # The running program is an old copy itself.
        running = temp / "Kestrune-uninstall-117.exe"
        running.write_bytes(UNINSTALL.read_bytes())
        os.utime(running, (now - 7200, now - 7200))
        self.assertEqual(self.p.run(self.temp_win + "\\" + running.name, "--quiet"), 5)
        left = sorted(p.name for p in temp.glob("Kestrune-uninstall-*"))
        self.assertEqual(left, ["Kestrune-uninstall-114.exe", "Kestrune-uninstall-115.result",
                                "Kestrune-uninstall-116.log", "Kestrune-uninstall-117.exe"])


if __name__ == "__main__":
    unittest.main()
