"""The release as a vendor ships it: a signed setup made by ./dev package, and
what the shipped programs refuse to do.

- A setup signed with a throw-away certificate (made here with openssl) still
  finds its data, installs, and its installed uninstall.exe (signed too)
  uninstalls through the registered quiet command.
- A damaged or truncated release setup fails closed, even with
  BRENVOLL_SETUP_RESOURCES naming a complete data folder; so does one whose
  uninstaller patch does not give the uninstaller it declares.
- A data file changed in %TEMP% after its check is never used.
- The shipped programs name no development variable, no path of the source
  tree, and only DLLs that Windows always takes from the system folder.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

from e2e_support import (OUT, PATCH_TOOL, ROOT, SETUP, SETUP_DEV, SETUP_STUB, STAGE, UNINSTALL, UNINSTALL_KEY, Prefix,
                         isolate, require_dist, split_command, variant_setup, wait_until, win_path)

sys.path.insert(0, str(ROOT / "tools"))
import pack_overlay  # noqa: E402
import stage_package  # noqa: E402
from pe_resources import RT_VERSION, parse_version, read_resources  # noqa: E402

DEMO_APP = OUT / "windows" / "tools" / "demo_app"
BUILD = OUT / "windows" / "installer" / "program"
PACKAGE_MESSAGE = "The setup package is damaged or incomplete. Download the setup file again."

# DLLs that Windows always loads from the system folder (its KnownDLLs). The
# import tables name nothing else.
KNOWN_DLLS = {
    "advapi32.dll", "combase.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
    # ntdll.dll is mapped into every process by the system before any DLL is searched for.
    "ntdll.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "ws2_32.dll",
}
# Named in an import table, the common controls (which the manifest binds to
# the side-by-side Common Controls 6 assembly in WinSxS) have Wine start its
# desktop process before the program's first line, a wait that the quiet
# install and uninstall, which show no window, should not have: the programs
# load them from the system folder when a window first needs them.
LOADED_WHEN_NEEDED = {"comctl32.dll"}


def run(cmd, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kw)


def version_of(exe):
    ffi, strings = parse_version(read_resources(exe)[RT_VERSION][1])
    numeric = (ffi[2] >> 16, ffi[2] & 0xFFFF, ffi[3] >> 16, ffi[3] & 0xFFFF)
    return numeric, strings["FileVersion"], strings["ProductVersion"]


def extract(exe, name, dest):
    start, entries = pack_overlay.read_overlay(exe)
    for entry, offset, size in entries:
        if entry == name:
            with open(exe, "rb") as f:
                f.seek(start + offset)
                Path(dest).write_bytes(f.read(size))
            return Path(dest)
    raise AssertionError(f"{name} not in {exe}")


# The uninstaller's patch header (installer/engine/archive/lzma_patch.h): magic, u64 base size, base SHA-256,
# u64 result size, result SHA-256, then the stream.
PATCH = stage_package.UNINSTALLER_PATCH
PATCH_HEADER = struct.Struct("<8sQ32sQ32s")


def throwaway_certificate(folder):
    cert, key = Path(folder) / "cert.pem", Path(folder) / "key.pem"
    r = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Kestrune Test",
             "-addext", "extendedKeyUsage=codeSigning", "-keyout", key, "-out", cert])
    assert r.returncode == 0, r.stderr
    return cert, key


class SignedPackage(unittest.TestCase):
    """One signed package for the class: ./dev package with --sign-cert and --sign-key."""

    @classmethod
    def setUpClass(cls):
        require_dist("uninstall.exe")
        cls.tmp = Path(tempfile.mkdtemp(prefix="kes-release-"))
        cls.cert, cls.key = throwaway_certificate(cls.tmp)
        cls.setup = cls.tmp / "Kestrune-Setup-9.1.0.exe"
        r = run([ROOT / "dev", "package", DEMO_APP, "9.1.0", cls.setup, "--sign-cert", cls.cert, "--sign-key", cls.key])
        if r.returncode != 0:
            raise AssertionError(f"./dev package failed:\n{r.stdout}\n{r.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def verify(self, exe):
        return run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", exe])

    def patch_header(self):
        return PATCH_HEADER.unpack_from(extract(self.setup, PATCH, self.tmp / PATCH).read_bytes())

    def test_setup_is_signed_and_its_uninstaller_patch_fits_the_signed_image(self):
        r = self.verify(self.setup)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(version_of(self.setup), ((9, 1, 0, 0), "9.1.0.0", "9.1.0"))
        names = [name for name, _, _ in pack_overlay.read_overlay(self.setup)[1]]
        self.assertIn(PATCH, names)
        self.assertNotIn("uninstall.exe.xz", names)
        # The patch was made against the unsigned program; signing changed the checksum and the certificate
        # entry of the signed setup's image, which the base leaves out.
        start, _ = pack_overlay.read_overlay(self.setup)
        image = self.setup.read_bytes()[:start]
        base = bytes(stage_package.clear_signing_fields(bytearray(image)))
        self.assertNotEqual(base, image, "signing set the fields the base clears")
        magic, base_size, base_sha256, _, _ = self.patch_header()
        self.assertEqual((magic, base_size, base_sha256), (b"KESLZP01", len(base), hashlib.sha256(base).digest()))

    def test_signed_setup_installs_and_its_uninstaller_removes_the_installation(self):
        p = Prefix()
        self.addCleanup(p.close)
        isolate(p)
        p.run(self.setup, "/S", "--accept-terms", check_code=0)
        folder = p.default_install
        for name in ("Kestrune.exe", "uninstall.exe", ".kestrune-install.json"):
            self.assertTrue((folder / name).is_file(), name)
        self.assertTrue((folder / "_internal").is_dir())
        self.assertEqual(p.reg_query(UNINSTALL_KEY, "DisplayVersion"), "9.1.0")
        # The uninstaller the patch declares: signed, with the package's version.
        installed = folder / "uninstall.exe"
        r = self.verify(installed)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        _, _, _, size, sha256 = self.patch_header()
        self.assertEqual((installed.stat().st_size, hashlib.sha256(installed.read_bytes()).digest()), (size, sha256))
        self.assertEqual(version_of(installed), ((9, 1, 0, 0), "9.1.0.0", "9.1.0"))

        program, args = split_command(p.reg_query(UNINSTALL_KEY, "QuietUninstallString"))
        self.assertEqual(p.run(program, *args), 0, p.log_text())
        # The temporary copy finishes after the caller has ended.
        wait_until(lambda: not folder.exists(), what="the installation folder to go\n" + p.log_text())
        self.assertFalse(p.reg_key_exists(UNINSTALL_KEY))
        wait_until(lambda: "kaldırma tamam: " in p.log_text(), what="the copy's end")

    def test_signed_setup_cut_short_fails_closed(self):
        cut = self.tmp / "cut.exe"
        data = self.setup.read_bytes()
        cut.write_bytes(data[:len(data) - 3000])  # into the signature
        FailsClosed.assert_fails_closed(self, cut)


class FailsClosed(unittest.TestCase):
    """A damaged release setup ends with exit 4 and the package message, changes nothing, and never takes the
    data folder that BRENVOLL_SETUP_RESOURCES names (a complete, valid one here)."""

    @classmethod
    def setUpClass(cls):
        require_dist("Kestrune-Setup.exe")
        if not (STAGE / "payload.json").is_file():
            raise AssertionError("no complete data folder at build/installer_stage (run ./dev build first)")
        cls.tmp = Path(tempfile.mkdtemp(prefix="kes-failclosed-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @staticmethod
    def assert_fails_closed(test, exe):
        p = Prefix()
        test.addCleanup(p.close)
        p.env["BRENVOLL_SETUP_RESOURCES"] = win_path(STAGE)
        code = p.run(exe, "/S", "--lang=en", "--accept-terms")
        log = test.last_log = p.log_text()
        test.assertEqual(code, 4, log)
        test.assertIn("hata (4): " + PACKAGE_MESSAGE, log)
        # What made the data files unusable is logged, once per run.
        test.assertLessEqual(log.count("veri dosyaları açılamadı: "), 1, log)
        test.assertFalse(p.default_install.exists(), "nothing installed")
        test.assertFalse(p.default_install.parent.exists() and any(p.default_install.parent.iterdir()),
                         "no staging or backup folder")
        test.assertFalse(p.reg_key_exists(UNINSTALL_KEY))

    def test_truncated_and_damaged_setups(self):
        data = SETUP.read_bytes()
        start, entries = pack_overlay.read_overlay(SETUP)
        _, _, index_offset, index_size, _ = struct.unpack("<8sQQQ32s", data[-64:])
        index_at = start + index_offset
        damaged_index = bytearray(data)
        damaged_index[index_at:index_at + 4] = struct.pack("<I", 0x7FFFFFF0)  # first name runs past the index
        escaping = bytearray(data)
        name_len = struct.unpack_from("<I", data, index_at)[0]
        escaping[index_at + 4:index_at + 4 + min(3, name_len)] = b"../"[:min(3, name_len)]
        # The package archive is read where it lies in the setup: one byte
        # changed in its middle must fail the check.
        archive_off, archive_size = next((o, n) for name, o, n in entries if name in ("payload.zip", "payload.zip.xz"))
        damaged_archive = bytearray(data)
        damaged_archive[start + archive_off + archive_size // 2] ^= 0x5A

        def changed(name, change):
            """The setup with the bytes of the data file `name` changed in place (same size)."""
            off, size = next((o, n) for entry, o, n in entries if entry == name)
            out = bytearray(data)
            out[start + off:start + off + size] = change(bytes(data[start + off:start + off + size]))
            return bytes(out)

        def flip_4k(b):  # 4 KiB flipped in the middle, as a bad disk or download does
            mid = max(0, len(b) // 2 - 2048)
            return b[:mid] + bytes(x ^ 0xFF for x in b[mid:mid + 4096]) + b[mid + 4096:]

        def bump_version(b):  # an edit that keeps the JSON valid and the size equal
            text = b.decode("utf-8")
            m = re.search(r'"version": "(\d)', text)
            digit = str((int(m.group(1)) + 1) % 10)
            return (text[:m.start(1)] + digit + text[m.end(1):]).encode("utf-8")

        legal = next(name for name, _, _ in entries if name.startswith("legal/") and name.endswith(".md"))
        # The index itself: one digest byte of the first entry changed.
        damaged_digest = bytearray(data)
        damaged_digest[index_at + 4 + name_len + 16] ^= 0x01
        cases = {
            "archive changed inside the setup": bytes(damaged_archive),
            "uninstall.exe.patch flipped": changed(PATCH, flip_4k),
            "legal document changed": changed(legal, lambda b: b[:-1] + bytes([b[-1] ^ 0x20])),
            "payload.json version changed": changed("payload.json", bump_version),
            "digest in the index changed": bytes(damaged_digest),
            "truncated by 4 KB": data[:len(data) - 4096],
            "truncated to the first 90 %": data[:len(data) * 9 // 10],
            "damaged index": bytes(damaged_index),
            "entry name leaving the data folder": bytes(escaping),
        }
        # Why each is refused, as the log says it.
        causes = {
            "archive changed inside the setup": "sha256 beklenen ",
            "damaged index": "veri dosyaları açılamadı: ",
            "digest in the index changed": "veri dosyaları açılamadı: ",
            "legal document changed": "veri dosyaları açılamadı: ",
        }
        for label, content in cases.items():
            with self.subTest(label):
                exe = self.tmp / (label.replace(" ", "-").replace("%", "pct") + ".exe")
                exe.write_bytes(content)
                self.assert_fails_closed(self, exe)
                if label in causes:
                    self.assertIn(causes[label], self.last_log)
    def test_uninstaller_patch_that_does_not_give_its_uninstaller(self):
        """A patch the index vouches for (the setup is packed again around it) but that does not fit the setup's
        image or does not decode to what its header declares: exit 4 before anything is installed."""
        if not PATCH_TOOL.is_file():
            raise AssertionError(f"not built: {PATCH_TOOL} (run ./dev build first)")

        def header_changed(**fields):
            def change(stage):
                patch = (stage / PATCH).read_bytes()
                names = ("magic", "base_size", "base_sha256", "size", "sha256")
                values = dict(zip(names, PATCH_HEADER.unpack_from(patch)))
                values.update({k: v(values[k]) for k, v in fields.items()})
                (stage / PATCH).write_bytes(PATCH_HEADER.pack(*values.values()) + patch[PATCH_HEADER.size:])
            return change

        def flip(digest):
            return bytes([digest[0] ^ 1]) + digest[1:]

        def against_another_base(stage):
            # Made by the packaging's own tool against the setup program with a few bytes changed in its
            # middle, then given the real base's size and digest: it decodes, to other bytes.
            other = stage.parent / "other-program.exe"
            program = bytearray(SETUP_STUB.read_bytes())
            for at in range(len(program) // 3, len(program) // 3 + 64 * 1024, 4096):
                program[at] ^= 0x55
            other.write_bytes(program)
            genuine = PATCH_HEADER.unpack_from((stage / PATCH).read_bytes())
            stage_package.patch_uninstaller(UNINSTALL, other, stage / PATCH, PATCH_TOOL)
            header_changed(base_size=lambda _: genuine[1], base_sha256=lambda _: genuine[2])(stage)

        cases = {
            "result digest changed": header_changed(sha256=flip),
            "result declared a byte longer": header_changed(size=lambda n: n + 1),
            "result declared a byte shorter": header_changed(size=lambda n: n - 1),
            "base digest changed": header_changed(base_sha256=flip),
            "made against another base": against_another_base,
            "stream cut short": lambda stage: (stage / PATCH).write_bytes((stage / PATCH).read_bytes()[:-40]),
        }
        for label, change in cases.items():
            with self.subTest(label):
                folder = self.tmp / label.replace(" ", "-")
                folder.mkdir()
                self.assert_fails_closed(self, variant_setup(folder, change))
                self.assertIn("kaldırıcı yaması uygulanamadı: ", self.last_log)


class Racer:
    """Waits, beside a running setup, for the data file `name` to be unpacked into %TEMP%\Kestrune-data-* with
    exactly the bytes the setup carries (so written and checked), then at once does `act` to that folder: what
    another program of the user can do between the check and the use. A Linux process is not held back by the
    share modes of Wine's programs, so only the setup's own defences count."""

    def __init__(self, temp, name, carried, act):
        self.temp, self.name, self.carried, self.act = temp, name, carried, act
        self.done = threading.Event()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.stop.is_set():
            for folder in self.temp.glob("Kestrune-data-*"):
                f = folder / self.name
                try:
                    if f.stat().st_size == len(self.carried) and f.read_bytes() == self.carried:
                        self.act(folder)
                        self.done.set()
                        return
                except OSError:
                    pass
            time.sleep(0.002)

    def close(self):
        self.stop.set()
        self.thread.join()


class DataFilesAsChecked(unittest.TestCase):
    """A data file replaced in %TEMP% right after it was unpacked and checked is never used: the setup installs
    the uninstaller it carries or refuses with the package message, never the other program's bytes."""

    def test_uninstaller_replaced_after_its_check_is_never_installed(self):
        require_dist("Kestrune-Setup.exe")
        start, entries = pack_overlay.read_overlay(SETUP)
        off, size = next((o, n) for name, o, n in entries if name == PATCH)
        with open(SETUP, "rb") as f:
            f.seek(start + off)
            carried = f.read(size)
        genuine = UNINSTALL.read_bytes()
        forged = b"MZ" + b"forged uninstaller, not the one the setup carries " * 200
        # A patch whose header declares the forged bytes: were it used, the result's check would refuse the
        # genuine stream, so only the data file's own check stands between it and the install.
        forged_patch = carried[:48] + struct.pack("<Q", len(forged)) + hashlib.sha256(forged).digest() + carried[88:]

        def replace_patch(folder):
            other = folder / "other.tmp"
            other.write_bytes(forged_patch)
            os.replace(other, folder / PATCH)

        def plant_plain(folder):
            (folder / "uninstall.exe").write_bytes(forged)
            (folder / PATCH).unlink()

        cases = {
            "uninstall.exe.patch replaced by another one": replace_patch,
            "uninstall.exe.patch removed and a plain uninstall.exe planted": plant_plain,
        }
        for label, act in cases.items():
            with self.subTest(label):
                p = Prefix()
                self.addCleanup(p.close)
                isolate(p)
                racer = Racer(p.temp, PATCH, carried, act)
                try:
                    code = p.run(SETUP, "/S", "--lang=en", "--no-desktop")
                finally:
                    racer.close()
                log = p.log_text()
                self.assertTrue(racer.done.is_set(), "the data file was never seen in %TEMP%: the race did not run")
                installed = p.default_install / "uninstall.exe"
                self.assertFalse(installed.is_file() and installed.read_bytes() == forged,
                                 "the replaced bytes were installed as uninstall.exe")
                if code == 0:  # the setup had read it before the change
                    self.assertEqual(installed.read_bytes(), genuine)
                else:
                    self.assertEqual(code, 4, log)
                    self.assertIn("hata (4): " + PACKAGE_MESSAGE, log)
                    self.assertIn("veri dosyası kullanılmadı, denetlenen dosya değil: ", log)
                    self.assertFalse(p.default_install.exists(), "nothing installed")
                    self.assertFalse(p.reg_key_exists(UNINSTALL_KEY))

def strings_of(path, encoding):
    r = run(["strings", "-a", "-n", "6", "-e", encoding, path])
    return r.stdout


class ShippedPrograms(unittest.TestCase):
    """The release executables, read as files (no Wine needed)."""

    def programs(self):
        require_dist("Kestrune-Setup.exe", "uninstall.exe", "setup-dev.exe")
        return [SETUP, UNINSTALL, BUILD / "setup-stub.exe", BUILD / "uninstall-stub.exe"]

    def test_no_development_road_or_source_path(self):
        forbidden = ["SETUP_RESOURCES", "installer_stage", "KES_WIZARD", "KES_CRASH_AT", str(ROOT), win_path(ROOT)]
        for exe in self.programs():
            text = strings_of(exe, "s") + strings_of(exe, "l")
            for needle in forbidden:
                with self.subTest(exe=exe.name, needle=needle):
                    self.assertNotIn(needle.lower(), text.lower())
        # The same search finds the development road in the development build.
        # (The variable's name is put together from the brand's prefix at run
        # time, so its text need not show; the road's other traces do.)
        dev = (strings_of(SETUP_DEV, "s") + strings_of(SETUP_DEV, "l")).lower()
        for needle in ("installer_stage", win_path(ROOT), "KES_WIZARD_SHOT"):
            self.assertIn(needle.lower(), dev)
        # And the crash points in the crash tests' child, built on the engine's test-only twin.
        crash_child = OUT / "windows" / "installer" / "engine" / "ops" / "engine_ops_crash_child.exe"
        self.assertIn("kes_crash_at", strings_of(crash_child, "s").lower())

    def test_import_tables_name_known_dlls_only(self):
        for exe in self.programs():
            r = run(["x86_64-w64-mingw32-objdump", "-p", exe])
            self.assertEqual(r.returncode, 0, r.stderr)
            dlls = {line.split(":", 1)[1].strip().lower() for line in r.stdout.splitlines()
                    if line.strip().startswith("DLL Name:")}
            with self.subTest(exe=exe.name):
                self.assertIn("kernel32.dll", dlls, "the import table was read")
                self.assertEqual(dlls - KNOWN_DLLS, set())
                self.assertEqual(dlls & LOADED_WHEN_NEEDED, set())

    def test_shipped_programs_carry_no_symbols(self):
        for exe in (BUILD / "setup-stub.exe", BUILD / "uninstall-stub.exe"):
            r = run(["x86_64-w64-mingw32-objdump", "-h", exe])
            with self.subTest(exe=exe.name):
                self.assertNotIn(".debug_", r.stdout)
                self.assertEqual(run(["x86_64-w64-mingw32-nm", exe]).stdout.strip(), "")


if __name__ == "__main__":
    unittest.main()
