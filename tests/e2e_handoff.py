"""The quiet uninstall and the install as a deployment agent, a virus scanner and a second setup around them see
them: the exit code covers the whole job, the hand-off cannot be cut short or forged through names in %TEMP%, one
run works on a folder at a time, and no single argument or file makes the work unbounded.

Each test starts from a real quiet install in a scratch Wine prefix.
"""
import json
import os
import unittest

from e2e_support import (MARKER, SETUP, UNINSTALL, UNINSTALL_KEY, InstallationTest, Tmpfs, built_program, file_holder,
                         split_command, wait_until, win_path)

RUN_ONCE_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"


def job_run():
    """The test program that runs a command inside a kill-on-close job, as a deployment agent does."""
    return built_program("program", "kes_job_run.exe")


class Together(InstallationTest):
    def install(self):
        self.p.run(SETUP, "/S", "--accept-terms", check_code=0)
        self.assert_whole()

    def assert_whole(self):
        for name in ("Kestrune.exe", "uninstall.exe", MARKER):
            self.assertTrue((self.folder / name).is_file(), name)
        self.assertTrue((self.folder / "_internal").is_dir())
        self.assertTrue(self.p.reg_key_exists(UNINSTALL_KEY), "registered")

    def assert_gone(self):
        self.assertFalse(self.folder.exists(), "folder, uninstall.exe and marker are gone\n" + self.p.log_text())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))

    def quiet_uninstall_command(self):
        program, args = split_command(self.p.reg_query(UNINSTALL_KEY, "QuietUninstallString"))
        return [program, *args]

    def in_job(self, *command, breakaway=False):
        """Runs a command as a deployment agent does: inside a kill-on-close job that forbids breakaway (or allows
        it), closed as soon as the command returns."""
        return self.p.run(job_run(), *(["--allow-breakaway"] if breakaway else []), *command)

    def set_temp(self, temp_win):
        """%TEMP% and %TMP% of the programs started from now on (Wine takes them from HKCU\\Environment)."""
        for name in ("TEMP", "TMP"):
            self.p.run("reg", "add", "HKCU\\Environment", "/v", name, "/d", temp_win, "/f", check_code=0)

    def run_once(self):
        """The commands the user's next logon runs once, by value name."""
        out = {}
        for line in (self.p.reg_read(RUN_ONCE_KEY) or "").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1] == "REG_SZ":
                out[parts[0]] = parts[2]
        return out

    def log_on(self, leftovers):
        """What the next logon does (Wine's own start does not): starts each RunOnce command line as it is written,
        as the shell does, until `leftovers()` is empty (a copy that still ends its work holds its own file for a
        moment), then deletes the values."""
        def once():
            for command in self.run_once().values():
                self.assertTrue(command.lower().startswith('"c:\\windows\\system32\\cmd.exe" /d /c '), command)
                self.p.run(job_run(), "--command-line", command)
            return not leftovers()
        try:
            wait_until(once, 60, "the logon's cleanup")
        except AssertionError as e:
            raise AssertionError(f"{e}: left {leftovers()} by {self.run_once()}") from None
        for name in self.run_once():
            self.p.run("reg", "delete", "HKCU\\" + RUN_ONCE_KEY, "/v", name, "/f", check_code=0)

    def hold(self, path, seconds):
        """Holds `path` open without delete sharing for `seconds`, as a scanner does; returns the process."""
        ready = self.p.dir / f"holder-ready-{os.getpid()}-{seconds}"
        holder = self.p.start(file_holder(), path, win_path(ready), str(seconds))
        self.addCleanup(holder.wait, 60)
        wait_until(ready.exists, 60, "the file holder")
        return holder

    def uninstaller_win(self):
        return self.p.default_install_win + "\\uninstall.exe"

    # --- the code covers the whole job
    def test_quiet_uninstall_in_a_kill_on_close_job(self):
        """On every pair of volumes for the installation and %TEMP% (a rename between them fails), inside a job
        that forbids breakaway and one that allows it: exit 0 only with the folder, uninstall.exe, the marker and
        the registration gone, and nothing of the hand-off left after the next logon."""
        d = Tmpfs(self, self.p, "128m", letter="d")
        home_temp = self.temp_win
        cases = [
            ("one volume", None, home_temp),
            ("installed on D:", "D:\\Apps\\Kestrune", home_temp),
            ("%TEMP% on D:", None, "D:\\tmp"),
        ]
        for where, folder_win, temp_win in cases:
            for breakaway in (False, True):
                with self.subTest(where=where, breakaway=breakaway):
                    folder_win = folder_win or self.p.default_install_win
                    folder = d.dir / folder_win[3:].replace("\\", "/") if folder_win[0] == "D" else self.p.c(folder_win)
                    temp = d.dir / "tmp" if temp_win[0] == "D" else self.p.c(temp_win)
                    temp.mkdir(parents=True, exist_ok=True)
                    self.set_temp(temp_win)
                    self.p.run(SETUP, "/S", "--accept-terms", "--dir=" + folder_win, check_code=0)
                    log = temp / "Kestrune-Setup.log"
                    start = log.stat().st_size
                    self.assertEqual(self.in_job(*self.quiet_uninstall_command(), breakaway=breakaway), 0,
                                     log.read_text(encoding="utf-8")[start:])
                    text = log.read_text(encoding="utf-8")[start:]
                    self.assertFalse(folder.exists(), text)
                    self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
                    self.assertIn("kaldırma tamam: program silindi=True, klasör silindi=True", text)
                    self.assertNotIn("silinemedi", text, "no wait on a file that cannot be released")
                    self.assertTrue(self.run_once(), "the copy's folder is left to the next logon")

                    def leftovers():
                        return sorted(p.name for p in temp.glob("Kestrune-uninstall-*")) + \
                            sorted(p.name for p in folder.parent.glob("Kestrune.~kesetup-*"))
                    self.log_on(leftovers)
                    self.assertEqual(leftovers(), [])

    def test_quiet_uninstall_whose_uninstaller_cannot_leave_its_folder(self):
        """Installed on D: with %TEMP% on C: and a folder of the user's own standing where uninstall.exe would wait
        beside the installation: inside a job that forbids breakaway the copy would end with the caller, so the
        code is 1 and the installation stays registered for a rerun that completes; a copy that may break away
        reports the first stage's outcome and finishes after the caller has ended."""
        d = Tmpfs(self, self.p, "128m", letter="d")
        folder = d.dir / "Apps" / "Kestrune"
        parking = d.dir / "Apps" / "Kestrune.~kesetup-del"
        for breakaway in (False, True):
            with self.subTest(breakaway=breakaway):
                self.p.run(SETUP, "/S", "--accept-terms", "--dir=D:\\Apps\\Kestrune", check_code=0)
                parking.mkdir(parents=True, exist_ok=True)
                (parking / "mine.txt").write_bytes(b"mine")
                code = self.in_job(*self.quiet_uninstall_command(), breakaway=breakaway)
                if not breakaway:
                    self.assertEqual(code, 1, self.p.log_text())
                    self.assertEqual(sorted(p.name for p in folder.iterdir()), sorted([MARKER, "uninstall.exe"]))
                    self.assertTrue(self.p.reg_key_exists(UNINSTALL_KEY), "still listed, so it can be removed")
                    self.assertIn("son aşama yapılmadı: uninstall.exe klasörden çıkarılamadı", self.p.log_text())
                    (parking / "mine.txt").unlink()
                    parking.rmdir()
                    self.assertEqual(self.in_job(*self.quiet_uninstall_command()), 0, self.p.log_text())
                    # That run's uninstall.exe waited in a parking folder of the setup's own until the logon.
                    self.log_on(lambda: [parking] if parking.exists() else [])
                else:
                    self.assertEqual(code, 0, self.p.log_text())
                    wait_until(lambda: not folder.exists(), 60, "the copy's final stage")
                    self.assertEqual((parking / "mine.txt").read_bytes(), b"mine", "the user's folder stays")
                self.assertFalse(folder.exists())
                wait_until(lambda: not self.p.reg_key_exists(UNINSTALL_KEY), 30, "the registration's removal")

    def test_uninstaller_held_for_a_few_seconds(self):
        self.install()
        holder = self.hold(self.uninstaller_win(), 3)
        self.assertEqual(self.in_job(*self.quiet_uninstall_command()), 0, self.p.log_text())
        self.assertIsNotNone(holder.poll(), "the holder had let go before the code came back")
        self.assert_gone()

    def test_marker_held_in_the_final_stage_leaves_a_registered_uninstall_that_runs(self):
        # On another volume than %TEMP%, so that uninstall.exe waits beside the installation meanwhile.
        d = Tmpfs(self, self.p, "64m", letter="d")
        folder = d.dir / "Apps" / "Kestrune"
        self.p.run(SETUP, "/S", "--accept-terms", "--dir=D:\\Apps\\Kestrune", check_code=0)
        self.hold("D:\\Apps\\Kestrune\\" + MARKER, 8)
        self.assertEqual(self.in_job(*self.quiet_uninstall_command()), 1, self.p.log_text())
        self.assertTrue(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertEqual(sorted(p.name for p in folder.iterdir()), sorted([MARKER, "uninstall.exe"]),
                         "the registered uninstaller is back in its folder")
        self.assertEqual([p.name for p in folder.parent.iterdir()], ["Kestrune"], "no parking folder left")
        self.assertIn("uninstall.exe kurulum klasörüne geri kondu", self.p.log_text())
        wait_until(lambda: self.in_job(*self.quiet_uninstall_command()) == 0, 60, "the registered rerun")
        self.assertFalse(folder.exists())
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))

    def test_uninstall_then_install_at_once_with_the_uninstaller_held(self):
        self.install()
        self.hold(self.uninstaller_win(), 6)
        self.assertEqual(self.p.run(*self.quiet_uninstall_command()), 0, self.p.log_text())
        self.p.run(SETUP, "/S", "--accept-terms", check_code=0)
        self.assert_whole()
        self.assertEqual(self.p.reg_query(UNINSTALL_KEY, "InstallLocation").rstrip("\\").lower(),
                         self.p.default_install_win.rstrip("\\").lower())

    def test_an_install_started_during_the_uninstall_waits_for_it(self):
        self.install()
        self.hold(self.uninstaller_win(), 6)  # the copy works on the folder for as long
        uninstall = self.p.start(*self.quiet_uninstall_command())
        self.addCleanup(uninstall.wait, 120)
        wait_until(lambda: "kaldırma başlıyor" in self.p.log_text(), 60, "the copy's start")
        self.p.run(SETUP, "/S", "--accept-terms", check_code=0)
        self.assertEqual(uninstall.wait(120), 0)
        self.assert_whole()
        log = self.p.log_text()
        self.assertEqual(log.count("bu klasörde başka bir kurulum ya da kaldırma sürüyor; en çok 60 sn bekleniyor: "),
                         1, log)
        self.assertLess(log.index("kaldırma tamam: program silindi=True"), log.rindex("kurulum tamam: "), log)

    # --- names in %TEMP% neither block nor forge
    def test_names_planted_in_the_temporary_folder(self):
        self.install()
        self.temp.mkdir(parents=True, exist_ok=True)
        # Folders at the result file's and the copy's former names for every likely process id, and a forged
        # code in a result file at each of them: none is in the way, none is read.
        for pid in range(4, 2048, 4):
            (self.temp / f"Kestrune-uninstall-{pid}.result").mkdir()
            (self.temp / f"Kestrune-uninstall-{pid}.exe").mkdir()
            (self.temp / f"Kestrune-uninstall-{pid}.result.tmp").write_text("0")
        self.assertEqual(self.p.run(*self.quiet_uninstall_command()), 0, self.p.log_text())
        self.assert_gone()

    # --- bounded work
    def test_a_15000_level_log_path_ends_within_seconds(self):
        deep = "C:\\deep" + "\\a" * 15000 + "\\setup.log"
        self.assertEqual(self.p.run(UNINSTALL, "--quiet", "--log=" + deep, timeout=120), 5)
        self.assertIn("--log dosyasına yazılamadı: ", self.p.log_text())
        self.assertFalse(self.p.c("C:\\deep").exists())

    def test_a_marker_of_20000_names_ends_within_seconds(self):
        self.install()
        marker = self.folder / MARKER
        data = json.loads(marker.read_text(encoding="utf-8"))
        data["entries"] = data["entries"] + [f"n{i}" for i in range(20000)]
        marker.write_text(json.dumps(data, indent=2), encoding="utf-8")
        self.assertEqual(self.p.run(*self.quiet_uninstall_command(), timeout=120), 0, self.p.log_text())
        self.assert_gone()


if __name__ == "__main__":
    unittest.main()
