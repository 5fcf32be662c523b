"""The quiet uninstall and the install as a deployment agent, a virus scanner and a second setup around them see
them: the exit code covers the whole job, the hand-off cannot be cut short or forged through names in %TEMP%, one
run works on a folder at a time, and no single argument or file makes the work unbounded.

Each test starts from a real quiet install in a scratch Wine prefix.
"""
import json
import os
import unittest

from e2e_support import OUT, SETUP, UNINSTALL, wait_until, win_path
from e2e_uninstall import MARKER, UNINSTALL_KEY, InstallationTest, file_holder, split_command


def built_tool(name):
    """A test-only helper program of the build."""
    for c in [OUT / "windows" / "installer" / "program" / name] + sorted(OUT.glob(f"*/installer/program/{name}")):
        if c.is_file():
            return c
    raise RuntimeError(f"not built: {name} (run ./dev build first)")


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

    def in_job(self, *command):
        """Runs a command as a deployment agent does: inside a kill-on-close job that forbids breakaway, closed as
        soon as the command returns."""
        return self.p.run(built_tool("kes_job_run.exe"), *command)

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
        for round in range(3):
            with self.subTest(round=round):
                self.install()
                self.assertEqual(self.in_job(*self.quiet_uninstall_command()), 0, self.p.log_text())
                self.assert_gone()
        log = self.p.log_text()
        self.assertEqual(log.count("kaldırma tamam: program silindi=True, klasör silindi=True"), 3, log)
        # Only the hand-off's own files stay in %TEMP%, for the next run's cleanup; no result file outside them.
        self.assertEqual(list(self.temp.glob("Kestrune-uninstall-*.result*")), [])

    def test_uninstaller_held_for_a_few_seconds(self):
        self.install()
        holder = self.hold(self.uninstaller_win(), 3)
        self.assertEqual(self.in_job(*self.quiet_uninstall_command()), 0, self.p.log_text())
        self.assertIsNotNone(holder.poll(), "the holder had let go before the code came back")
        self.assert_gone()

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
