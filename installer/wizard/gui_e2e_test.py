"""The wizard window end to end: the built setup (dist/) runs under Wine on a
private Xvfb display, and a driver program (wizard_gui_driver.exe, path in
KES_WIZARD_DRIVER) works its controls with window messages.

    KES_WIZARD_DRIVER=.../wizard_gui_driver.exe python3 -m unittest -v gui_e2e_test

KES_WIZARD_DIST names another folder holding Kestrune-Setup.exe.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests"))
import e2e_support as e2e  # noqa: E402

# Control identifiers of the window, from the header the window and the driver share.
IDS = dict(re.findall(r"\b(ID_\w+) = (\d+),", (Path(__file__).parent / "control_ids.h").read_text()))
NEXT, CANCEL, BACK = IDS["ID_NEXT"], IDS["ID_CANCEL"], IDS["ID_BACK"]
TERMS_BOX, TERMS_LABEL, OUTREACH_BOX = IDS["ID_TERMS_BOX"], IDS["ID_TERMS_LABEL"], IDS["ID_OUTREACH_BOX"]
DIR, DESKTOP, DIR_ERROR = IDS["ID_DIR"], IDS["ID_DESKTOP"], IDS["ID_DIR_ERROR"]
BROWSE, SPACE, DESKTOP_LABEL = IDS["ID_BROWSE"], IDS["ID_SPACE"], IDS["ID_DESKTOP_LABEL"]
LAUNCH_ERROR, TAB_EULA, TAB_PRIVACY = IDS["ID_LAUNCH_ERROR"], IDS["ID_TAB_EULA"], IDS["ID_TAB_PRIVACY"]
WIPE, LAUNCH, TAB_AUP = IDS["ID_WIPE"], IDS["ID_LAUNCH"], IDS["ID_TAB_AUP"]
LANG, DOC_VIEW, NOTE_BUTTON = IDS["ID_LANG"], IDS["ID_DOC_VIEW"], IDS["ID_NOTE_BUTTON"]
PRIVACY_LINK, MAPS_BOX = IDS["ID_PRIVACY_LINE"], IDS["ID_MAPS_BOX"]
HEADING, SUBTEXT = IDS["ID_HEADING"], IDS["ID_SUBTEXT"]
STATUS = IDS["ID_STATUS"]
FAILURE_TEXT = str(int(IDS["ID_TEXT"]) + 50)  # the message of a failed install on the finish page
FIRST_TEXT = IDS["ID_TEXT"]  # the first plain label of a page
ARABIC, ENGLISH = "5", "1"  # entries of the language list

SETUP = Path(os.environ.get("KES_WIZARD_DIST") or e2e.DIST) / "Kestrune-Setup.exe"
# The development build: the same wizard with its test hooks (KES_WIZARD_FAIL).
SETUP_DEV = SETUP.parent / "setup-dev.exe"
# A folder of 290 characters, in which the package's files would pass what plain paths can name.
LONG_FOLDER = ("C:\\" + "\\".join(f"Verzeichnis_mit_langem_Namen_{i:02d}" for i in range(8)) + "\\" + "x" * 22 +
               "\\Kestrune")
assert len(LONG_FOLDER) == 290


class WizardWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not SETUP.exists():
            raise unittest.SkipTest(f"not built: {SETUP} (run ./dev build)")
        cls.driver = os.environ.get("KES_WIZARD_DRIVER")
        if not cls.driver or not Path(cls.driver).exists():
            raise unittest.SkipTest("KES_WIZARD_DRIVER does not name the built wizard_gui_driver.exe")
        cls.p = e2e.Prefix()
        cls.display = e2e.Display(cls.p)

    @classmethod
    def tearDownClass(cls):
        cls.p.close()
        cls.display.close()

    def setUp(self):
        self.procs = []

    def tearDown(self):
        # A wizard left open by a failed step must not answer the next test's driver.
        if any(proc.poll() is None for proc in self.procs):
            self.p.stop_programs()
        for proc in self.procs:
            proc.wait()

    # ---- helpers
    def wizard(self, *args):
        proc = self.p.start(SETUP, *args)
        self.procs.append(proc)
        return proc

    def drive(self, *steps):
        code = self.p.run(self.driver, *steps, timeout=600)
        self.assertEqual(code, 0, "driver: " + self.p.last_output)

    def finish(self, proc, expected):
        try:
            code = proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise
        self.assertEqual(code, expected, self.p.log_text()[-3000:])

    def install_dir(self, name):
        return "C:\\" + name + "\\Kestrune"

    def path(self, name, *parts):
        return self.p.c(self.install_dir(name) + "".join("\\" + x for x in parts))

    # ---- the cases, in order: each builds on the installations before it
    def test_1_install_in_english_after_a_trip_to_arabic(self):
        proc = self.wizard("--lang", "tr")
        self.drive("page", "welcome", "text", NEXT, "İleri", "footer", "ltr",
                   "lang", ARABIC, "page", "welcome", "text", NEXT, "التالي", "footer", "rtl",
                   "mirrored", "1",  # the title bar too, like the questions
                   "lang", ENGLISH, "page", "welcome", "text", NEXT, "Next", "footer", "ltr", "mirrored", "0",
                   "click", NEXT, "page", "eula", "enabled", NEXT, "0",
                   # the statement's text ticks its box like the box itself
                   "click", TERMS_LABEL, "checked", TERMS_BOX, "1", "enabled", NEXT, "0",
                   "check", OUTREACH_BOX, "1", "enabled", NEXT, "1",
                   "click", NEXT, "page", "folder", "text", NEXT, "Install",
                   "settext", DIR, self.install_dir("KesA"), "check", DESKTOP, "0",
                   "click", NEXT, "page", "finish", "text", NEXT, "Finish",
                   "check", LAUNCH, "0", "click", NEXT, "gone")
        self.finish(proc, 0)
        self.assertTrue(self.path("KesA", "Kestrune.exe").exists())
        self.assertTrue(self.path("KesA", "uninstall.exe").exists())
        consent = json.loads((self.p.user_data / "config" / "consent.json").read_text(encoding="utf-8"))
        self.assertEqual(consent["current"]["language"], "en")
        self.assertEqual(consent["current"]["source"], "installer")
        self.assertIs(consent["map_services"]["enabled"], False)

    def test_2_cancel_asks_and_yes_ends_with_2(self):
        proc = self.wizard("--lang", "en")
        self.drive("page", "welcome", "key", "enter", "page", "eula",  # Enter presses Next
                   "key", "escape", "boxtext", "Exit setup?", "box", "no",  # Escape is Cancel
                   "page", "eula", "nobox",
                   "click", CANCEL, "box", "yes", "gone")
        self.finish(proc, 2)

    def test_3_previous_installation_question(self):
        proc = self.wizard("--lang", "en")
        self.drive("page", "welcome", "click", NEXT, "page", "eula",
                   "check", TERMS_BOX, "1", "check", OUTREACH_BOX, "1", "click", NEXT, "page", "folder",
                   "text", DIR, self.install_dir("KesA"),  # the registered folder is proposed
                   "settext", DIR, self.install_dir("KesB"),
                   "click", NEXT, "boxtext", self.install_dir("KesA"), "box", "cancel",
                   "page", "folder", "nobox",  # nothing started
                   "click", NEXT, "box", "yes", "page", "finish",
                   "check", LAUNCH, "0", "click", NEXT, "gone")
        self.finish(proc, 0)
        self.assertTrue(self.path("KesB", "Kestrune.exe").exists())
        self.assertFalse(self.path("KesA", "Kestrune.exe").exists())  # the old files went

    def test_4_uninstall_keeping_the_user_data(self):
        target = self.install_dir("KesB")
        proc = self.wizard("--uninstall", "--dir", target, "--lang", "en")
        # Escape asks first (a key pressed by mistake); the Cancel button closes at once.
        self.drive("page", "confirm", "key", "escape", "boxtext", "Exit the uninstall? Nothing has been changed.",
                   "box", "no", "page", "confirm", "nobox",
                   "click", CANCEL, "gone")
        self.finish(proc, 2)
        self.assertTrue(self.path("KesB", "Kestrune.exe").exists())

        proc = self.wizard("--uninstall", "--dir", target, "--lang", "en", "--delete-user-data")
        # The focus starts on Uninstall, never on the box that deletes the data.
        self.drive("page", "confirm", "focus", NEXT, "checked", WIPE, "0", "text", NEXT, "Uninstall",
                   "click", NEXT, "page", "finish", "text", SUBTEXT, "Your user data was kept",
                   "text", NEXT, "Close", "click", NEXT, "gone")
        self.finish(proc, 0)
        self.assertFalse(self.path("KesB").exists())
        self.assertTrue(self.p.user_data.exists())

    def test_5_uninstall_deleting_the_user_data(self):
        target = self.install_dir("KesC")
        self.p.run(SETUP, "/S", "--accept-terms", "--dir", target, check_code=0)
        self.assertTrue(self.p.user_data.exists())
        proc = self.wizard("--uninstall", "--dir", target, "--lang", "en")
        self.drive("page", "confirm", "check", WIPE, "1", "click", NEXT,
                   "boxtext", "PERMANENTLY", "box", "no",
                   "page", "confirm", "checked", WIPE, "0",  # No unticks the box and stays
                   "check", WIPE, "1", "click", NEXT, "box", "yes",
                   "page", "finish", "text", SUBTEXT, "Your user data was deleted",
                   "click", NEXT, "gone")
        self.finish(proc, 0)
        self.assertFalse(self.path("KesC").exists())
        self.assertFalse(self.p.user_data.exists())

    def keyboard_install(self, lang, folder, first_doc_control, next_caption):
        """The whole install by keyboard alone: Tab to each control, Space on the
        statements, Enter on the button shown as default of every page."""
        return ("page", "welcome", "focus", LANG, "default", NEXT, "key", "enter",
                # a focused push button (the Arabic note's) is the default one, else Next
                "page", "eula", "focus", first_doc_control,
                "default", NOTE_BUTTON if first_doc_control == NOTE_BUTTON else NEXT,
                "key", "down", "key", "pagedown", "focus", first_doc_control,  # the view scrolls and keeps the focus
                "key", "tab", "focus", TERMS_BOX,  # Tab leaves the document view
                "key", "space", "checked", TERMS_BOX, "1", "enabled", NEXT, "0",
                "key", "tab", "focus", OUTREACH_BOX, "key", "space", "checked", OUTREACH_BOX, "1",
                "enabled", NEXT, "1",
                "key", "tab", "focus", PRIVACY_LINK, "key", "tab", "focus", MAPS_BOX,
                "key", "tab", "focus", BACK, "default", BACK,  # a focused button is the default one
                "key", "tab", "focus", NEXT, "default", NEXT,
                "key", "shift+tab", "focus", BACK, "key", "tab", "focus", NEXT,
                "key", "enter", "page", "folder", "focus", DIR, "default", NEXT, "text", NEXT, next_caption,
                "settext", DIR, folder)

    def test_6_keyboard_alone_in_english(self):
        proc = self.wizard("--lang", "en")
        self.drive(*self.keyboard_install("en", self.install_dir("KesD"), DOC_VIEW, "Install"),
                   "check", DESKTOP, "0", "focus", DESKTOP, "key", "enter",  # Enter still installs
                   "page", "finish", "focus", NEXT, "default", NEXT, "shown", BACK, "0", "shown", CANCEL, "0",
                   "check", LAUNCH, "0", "key", "enter", "gone")
        self.finish(proc, 0)
        self.assertTrue(self.path("KesD", "Kestrune.exe").exists())

    def test_7_update_by_keyboard_in_arabic(self):
        proc = self.wizard("--lang", "ar")
        # An update of the same version says so; the desktop box keeps the earlier "no".
        self.drive("page", "welcome", "text", HEADING, "تحديث", "text", SUBTEXT, "8.2.0", "shown", BACK, "0",
                   *self.keyboard_install("ar", self.install_dir("KesD"), NOTE_BUTTON, "تثبيت"),
                   "checked", DESKTOP, "0", "key", "enter",
                   "page", "finish", "focus", NEXT, "check", LAUNCH, "0", "key", "enter", "gone")
        self.finish(proc, 0)
        self.assertTrue(self.path("KesD", "Kestrune.exe").exists())

    def test_8_the_open_language_list_changes_nothing_until_it_closes(self):
        proc = self.wizard("--lang", "en")
        self.drive("page", "welcome", "droplang", "1", "key", "down", "text", NEXT, "Next",
                   "droplang", "0", "text", NEXT, "Weiter",
                   "click", CANCEL, "box", "yes", "gone")
        self.finish(proc, 2)

    def test_9a_folder_names_windows_cannot_create_are_refused_on_the_folder_page(self):
        before = sorted(p.name for p in self.p.c("C:\\").iterdir())
        proc = self.wizard("--lang", "en")
        self.drive("page", "welcome", "click", NEXT, "page", "eula",
                   "check", TERMS_BOX, "1", "check", OUTREACH_BOX, "1", "click", NEXT, "page", "folder",
                   "settext", DIR, "C:\\Kes<trune>", "click", NEXT, "page", "folder",
                   "text", DIR_ERROR, "Windows does not allow this folder name", "nobox",
                   "settext", DIR, "C:\\CON\\Kestrune", "click", NEXT, "page", "folder",
                   "text", DIR_ERROR, "device name such as CON", "nobox",
                   "click", CANCEL, "box", "yes", "gone")
        self.finish(proc, 2)
        self.assertEqual(sorted(p.name for p in self.p.c("C:\\").iterdir()), before, "nothing created")

    def test_9b_keyboard_details(self):
        proc = self.wizard("--lang", "en")
        # Alt and an underlined letter press a button; a new document starts
        # at the top, its scroll bar's thumb too.
        self.drive("page", "welcome", "alt", "n", "page", "eula", "snapthumb", DOC_VIEW,
                   "focus", DOC_VIEW, "key", "pagedown", "key", "pagedown", "key", "pagedown",
                   "click", TAB_AUP, "samethumb", DOC_VIEW,
                   # Ctrl+Tab and Ctrl+PgDn/PgUp switch the document tabs, round the end
                   "key", "ctrl+tab", "checked", TAB_PRIVACY, "1", "key", "ctrl+pagedown", "checked", TAB_EULA, "1",
                   "key", "ctrl+pageup", "checked", TAB_PRIVACY, "1", "key", "ctrl+tab", "checked", TAB_EULA, "1",
                   # the folder field opens with its text selected, and its caption's key reaches it
                   "check", TERMS_BOX, "1", "check", OUTREACH_BOX, "1", "click", NEXT, "page", "folder",
                   "focus", DIR, "selected", DIR, "key", "tab", "focus", BROWSE, "alt", "f", "focus", DIR,
                   "selected", DIR,
                   # a cancelled folder chooser gives the focus back to Browse
                   "click", BROWSE, "browse", "cancel", "focus", BROWSE,
                   "alt", "b", "page", "eula", "alt", "b", "page", "welcome", "alt", "c", "box", "yes", "gone")
        self.finish(proc, 2)

    def test_9c_german_document_area_keeps_a_readable_height(self):
        # Ten lines of 9 points, at the least, and the view's margins, whatever the statements take.
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                self.p.set_dpi(dpi)
                proc = self.wizard("--lang", "de")
                least = 10 * round(9 * dpi / 72) + 18
                self.drive("page", "welcome", "click", NEXT, "page", "eula", "minheight", DOC_VIEW, str(least),
                           "click", CANCEL, "box", "yes", "gone")
                self.finish(proc, 2)
        self.p.set_dpi(96)

    def folder_page_checks(self):
        """The message under the folder field and every control below it apart, above the footer."""
        return ("apart", DIR_ERROR, SPACE, "apart", DIR_ERROR, DESKTOP_LABEL, "apart", DIR_ERROR, DESKTOP,
                "apart", SPACE, DESKTOP_LABEL, "apart", SPACE, DESKTOP, "abovefooter", DESKTOP_LABEL)

    def test_9d_folder_messages_make_room_and_go_with_the_text(self):
        too_long = {"de": "zu lang", "ar": "طويل جدًا"}
        # Tab from Next (pressed last) round to the box: the path row reads left to right, so in Arabic
        # (read from the right) Browse comes before the field.
        row = {"de": (DIR, BROWSE), "ar": (BROWSE, DIR)}
        to_the_box = {lang: ("focus", NEXT, "key", "tab", "focus", CANCEL, "key", "tab", "focus", first,
                             "key", "tab", "focus", second, "key", "tab", "focus", DESKTOP)
                      for lang, (first, second) in row.items()}
        before = sorted(p.name for p in self.p.c("C:\\").iterdir())
        self.addCleanup(self.p.set_dpi, 96)
        for lang, dpi in (("de", 96), ("ar", 96), ("de", 144), ("ar", 144)):
            with self.subTest(lang=lang, dpi=dpi):
                self.p.set_dpi(dpi)
                proc = self.wizard("--lang", lang)
                self.drive("page", "welcome", "click", NEXT, "page", "eula",
                           "check", TERMS_BOX, "1", "check", OUTREACH_BOX, "1", "click", NEXT, "page", "folder",
                           # three lines in German, two in Arabic: the rest moves down, Tab reaches the box
                           "settext", DIR, "C:\\Kes<trune>", "click", NEXT, "page", "folder", "nobox",
                           "text", DIR_ERROR, "CON", *self.folder_page_checks(),
                           *to_the_box[lang],
                           # another text: the message goes, and the controls stay apart
                           "settext", DIR, self.install_dir("KesE"), "notext", DIR_ERROR, *self.folder_page_checks(),
                           # the folder too long for the package is refused here, before anything is made
                           "settext", DIR, LONG_FOLDER, "click", NEXT, "page", "folder", "nobox",
                           "text", DIR_ERROR, too_long[lang], *self.folder_page_checks())
                if (lang, dpi) == ("de", 96):
                    # a folder chosen with Browse takes the message away too
                    self.drive("click", BROWSE, "browse", "C:\\", "text", DIR, "C:\\Kestrune",
                               "notext", DIR_ERROR, "focus", BROWSE)
                self.drive("click", CANCEL, "box", "yes", "gone")
                self.finish(proc, 2)
        self.assertEqual(sorted(p.name for p in self.p.c("C:\\").iterdir()), before, "nothing created")

    def test_9e_arabic_at_144_dpi_from_welcome_to_the_end(self):
        # An update of the registered folder: no question about an installation elsewhere.
        self.p.run(SETUP, "/S", "--accept-terms", "--dir", self.install_dir("KesF"), check_code=0)
        self.p.set_dpi(144)
        try:
            proc = self.wizard("--lang", "ar")
            self.drive("page", "welcome", "key", "enter", "page", "eula",
                       "check", TERMS_BOX, "1", "check", OUTREACH_BOX, "1", "click", NEXT, "page", "folder",
                       "text", DIR, self.install_dir("KesF"), "click", NEXT, "page", "finish",
                       "check", LAUNCH, "0", "click", NEXT, "gone")
            self.finish(proc, 0)
        finally:
            self.p.set_dpi(96)
        self.assertTrue(self.path("KesF", "Kestrune.exe").exists())

    def test_9f_finish_says_when_the_program_could_not_be_started(self):
        # An update of the registered folder: no question about an installation elsewhere.
        self.p.run(SETUP, "/S", "--accept-terms", "--dir", self.install_dir("KesG"), check_code=0)
        proc = self.wizard("--lang", "en")
        self.drive("page", "welcome", "click", NEXT, "page", "eula",
                   "check", TERMS_BOX, "1", "check", OUTREACH_BOX, "1", "click", NEXT, "page", "folder",
                   "text", DIR, self.install_dir("KesG"), "click", NEXT, "page", "finish")
        self.path("KesG", "Kestrune.exe").unlink()  # nothing to start
        self.drive("checked", LAUNCH, "1", "click", NEXT, "page", "finish",
                   "text", LAUNCH_ERROR, "Kestrune could not be started. Details are in the log file:",
                   "checked", LAUNCH, "0", "click", NEXT, "gone")  # the next Finish closes
        self.finish(proc, 0)
        self.assertIn("program başlatılamadı", self.p.log_text())

    def test_9g_a_second_wizard_brings_the_open_one_to_the_front(self):
        first = self.wizard("--lang", "en")
        self.drive("page", "welcome")
        second = self.wizard("--lang", "en")
        self.finish(second, 2)
        self.assertIn("sihirbaz zaten açık", self.p.log_text())
        self.drive("page", "welcome", "click", CANCEL, "box", "yes", "gone")
        self.finish(first, 2)

    def test_9h_an_unexpected_failure_ends_with_a_last_message_box(self):
        if not SETUP_DEV.exists():
            self.skipTest(f"not built: {SETUP_DEV}")
        for failure in ("exception", "crash"):
            with self.subTest(failure=failure):
                proc = self.p.start(SETUP_DEV, "--lang", "de", env={"KES_WIZARD_FAIL": failure})
                self.procs.append(proc)
                self.drive("page", "welcome", "click", NEXT,
                           "boxtext", "Das Setup ist mit einem unerwarteten Fehler abgebrochen.",
                           "boxtext", "Kestrune-Setup.log", "box", "ok")
                self.finish(proc, 1)

    def test_9i_the_confirmation_shortens_a_long_folder_in_its_middle(self):
        # An installation in a folder of 290 characters, as an earlier setup could make it.
        self.p.run(SETUP, "/S", "--accept-terms", "--dir", self.install_dir("KesH"), check_code=0)
        long_dir = self.p.c(LONG_FOLDER)
        long_dir.parent.mkdir(parents=True)
        shutil.move(str(self.path("KesH")), str(long_dir))
        proc = self.wizard("--uninstall", "--dir", LONG_FOLDER, "--lang", "en")
        self.drive("page", "confirm", "text", FIRST_TEXT, "Program folder: C:\\Verzeichnis_mit_langem_",
                   "text", FIRST_TEXT, "\u2026", "text", FIRST_TEXT, "xxxxxxxxxx\\Kestrune", "nobox",
                   "click", CANCEL, "gone")
        self.finish(proc, 2)

    def test_9j_unusable_temporary_folder_is_said_in_a_box_and_ends_with_1(self):
        # TEMP and TMP name a folder that does not exist: the box says so and names it, never that the package
        # is damaged; the exit code is 1. Wine takes both from HKCU\Environment when a program starts.
        missing = "C:\\no such folder\\Temp"
        originals = {name: self.p.reg_query("Environment", name) for name in ("TEMP", "TMP")}

        def set_temp(values):
            for name, value in values.items():
                kind = "REG_EXPAND_SZ" if "%" in value else "REG_SZ"
                self.p.run("reg", "add", "HKCU\\Environment", "/v", name, "/t", kind, "/d", value, "/f",
                           check_code=0)

        set_temp({name: missing for name in originals})
        try:
            proc = self.wizard("--lang", "en")
            self.drive("boxtext", "The temporary folder cannot be used: " + missing, "box", "ok")
            self.finish(proc, 1)
        finally:
            set_temp({name: value for name, value in originals.items() if value is not None})

    def test_9_usage_request(self):
        code = self.p.run(SETUP, "/S", "/?")
        self.assertEqual(code, 0)
        self.assertIn("kullanım istendi", self.p.log_text())


# ---- a delta setup in the wizard

DELTA_BASE, DELTA_NEW = "1.0.0", "2.0.0"
# Files both versions share, enough of them that preparing the new version's
# files (each installed file it takes is checked, then linked) lasts a moment
# in which the window can be watched.
SHARED_FILES = 1500


def delta_pair_with_many_files(work):
    """The versions of e2e.DeltaPair with SHARED_FILES more files in both, the full setup of the first and the
    delta setup to the second: returns (full setup, delta setup, folder of the new version)."""
    work = Path(work)
    old, new = work / ("app-" + DELTA_BASE), work / ("app-" + DELTA_NEW)
    shutil.copytree(e2e.DEMO_APP, old)
    shared = old / "_internal" / "shared"
    shared.mkdir()
    for i in range(SHARED_FILES):
        (shared / f"part-{i:04}.txt").write_text(f"part {i} of both versions\n")
    shutil.copytree(old, new)
    e2e.demo_version_b(new)
    full, delta = work / "A.exe", work / "B-delta.exe"
    e2e.stage_setup(old, DELTA_BASE, full, work, "--compression=deflate")
    e2e.stage_setup(new, DELTA_NEW, delta, work, "--compression=deflate", f"--delta-from={full}")
    return full, delta, new


def folder_state(folder):
    """Every entry below `folder`: a folder as None, a file as its SHA-256."""
    state = {}
    for path in sorted(Path(folder).rglob("*")):
        rel = path.relative_to(folder).as_posix()
        state[rel] = None if path.is_dir() else hashlib.sha256(path.read_bytes()).hexdigest()
    return state


class DeltaWizardTest(unittest.TestCase):
    """A delta setup through the wizard, in a prefix of its own; the cases build on each other in order."""

    @classmethod
    def setUpClass(cls):
        if not SETUP.exists():
            raise unittest.SkipTest(f"not built: {SETUP} (run ./dev build)")
        cls.driver = os.environ.get("KES_WIZARD_DRIVER")
        if not cls.driver or not Path(cls.driver).exists():
            raise unittest.SkipTest("KES_WIZARD_DRIVER does not name the built wizard_gui_driver.exe")
        cls.tmp = tempfile.TemporaryDirectory(dir=e2e.OUT)
        cls.full, cls.delta, cls.new_app = delta_pair_with_many_files(cls.tmp.name)
        cls.p = e2e.Prefix()
        cls.display = e2e.Display(cls.p)
        e2e.isolate(cls.p)

    @classmethod
    def tearDownClass(cls):
        cls.p.close()
        cls.display.close()
        cls.tmp.cleanup()

    def setUp(self):
        self.procs = []

    def tearDown(self):
        if any(proc.poll() is None for proc in self.procs):
            self.p.stop_programs()
        for proc in self.procs:
            proc.wait()

    def wizard(self, *args):
        proc = self.p.start(self.delta, *args)
        self.procs.append(proc)
        return proc

    drive = WizardWindowTest.drive
    finish = WizardWindowTest.finish

    def installed(self):
        """What an installation in the default folder is made of: the folder and what lies beside it, the
        marker's version, the uninstall registration and its DisplayVersion."""
        folder = self.p.default_install
        marker = folder / e2e.MARKER
        return {"files": folder_state(folder) if folder.exists() else None,
                "beside": sorted(p.name for p in folder.parent.iterdir()) if folder.parent.exists() else None,
                "marker": json.loads(marker.read_text(encoding="utf-8"))["version"] if marker.exists() else None,
                "registration": self.p.reg_read(e2e.UNINSTALL_KEY),
                "version": self.p.reg_query(e2e.UNINSTALL_KEY, "DisplayVersion")}

    def picture(self, title, name):
        """The wizard window as it is now, in the test output folder for a person to look at."""
        e2e.TEST_OUTPUT.mkdir(parents=True, exist_ok=True)
        dump = Path(self.tmp.name) / (name + ".xwd")
        if self.display.grab(title, dump):
            subprocess.run(["convert", str(dump), str(e2e.TEST_OUTPUT / (name + ".png"))], check=True)

    def check_refusal_page(self, lang, message):
        """The welcome page says why and offers Close alone, focused; a picture of it is kept."""
        heading, close, title = {"en": ("The Kestrune update cannot be applied", "Close", "Kestrune Setup"),
                                 "ar": ("لا يمكن تطبيق تحديث Kestrune", "إغلاق", "تثبيت Kestrune")}[lang]
        self.drive("page", "welcome", "text", HEADING, heading, "text", SUBTEXT, message,
                   "mirrored", "1" if lang == "ar" else "0", "absent", LANG,
                   "shown", NEXT, "0", "shown", BACK, "0", "shown", CANCEL, "1", "text", CANCEL, close,
                   "focus", CANCEL, "default", CANCEL)
        self.picture(title, f"delta-refused-{lang}")

    def test_1_refused_with_nothing_installed(self):
        before = self.installed()
        # Close and Escape end it at once: there is nothing to confirm.
        for lang, close, message in (
                ("en", ("click", CANCEL), "installed on this computer: no version. Use the full setup of version 2.0.0"),
                ("ar", ("key", "escape"), "المثبَّت على هذا الكمبيوتر: لا يوجد أي إصدار")):
            with self.subTest(lang=lang):
                proc = self.wizard("--lang", lang)
                self.check_refusal_page(lang, message)
                self.drive(*close, "nobox", "gone")
                self.finish(proc, 6)
        self.assertEqual(self.installed(), before)
        self.assertFalse(self.p.default_install.exists())
        self.assertIn("delta tabanı uymuyor: kurulum bulunamadı", self.p.log_text())

    def test_2_refused_with_another_version_installed(self):
        self.p.run(SETUP, "/S", "--accept-terms", check_code=0)  # the demo setup's own version
        before = self.installed()
        self.assertEqual((before["marker"], before["version"]), ("8.2.0", "8.2.0"))
        elsewhere = "C:\\KesEmpty\\Kestrune"
        for args, message in (
                ((), "only to an unchanged installation of Kestrune 1.0.0; installed on this computer: 8.2.0."),
                # a folder given on the command line is the one judged, not the registered one
                (("--dir", elsewhere), "installed on this computer: no version.")):
            with self.subTest(args=args):
                proc = self.wizard("--lang", "en", *args)
                self.check_refusal_page("en", message)
                self.drive("click", CANCEL, "gone")
                self.finish(proc, 6)
                self.assertEqual(self.installed(), before)
                self.assertFalse(self.p.c(elsewhere).parent.exists())

    def test_3_the_update_through_the_wizard(self):
        self.p.run(self.full, "/S", "--accept-terms", check_code=0)
        self.assertEqual((self.installed()["marker"], self.installed()["version"]), (DELTA_BASE, DELTA_BASE))
        elsewhere = "C:\\KesElsewhere\\Kestrune"
        proc = self.wizard("--lang", "en")
        self.drive("page", "welcome", "text", SUBTEXT, "updates Kestrune 1.0.0 on your computer to version 2.0.0",
                   "click", NEXT, "page", "eula", "check", TERMS_BOX, "1", "check", OUTREACH_BOX, "1",
                   "click", NEXT, "page", "folder", "text", SUBTEXT, "applies only to the installation in the folder",
                   # the folder the update applies to, shown and not to be changed
                   "text", DIR, self.p.default_install_win, "readonly", DIR, "1", "absent", BROWSE,
                   "focus", NEXT, "text", NEXT, "Install",
                   "settext", DIR, elsewhere,  # whatever reaches the field plays no part
                   "click", NEXT, "seen", STATUS, "Preparing files… (",  # the delta's own step
                   "page", "finish", "text", HEADING, "Update complete",
                   "text", SUBTEXT, "Kestrune has been updated to version 2.0.0",
                   "check", LAUNCH, "0", "click", NEXT, "gone")
        self.finish(proc, 0)
        self.assertFalse(self.p.c(elsewhere).parent.exists())
        after = self.installed()
        self.assertEqual((after["marker"], after["version"]), (DELTA_NEW, DELTA_NEW))
        self.assertEqual(after["beside"], ["Kestrune"])  # nothing of the update left beside it
        program = {k: v for k, v in after["files"].items() if k not in (e2e.MARKER, "uninstall.exe")}
        self.assertEqual(program, folder_state(self.new_app))  # every file of the new version, byte for byte

    def test_4_an_installation_changed_after_the_welcome_page_is_refused_at_install(self):
        self.p.run(self.full, "/S", "--accept-terms", check_code=0)  # the old version again
        proc = self.wizard("--lang", "en")
        self.drive("page", "welcome", "text", HEADING, "Welcome to the Kestrune update", "click", NEXT,
                   "page", "eula", "check", TERMS_BOX, "1", "check", OUTREACH_BOX, "1", "click", NEXT, "page", "folder")
        with open(self.p.default_install / "Kestrune.exe", "ab") as f:  # no longer as its setup left it
            f.write(b"\0")
        before = self.installed()
        self.drive("click", NEXT, "page", "finish", "text", HEADING, "Setup failed",
                   "text", FAILURE_TEXT, "installed on this computer: 1.0.0, with different files.",
                   "text", NEXT, "Close", "click", NEXT, "gone")
        self.finish(proc, 6)
        self.assertEqual(self.installed(), before)


if __name__ == "__main__":
    unittest.main()
