"""Quiet installs from end to end: what an administrator's /S run leaves behind."""
import hashlib
import json
import re
import shutil
import tempfile
import unittest

from e2e_support import (CONSENT_KEY, OUT, SETUP, UNINSTALL_KEY, PrefixTest, file_holder, variant_setup, wait_until,
                         win_path)


class QuietInstall(PrefixTest):
    needs = ("Kestrune-Setup.exe",)

    def install(self, *args, code=0, exe=SETUP):
        return self.p.run(exe, "/S", *args, check_code=code)

    def assert_installed(self, folder):
        for name in ("Kestrune.exe", "uninstall.exe", ".kestrune-install.json"):
            self.assertTrue((folder / name).is_file(), name)
        self.assertTrue((folder / "_internal").is_dir())
        self.assertFalse((folder / ".kestrune-setup-temp").exists(), "no staging tag in the installation")
        self.assertFalse(folder.with_name(folder.name + ".~kesetup-new").exists())
        self.assertFalse(folder.with_name(folder.name + ".~kesetup-old").exists())
        marker = json.loads((folder / ".kestrune-install.json").read_bytes())
        self.assertEqual(marker["app_id"], "Kestrune")
        self.assertIn("uninstall.exe", marker["entries"])

    def test_fresh_install_into_the_default_folder(self):
        self.install("--accept-terms")
        target = self.p.default_install
        self.assert_installed(target)
        self.assertEqual(self.p.reg_query(UNINSTALL_KEY, "DisplayName"), "Kestrune")
        self.assertEqual(self.p.reg_query(UNINSTALL_KEY, "InstallLocation").lower(),
                         self.p.default_install_win.lower())
        quiet = self.p.reg_query(UNINSTALL_KEY, "QuietUninstallString")
        self.assertIn("uninstall.exe", quiet)
        self.assertIn("--quiet", quiet)
        shortcuts = [p for p in (self.p.dir / "drive_c").rglob("Kestrune.lnk")]
        self.assertEqual(len(shortcuts), 2, shortcuts)
        consent = (self.p.user_data / "config" / "consent.json").read_bytes()
        self.assertIn(b"\r\n", consent)
        self.assertFalse(consent.endswith(b"\n"))
        record = json.loads(consent)
        self.assertEqual(record["current"]["source"], "installer-quiet")
        self.assertIsNotNone(self.p.reg_query(CONSENT_KEY, "Record"))
        settings = json.loads((self.p.user_data / "config" / "user_settings.json").read_bytes())
        self.assertIn("ui_language", settings)
        self.assertIn("kurulum tamam: ", self.p.log_text())

    def test_dir_with_blanks(self):
        self.install("--dir", "C:\\My Apps\\Kestrune Test", "--no-desktop")
        target = self.p.c("C:\\My Apps\\Kestrune Test")
        self.assert_installed(target)
        self.assertEqual(self.p.reg_query(UNINSTALL_KEY, "InstallLocation"), "C:\\My Apps\\Kestrune Test")
        shortcuts = [p for p in (self.p.dir / "drive_c").rglob("Kestrune.lnk")]
        self.assertEqual(len(shortcuts), 1, "Start menu only")

    def test_update_in_place_keeps_the_users_file(self):
        self.install()
        target = self.p.default_install
        (target / "notes.txt").write_bytes(b"mine\r\n")
        (target / "_internal" / "stale-old-file.txt").write_bytes(b"old")
        self.install()
        self.assert_installed(target)
        self.assertEqual((target / "notes.txt").read_bytes(), b"mine\r\n")
        self.assertFalse((target / "_internal" / "stale-old-file.txt").exists(), "the old version was replaced")
        marker = json.loads((target / ".kestrune-install.json").read_bytes())
        self.assertNotIn("notes.txt", marker["entries"])

    def test_update_over_a_held_file_keeps_the_old_version_and_logs_where(self):
        # The old Kestrune.exe held open without delete sharing: the swap cannot
        # move it out, takes back what it did and says where it stopped.
        self.install()
        target = self.p.default_install
        before = {p.relative_to(target): p.read_bytes() for p in target.rglob("*") if p.is_file()}
        held_win = self.p.default_install_win + "\\Kestrune.exe"
        ready = self.p.dir / "holder-ready"
        holder = self.p.start(file_holder(), held_win, win_path(ready), "300")
        try:
            wait_until(ready.exists, 60, "the file holder")
            self.install(code=3)
        finally:
            ready.unlink(missing_ok=True)
            holder.wait(timeout=60)
        self.assertEqual({p.relative_to(target): p.read_bytes() for p in target.rglob("*") if p.is_file()}, before)
        log = self.p.log_text()
        lines = [l for l in log.splitlines() if "hata (3): " in l]
        self.assertEqual(len(lines), 1, log)
        line = lines[0]
        self.assertRegex(line, r"\[adım: swap/move out Kestrune\.exe; çağrı: MoveFileExW; yol: "
                               + re.escape(held_win) + r" -> [^;]*\.~kesetup-old\\Kestrune\.exe; kod: \d+\]$")

    def test_previous_installation_elsewhere_is_removed_after_registration(self):
        self.install("--dir", "C:\\Old\\Kestrune")
        old = self.p.c("C:\\Old\\Kestrune")
        self.assert_installed(old)
        self.install("--dir", self.p.default_install_win)
        self.assert_installed(self.p.default_install)
        self.assertFalse(old.exists(), "the previous installation's folder is gone")
        self.assertEqual(self.p.reg_query(UNINSTALL_KEY, "InstallLocation").lower(),
                         self.p.default_install_win.lower())

    def test_keep_previous_keeps_it(self):
        self.install("--dir", "C:\\Old\\Kestrune")
        self.install("--keep-previous", "--dir", self.p.default_install_win)
        self.assert_installed(self.p.c("C:\\Old\\Kestrune"))
        self.assert_installed(self.p.default_install)

    def test_previous_installation_that_runs_stays(self):
        self.install("--dir", "C:\\Old\\Kestrune")
        app = self.p.start("C:\\Old\\Kestrune\\Kestrune.exe", "--stay-ms", "60000")
        try:
            import time
            time.sleep(3)
            self.install("--dir", self.p.default_install_win)
        finally:
            app.kill()
            app.wait()
        self.assert_installed(self.p.c("C:\\Old\\Kestrune"))
        self.assertIn("önceki kurulum çalışıyor, yerinde bırakıldı: ", self.p.log_text())

    def test_no_registry(self):
        self.install("--no-registry", "--accept-terms")
        self.assert_installed(self.p.default_install)
        self.assertFalse(self.p.reg_key_exists(UNINSTALL_KEY))
        self.assertFalse(self.p.reg_key_exists(CONSENT_KEY))
        self.assertTrue((self.p.user_data / "config" / "consent.json").exists())

    def test_accept_terms_without_legal_documents_records_nothing(self):
        with tempfile.TemporaryDirectory(dir=OUT) as tmp:
            exe = variant_setup(tmp, lambda stage: shutil.rmtree(stage / "legal"))
            self.install("--accept-terms", exe=exe)
        self.assert_installed(self.p.default_install)
        self.assertFalse((self.p.user_data / "config" / "consent.json").exists())
        self.assertIsNone(self.p.reg_query(CONSENT_KEY, "Record"))
        self.assertIn("hukuki metinler pakette yok (eula, privacy, aup); onay KAYDEDİLMEDİ", self.p.log_text())

    def test_legacy_user_folder_awaiting_migration(self):
        legacy = self.p.local_appdata / "Brenvoll"
        legacy.mkdir(parents=True)
        (legacy / "companies.db").write_bytes(b"data")
        self.install("--accept-terms")
        self.assert_installed(self.p.default_install)
        user_data = self.p.user_data
        self.assertFalse(user_data.exists() and any(user_data.rglob("*")),
                         "nothing may be written where the application will migrate")
        self.assertIsNotNone(self.p.reg_query(CONSENT_KEY, "Record"))
        self.assertEqual((legacy / "companies.db").read_bytes(), b"data")

    def test_damaged_consent_file_is_set_aside(self):
        config = self.p.user_data / "config"
        config.mkdir(parents=True)
        (config / "consent.json").write_bytes(b"{not json")
        self.install("--accept-terms")
        aside = [p for p in config.iterdir() if ".bozuk-" in p.name]
        self.assertEqual(len(aside), 1, list(config.iterdir()))
        self.assertEqual(aside[0].read_bytes(), b"{not json")
        self.assertEqual(json.loads((config / "consent.json").read_bytes())["schema"], 1)

    def test_foreign_folder_where_staging_belongs(self):
        staging = self.p.c(self.p.default_install_win + ".~kesetup-new")
        staging.mkdir(parents=True)
        (staging / "someone-elses.txt").write_bytes(b"x")
        self.install(code=2)
        self.assertFalse(self.p.default_install.exists())
        self.assertTrue((staging / "someone-elses.txt").exists())

    def test_damaged_package_changes_nothing(self):
        self.install()
        target = self.p.default_install
        before = sorted(str(p.relative_to(target)) for p in target.rglob("*"))

        digests = {}

        def damage(stage):
            data = bytearray((stage / "payload.zip").read_bytes())
            data[len(data) // 2] ^= 0xFF
            (stage / "payload.zip").write_bytes(bytes(data))
            digests["described"] = json.loads((stage / "payload.json").read_bytes())["sha256"]
            digests["found"] = hashlib.sha256(data).hexdigest()

        with tempfile.TemporaryDirectory(dir=OUT) as tmp:
            exe = variant_setup(tmp, damage)
            self.install(exe=exe, code=4)
        self.assertEqual(sorted(str(p.relative_to(target)) for p in target.rglob("*")), before)
        self.assertFalse(self.p.c(self.p.default_install_win + ".~kesetup-new").exists())
        # The log says once what was wrong with the package; the user sees the package message.
        log = self.p.log_text()
        causes = [line for line in log.splitlines() if "kurulum paketi bozuk: " in line]
        self.assertEqual(len(causes), 1, log)
        self.assertTrue(causes[0].endswith(
            "Kestrune-Setup-variant.exe sha256 beklenen {described}, bulunan {found}".format(**digests)), log)
        self.assertEqual(log.count("hata (4): "), 1, log)


if __name__ == "__main__":
    unittest.main()
