"""Support for end-to-end tests that run the built executables under Wine.

Every test gets a scratch Wine prefix of its own, made from a template that is
initialised once (its Windows folder is hard-linked, the rest copied), so that
LOCALAPPDATA, TEMP, USERPROFILE, HKEY_CURRENT_USER, the Start menu and the
desktop all belong to the test and never to whoever runs it.

The tools that run the programs outside the tests (tools/demo.sh,
tools/screenshots.sh) take the same scratch prefix from the command line:

    python3 tests/e2e_support.py [--display] -- COMMAND [ARGS...]

runs COMMAND with WINEPREFIX (and the Wine settings) of a fresh prefix, with
--display also on a private Xvfb display with the display settings of the
tests; KES_SCRATCH_PREFIX is "display" or "plain" inside. Everything goes
again when COMMAND ends, whose exit code is returned.
"""
import argparse
import fcntl
import getpass
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DIST = ROOT / "dist"
OUT = ROOT / "out"
TEMPLATE = OUT / "wineprefix-template"
BASE_ENV = {
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree,mshtml=",
}


def _wine_env(prefix):
    env = dict(os.environ)
    env.update(BASE_ENV)
    env["WINEPREFIX"] = str(prefix)
    env.pop("DISPLAY", None)
    return env


def ensure_template():
    OUT.mkdir(parents=True, exist_ok=True)
    with open(OUT / ".wineprefix-template.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (TEMPLATE / ".kes-template-ready").exists():
            shutil.rmtree(TEMPLATE, ignore_errors=True)
            env = _wine_env(TEMPLATE)
            subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env)
            # Wine links the profile's Desktop, Documents, ... to the Linux home
            # folder: make them real folders, so nothing a test does leaves the prefix.
            for users in (TEMPLATE / "drive_c" / "users").iterdir():
                for entry in users.iterdir():
                    if entry.is_symlink():
                        entry.unlink()
                        entry.mkdir()
            (TEMPLATE / ".kes-template-ready").write_text("")


def win_path(path):
    """The Wine (Z:) path of a Linux path."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Prefix:
    """A scratch Wine prefix; use as a context manager."""

    def __init__(self):
        ensure_template()
        (OUT / "e2e").mkdir(parents=True, exist_ok=True)
        self.dir = Path(tempfile.mkdtemp(prefix="prefix-", dir=OUT / "e2e"))
        for entry in TEMPLATE.iterdir():
            dest = self.dir / entry.name
            if entry.name == "drive_c":
                dest.mkdir()
                for sub in entry.iterdir():
                    if sub.name == "windows":
                        subprocess.run(["cp", "-al", str(sub), str(dest / sub.name)], check=True)
                    else:
                        subprocess.run(["cp", "-a", str(sub), str(dest / sub.name)], check=True)
            elif entry.is_symlink() or not entry.is_dir():
                subprocess.run(["cp", "-a", str(entry), str(dest)], check=True)
            else:
                subprocess.run(["cp", "-a", str(entry), str(dest)], check=True)
        self.env = _wine_env(self.dir)
        self.user = getpass.getuser()
        # A persistent wineserver: each program start is cheaper, and process
        # ids are not handed out anew for every run.
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def stop_programs(self):
        """Ends every program of the prefix, and its wineserver."""
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)

    def close(self):
        self.stop_programs()
        shutil.rmtree(self.dir, ignore_errors=True)

    # --- locations, as Linux paths inside the prefix
    def c(self, windows_path):
        """Linux path of a C:\\ path of this prefix."""
        assert windows_path[1:3] == ":\\" and windows_path[0].lower() == "c", windows_path
        return self.dir / "drive_c" / windows_path[3:].replace("\\", "/")

    @property
    def profile_win(self):
        return "C:\\users\\" + self.user

    @property
    def local_appdata_win(self):
        return self.profile_win + "\\AppData\\Local"

    @property
    def local_appdata(self):
        return self.c(self.local_appdata_win)

    @property
    def temp_win(self):
        """%TEMP% of the prefix (Wine keeps it in HKCU\\Environment)."""
        text = (self.dir / "user.reg").read_text(encoding="utf-8", errors="replace")
        m = re.search(r'^\[Environment\].*?^"TEMP"="([^"]*)"', text, re.M | re.S)
        win = m.group(1).replace("\\\\", "\\") if m else self.profile_win + "\\Temp"
        return win.replace("%USERPROFILE%", self.profile_win)

    @property
    def temp(self):
        return self.c(self.temp_win)

    @property
    def default_install_win(self):
        return self.local_appdata_win + "\\Programs\\Kestrune"

    @property
    def default_install(self):
        return self.c(self.default_install_win)

    @property
    def user_data(self):
        return self.local_appdata / "Kestrune"

    def log_text(self):
        p = self.temp / "Kestrune-Setup.log"
        return p.read_bytes().decode("utf-8") if p.exists() else ""

    # --- running
    def run(self, exe, *args, timeout=600, check_code=None):
        """Runs a Windows program (Linux path or Windows path) and returns its exit code."""
        exe = str(exe)
        cmd = ["wine", exe if ":" in exe[:3] else str(exe)] + list(args)
        # Output goes to a file, not a pipe: Wine's helper processes (services,
        # explorer) outlive the program and would hold a pipe open.
        with tempfile.TemporaryFile() as out:
            proc = subprocess.run(cmd, env=self.env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  timeout=timeout)
            out.seek(0)
            self.last_output = out.read().decode("utf-8", "replace")
        if check_code is not None and proc.returncode != check_code:
            raise AssertionError(f"{cmd} exited {proc.returncode}, expected {check_code}\n"
                                 f"output: {self.last_output}\nlog:\n{self.log_text()}")
        return proc.returncode

    def start(self, exe, *args, env=None):
        """Starts a Windows program without waiting, with `env` added to the prefix's environment."""
        return subprocess.Popen(["wine", str(exe)] + list(args), env=dict(self.env, **(env or {})),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def set_dpi(self, dpi):
        """The display resolution the prefix's programs started from now on see."""
        for key in ("HKCU\\Control Panel\\Desktop",
                    "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"):
            self.run("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f", check_code=0)

    def reg_read(self, *args):
        """Runs `wine reg query HKCU\\<args>`: its printed text, or None when
        reg says the key or value is not there.

        Under load a Wine tool has been seen to end at once without printing
        anything; such a run is made again once. Any other failure is raised
        with what the tool printed, so that a test never mistakes a tool that
        did not run for a key or value that is not there."""
        command = ["wine", "reg", "query", "HKCU\\" + args[0]] + list(args[1:])
        for attempt in (1, 2):
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                proc = subprocess.run(command, env=self.env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
                out.seek(0)
                text = out.read().decode("utf-8", "replace")
                err.seek(0)
                errors = err.read().decode("utf-8", "replace")
            if proc.returncode == 0:
                return text
            if proc.returncode == 1 and "unable to find" in (text + errors).lower():
                return None
            print(f"{' '.join(command[1:])}: exit code {proc.returncode}, try {attempt}: {text}{errors}",
                  file=sys.stderr, flush=True)
        raise AssertionError(f"{' '.join(command[1:])} failed twice with exit code {proc.returncode}:\n"
                             f"{text}{errors}")

    def reg_query(self, key, value):
        """A value under HKEY_CURRENT_USER (as text), or None when missing."""
        text = self.reg_read(key, "/v", value)
        for line in (text or "").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0].lower() == value.lower() and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None

    def reg_key_exists(self, key):
        return self.reg_read(key) is not None


def wait_until(condition, timeout=90, what="condition"):
    """Polls `condition` until it holds; fails the test after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.25)
    raise AssertionError("timed out waiting for " + what)


def built_program(module, name, variable=None):
    """A test-only program of the Windows build (installer/`module`/`name`): the one the environment
    variable `variable` names, else the build folder's."""
    named = os.environ.get(variable) if variable else None
    candidates = [Path(named)] if named else []
    candidates += [OUT / "windows" / "installer" / module / name]
    candidates += sorted(OUT.glob(f"*/installer/{module}/{name}"))
    for c in candidates:
        if c.is_file():
            return c
    raise RuntimeError(f"not built: {name} (run ./dev build first)")


def file_holder():
    """The helper that holds a file open from a Wine process of its own."""
    return built_program("program", "kes_file_holder.exe", "KES_FILE_HOLDER")


def shortcut_maker():
    """The helper that writes the Start-menu and desktop shortcuts to a given folder, as the setup does."""
    return built_program("windows", "kes_shortcut_maker.exe", "KES_SHORTCUT_MAKER")


def require_dist(*names):
    missing = [n for n in names if not (DIST / n).exists()]
    if missing:
        raise RuntimeError("not built: " + ", ".join(missing) + " (run ./dev build first)")


class PrefixTest(unittest.TestCase):
    """A test case whose every test runs in a scratch prefix of its own (`self.p`), closed after it."""

    needs = ("Kestrune-Setup.exe", "uninstall.exe")  # the built programs the tests run

    @classmethod
    def setUpClass(cls):
        require_dist(*cls.needs)

    def setUp(self):
        self.p = Prefix()
        self.addCleanup(self.p.close)


SETUP = DIST / "Kestrune-Setup.exe"
UNINSTALL = DIST / "uninstall.exe"
SETUP_DEV = DIST / "setup-dev.exe"
# The demo setup's data files as it carries them (./dev build), the release program they are appended to, and
# the same data files for the development road of setup-dev.exe (the uninstaller compressed, as it cannot be a
# patch against that program's image).
RELEASE_STAGE = ROOT / "build" / "release_stage"
SETUP_STUB = OUT / "windows" / "installer" / "program" / "setup-stub.exe"
STAGE = ROOT / "build" / "installer_stage"
# The packaging's native patch maker (tools/lzma_patch.cpp), which ./dev builds.
PATCH_TOOL = OUT / "host-tools" / "tools" / "lzma_patch"

# The demo application the build makes (./dev build), the folder a test's versions start from.
DEMO_APP = OUT / "windows" / "tools" / "demo_app"


def demo_version_b(app):
    """Turns a copy of the demo application into its next version, as a real
    update changes one: Kestrune.exe changed in a few places and grown (a
    patch), a text changed (small: it travels whole), a file added, one
    removed, one renamed with the same bytes, a new empty folder."""
    exe = app / "Kestrune.exe"
    image = bytearray(exe.read_bytes())
    image[len(image) // 2:len(image) // 2 + 16] = b"version B build!"
    exe.write_bytes(bytes(image) + b"B" * 4096)
    (app / "_internal" / "version.txt").write_text("2.0.0\n")
    (app / "_internal" / "added.txt").write_text("a file only version B has\n" * 40)
    (app / "README.txt").rename(app / "_internal" / "README-moved.txt")
    (app / "_internal" / "data" / "sources.json").unlink()
    (app / "_internal" / "empty").mkdir()


def stage_setup(app, version, out_exe, work, *options):
    """A setup of `app` at `version` made as ./dev package makes one (its data
    files by tools/stage_package.py, appended to the release program), with
    stage_package's `options` (--delta-from=BASE.exe, --compression=...).
    Returns the staging folder, which a test may change and pack again
    (pack_setup)."""
    stage = Path(work) / (Path(out_exe).stem + "-stage")
    subprocess.run(["python3", str(ROOT / "tools" / "stage_package.py"), str(app), version, "--out", str(stage),
                    "--uninstaller", str(UNINSTALL), "--image", str(SETUP_STUB), "--patch-tool", str(PATCH_TOOL),
                    "--cache", str(Path(work) / "xz-cache"), *options], check=True, stdout=subprocess.DEVNULL)
    pack_setup(stage, out_exe)
    return stage


def pack_setup(stage, out_exe):
    subprocess.run(["python3", str(ROOT / "tools" / "pack_overlay.py"), str(SETUP_STUB), str(stage), str(out_exe)],
                   check=True, stdout=subprocess.DEVNULL)


class DeltaPair:
    """Version A (1.0.0) and B (2.0.0) of the demo application (demo_version_b),
    their full setups and the delta setup A -> B, made once in `work`:
    app_a, app_b, full_a, full_b, delta (the executables), delta_stage (the
    delta's data files, for tests that damage them)."""

    def __init__(self, work):
        work = Path(work)
        self.app_a, self.app_b = work / "app-1.0.0", work / "app-2.0.0"
        shutil.copytree(DEMO_APP, self.app_a)
        shutil.copytree(DEMO_APP, self.app_b)
        demo_version_b(self.app_b)
        self.full_a, self.full_b, self.delta = work / "A.exe", work / "B.exe", work / "B-delta.exe"
        stage_setup(self.app_a, "1.0.0", self.full_a, work, "--compression=deflate")
        stage_setup(self.app_b, "2.0.0", self.full_b, work, "--compression=deflate")
        self.delta_stage = stage_setup(self.app_b, "2.0.0", self.delta, work, "--compression=deflate",
                                       f"--delta-from={self.full_a}")


# What an installation leaves where the tests look for it.
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrune"
CONSENT_KEY = "Software\\Kestrune\\Consent"
MARKER = ".kestrune-install.json"


def variant_setup(tmp, change):
    """A setup executable whose data files are the demo setup's after `change(stage_dir)`."""
    stage = Path(tmp) / "stage"
    shutil.copytree(RELEASE_STAGE, stage)
    change(stage)
    exe = Path(tmp) / "Kestrune-Setup-variant.exe"
    subprocess.run(["python3", str(ROOT / "tools" / "pack_overlay.py"), str(SETUP_STUB), str(stage), str(exe)],
                   check=True)
    return exe


def isolate(prefix):
    """Keeps everything of the test inside its prefix: Wine links the profile's Desktop, Documents, ... to the
    Linux home folder, where a desktop shortcut would land."""
    users = prefix.dir / "drive_c" / "users" / prefix.user
    for entry in users.iterdir():
        if entry.is_symlink():
            entry.unlink()
            entry.mkdir()


def temp_folder(prefix):
    """The prefix's %TEMP% as Windows and as Linux path (Wine keeps it in HKCU\\Environment)."""
    text = (prefix.dir / "user.reg").read_text(encoding="utf-8", errors="replace")
    m = re.search(r'^\[Environment\].*?^"TEMP"="([^"]*)"', text, re.M | re.S)
    win = m.group(1).replace("\\\\", "\\") if m else prefix.local_appdata_win + "\\Temp"
    win = win.replace("%USERPROFILE%", prefix.profile_win)
    return win, prefix.c(win)


def split_command(command):
    """A registry command line: the program in double quotes, then blank-separated arguments."""
    assert command.startswith('"'), command
    end = command.index('"', 1)
    return command[1:end], command[end + 1:].split()


class InstallationTest(PrefixTest):
    """A prefix kept to itself, with its %TEMP% (`temp_win`, `temp`) and the default installation folder at hand."""

    def setUp(self):
        super().setUp()
        isolate(self.p)
        self.temp_win, self.temp = temp_folder(self.p)
        self.folder = self.p.default_install


# Pictures and other files that a test leaves for a person to look at.
TEST_OUTPUT = Path(os.environ.get("KES_TEST_OUTPUT") or OUT / "test-output")

# Wine draws the window frames itself (there is no window manager on the
# private display), and the faces the windows ask for map to one with Arabic
# glyphs, so that a right-to-left window shows real text. Shared with
# tools/screenshots.sh.
DISPLAY_REG = ROOT / "tests" / "wine-display.reg"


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


def start_xvfb():
    """Starts a private Xvfb on a display it picks itself; returns (process, ":N").

    Xvfb chooses a free display number and tells it through a pipe, so locks
    left behind by an earlier run that was killed never block the tests.
    """
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()  # empty when Xvfb ended without a display
    if not number.isdigit():
        proc.kill()
        proc.wait()
        raise RuntimeError("Xvfb could not start a display")
    return proc, ":" + number


class Display:
    """A private Xvfb display for the windows of one prefix; use as a context manager."""

    def __init__(self, prefix):
        self.desktop = None
        self.proc, self.name = start_xvfb()
        prefix.env["DISPLAY"] = self.name
        prefix.run("regedit", "/S", win_path(DISPLAY_REG), check_code=0)
        self.start_desktop(prefix)

    def start_desktop(self, prefix, timeout=120):
        """Starts the prefix's desktop process and waits until it is on the display.

        On Windows the session's desktop is always there. Wine starts it with the first program that needs it,
        waits at most 10 seconds for it (a loaded machine can take longer) and closes it again shortly after
        the last program has ended; a program that opens its window in either gap can get no window. Started
        here, it is up before the first program and stays until the display is closed."""
        self.desktop = prefix.start("explorer.exe", "/desktop")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if '("explorer.exe" "explorer.exe")' in self.top_level_windows():
                return
            time.sleep(0.05)
        raise RuntimeError(f"Wine's desktop did not come up on {self.name} in {timeout} s")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.desktop:
            self.desktop.kill()
            self.desktop.wait()
            self.desktop = None
        if self.proc:
            self.proc.kill()
            self.proc.wait()
            self.proc = None

    def top_level_windows(self):
        """xwininfo's listing of the display's top-level windows: a line each, with its id, title and class."""
        proc = subprocess.run(["xwininfo", "-display", self.name, "-root", "-children"], capture_output=True)
        return proc.stdout.decode("utf-8", "replace")

    def window(self, title):
        """The X window id of the top-level window titled `title` (any script), or None."""
        for line in self.top_level_windows().splitlines():
            m = re.match(r'\s+(0x[0-9a-f]+) "(.*)": ', line)
            if m and m.group(2) == title:
                return m.group(1)
        return None

    def grab(self, title, xwd):
        """Dumps the top-level window titled `title` to the file `xwd`, in the X window dump format (quick to take;
        `convert` makes a picture of it later); False when there is no such window."""
        window = self.window(title)
        if not window:
            return False
        xwd = Path(xwd)
        proc = subprocess.run(["xwd", "-display", self.name, "-id", window, "-silent", "-out", str(xwd)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if proc.returncode != 0 or not xwd.exists() or xwd.stat().st_size == 0:
            xwd.unlink(missing_ok=True)
            return False
        return True


def main(argv):
    parser = argparse.ArgumentParser(description="Runs a command in a scratch Wine prefix.")
    parser.add_argument("--display", action="store_true", help="on a private Xvfb display")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    with Prefix() as prefix:
        display = Display(prefix) if args.display else None
        try:
            env = dict(prefix.env, KES_SCRATCH_PREFIX="display" if display else "plain")
            return subprocess.run(command, env=env).returncode
        finally:
            if display:
                prefix.stop_programs()  # before the display they draw on goes
                display.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
