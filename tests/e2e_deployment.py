"""The deployment notes (docs/DEPLOYMENT.md) held against the program: the example manifest's switches are run
as a package manager would pass them, its return codes are compared with the program's exit codes (and the
ones a test can provoke are provoked), and the registry values the notes offer for detection are read after a
real install."""
import re
import time
import unittest

import yaml

from e2e_support import ROOT, SETUP, UNINSTALL_KEY, PrefixTest

DOC = ROOT / "docs" / "DEPLOYMENT.md"
EXIT_CODES = ROOT / "installer" / "foundation" / "setup_error.h"
LOG_PATH = "C:\\Deploy Logs\\winget run.log"
INSTALL_PATH = "C:\\Deploy Apps\\Kestrune"

# What a package manager is to make of each failure the install can end with.
RESPONSES = {"EXIT_BAD_ARGS": "invalidParameter", "EXIT_RUNNING": "packageInUse", "EXIT_PAYLOAD": "contactSupport"}


def doc_text():
    return DOC.read_text(encoding="utf-8")


def manifest():
    blocks = re.findall(r"^```yaml\n(.*?)^```", doc_text(), re.S | re.M)
    assert len(blocks) == 1, "one YAML manifest in " + str(DOC)
    return yaml.safe_load(blocks[0])


def section(title):
    text = doc_text()
    start = text.index("\n## " + title + "\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end != -1 else len(text)]


def program_exit_codes():
    """The exit code constants of the program: name -> value."""
    found = re.findall(r"inline constexpr int (EXIT_\w+) = (\d+);", EXIT_CODES.read_text(encoding="utf-8"))
    return {name: int(value) for name, value in found}


def split_command(command):
    """The arguments a Windows program reads from a command line without backslash-quote sequences: blanks
    separate, double quotes group and are dropped."""
    args, current, quoted, started = [], "", False, False
    for ch in command:
        if ch == '"':
            quoted, started = not quoted, True
        elif ch in " \t" and not quoted:
            if started:
                args.append(current)
            current, started = "", False
        else:
            current, started = current + ch, True
    if started:
        args.append(current)
    return args


class Deployment(PrefixTest):
    needs = ("Kestrune-Setup.exe",)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.m = manifest()

    def switches(self, mode):
        s = self.m["InstallerSwitches"]
        line = " ".join([s[mode], s["Log"], s["InstallLocation"], s["Custom"]])
        self.assertNotIn("\\\"", line, "no backslash-quote sequences")
        return split_command(line.replace("<LOGPATH>", LOG_PATH).replace("<INSTALLPATH>", INSTALL_PATH))

    def test_switches_are_accepted_and_do_what_they_say(self):
        self.assertEqual(self.m["InstallerType"], "exe")
        self.assertEqual(self.m["Scope"], "user")
        self.assertEqual(set(self.m["InstallModes"]), {"interactive", "silent", "silentWithProgress"})
        log = self.p.c(LOG_PATH)
        for mode in ("Silent", "SilentWithProgress"):  # the second run updates the first one's installation
            with self.subTest(mode=mode):
                before = len(self.p.log_text())
                # An argument the program does not know fails a quiet run with 2.
                self.p.run(SETUP, *self.switches(mode), check_code=0)
                run = self.p.log_text()[before:]
                self.assertIn("kurulum tamam: ", run)
                self.assertTrue(log.read_bytes().decode("utf-8").endswith(run), "the Log switch's file")
                self.assertTrue((self.p.c(INSTALL_PATH) / "Kestrune.exe").is_file(), "the InstallLocation switch")
                shortcuts = list((self.p.dir / "drive_c").rglob("Kestrune.lnk"))
                self.assertEqual(len(shortcuts), 1, "Custom: no desktop shortcut")
        self.assertFalse((self.p.user_data / "config" / "consent.json").exists(), "no terms accepted for the user")

    def test_return_codes_are_the_programs(self):
        codes = program_exit_codes()
        self.assertEqual(codes["EXIT_OK"], 0)
        self.assertNotIn("InstallerSuccessCodes", self.m, "0 is the only success")
        listed = {e["InstallerReturnCode"]: e["ReturnResponse"] for e in self.m["ExpectedReturnCodes"]}
        self.assertEqual(listed, {codes[name]: response for name, response in RESPONSES.items()})
        # The notes' exit code table has one row for each code of the program.
        rows = re.findall(r"^\| (\d+) \|", section("Exit codes"), re.M)
        self.assertEqual(sorted(int(r) for r in rows), sorted(codes.values()))

        # The codes a test can provoke, provoked with the manifest's silent switch.
        silent = split_command(self.m["InstallerSwitches"]["Silent"])
        self.assertEqual(self.p.run(SETUP, *silent, "--no-such-flag"), codes["EXIT_BAD_ARGS"])
        self.p.run(SETUP, *silent, check_code=0)
        app = self.p.start(self.p.default_install_win + "\\Kestrune.exe", "--stay-ms", "60000")
        try:
            time.sleep(3)
            self.assertEqual(self.p.run(SETUP, *silent), codes["EXIT_RUNNING"])
        finally:
            app.kill()
            app.wait()

    def test_detection_values_are_what_the_install_registers(self):
        self.p.run(SETUP, "/S", check_code=0)
        rows = re.findall(r"^\| (`[^|]+) \|", section("Detection"), re.M)
        names = [name for row in rows for name in re.findall(r"`(\w+)`", row)]
        self.assertIn("DisplayVersion", names)
        for name in names:
            if name == "URLInfoAbout":  # only in builds that name a web site
                continue
            self.assertIsNotNone(self.p.reg_query(UNINSTALL_KEY, name), name)
        entry = self.m["AppsAndFeaturesEntries"][0]
        for value in ("DisplayName", "Publisher", "DisplayVersion"):
            self.assertEqual(self.p.reg_query(UNINSTALL_KEY, value), entry[value], value)
        self.assertEqual(entry["ProductCode"], UNINSTALL_KEY.rsplit("\\", 1)[1])
        self.assertEqual(str(self.m["PackageVersion"]), entry["DisplayVersion"])


if __name__ == "__main__":
    unittest.main()
