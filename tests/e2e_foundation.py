"""The entry as a user meets it: arguments, modes, exit codes and the log."""
import re
import unittest

from e2e_support import SETUP, UNINSTALL, PrefixTest

LINE = re.compile(r"^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) \[(\d+)\] (.*)$")


class Foundation(PrefixTest):

    def test_quiet_unknown_argument_exits_2_and_logs_in_turkish(self):
        self.p.run(SETUP, "--quiet", "--bogus", "--lang=tr", check_code=2)
        log = self.p.log_text()
        self.assertIn("bilinmeyen bağımsız değişkenler: ['--bogus']", log)
        self.assertIn("hata (2): Bilinmeyen bağımsız değişken: --bogus", log)
        self.assertFalse(self.p.default_install.exists(), "nothing may be installed")

    def test_quiet_unknown_argument_in_english(self):
        self.p.run(SETUP, "/S", "--bogus", "x y", "--lang=en", check_code=2)
        log = self.p.log_text()
        self.assertIn("bilinmeyen bağımsız değişkenler: ['--bogus', 'x y']", log)
        self.assertIn("hata (2): Unknown argument: --bogus x y", log)

    def test_log_lines_carry_time_and_process_id(self):
        self.p.run(SETUP, "--quiet", "--bogus", check_code=2)
        self.p.run(SETUP, "--quiet", "--other", check_code=2)
        raw = (self.p.temp / "Kestrune-Setup.log").read_bytes()
        self.assertFalse(raw.startswith(b"\xef\xbb\xbf"), "no byte-order mark")
        self.assertTrue(raw.endswith(b"\r\n"))
        lines = raw.decode("utf-8").split("\r\n")[:-1]
        pids = set()
        for line in lines:
            m = LINE.match(line)
            self.assertIsNotNone(m, line)
            pids.add(m.group(7))
        self.assertEqual(len(pids), 2, "each run logs under its own process id")

    def test_uninstaller_build_is_always_in_uninstall_mode(self):
        # No flag but --quiet: the setup build would install; the uninstaller
        # build looks for an installation and finds none.
        self.p.run(UNINSTALL, "--quiet", check_code=5)
        log = self.p.log_text()
        self.assertRegex(log, r"hata \(5\): No installation of Kestrune was found on this computer\.\r\n")

    def test_unwritable_log_changes_nothing_else(self):
        # A folder where the log file belongs: every append fails.
        self.p.temp.mkdir(parents=True, exist_ok=True)
        (self.p.temp / "Kestrune-Setup.log").mkdir()
        self.p.run(SETUP, "--quiet", "--bogus", check_code=2)
        self.p.run(UNINSTALL, "--quiet", check_code=5)


if __name__ == "__main__":
    unittest.main()
