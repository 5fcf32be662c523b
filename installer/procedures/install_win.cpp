// The install procedure. The order is what keeps the installed version safe:
// nothing changes before the package is verified; the new files are unpacked
// beside the target and swapped in only when complete; shortcuts,
// registration, language preset and consent are written only once the new
// files are in place; a previous installation elsewhere goes only after the
// registration points to the new folder.
#include "installer/procedures/install.h"

#include <chrono>
#include <exception>
#include <future>
#include <system_error>

#include "installer/base/path_text.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/consent/consent_store.h"
#include "installer/engine/crash_point.h"
#include "installer/engine/fileops.h"
#include "installer/engine/marker.h"
#include "installer/engine/removal.h"
#include "installer/engine/staging.h"
#include "installer/engine/validate.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"
#include "installer/windows/app_running.h"
#include "installer/windows/registry.h"
#include "installer/windows/shortcuts.h"
#include "installer/windows/userdata.h"

namespace kes {

namespace {

void report(const Progress& progress, double fraction, std::string_view msgid) {
    if (progress) progress(fraction, _(msgid));
}

std::string failure_text(const std::exception& e) {
    std::string s = e.what();
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

std::string opt_path(const std::optional<std::string>& p) { return p ? *p : "None"; }

// The package check. With nothing to repair beside the target, the package is
// hashed on a thread of its own while it is being unpacked; the swap waits for
// the digest. Otherwise it is checked at once, before anything is touched.
class PackageCheck {
public:
    PackageCheck(const Payload& payload, bool overlapped) {
        if (overlapped) {
            try {
                digest_ = std::async(std::launch::async, [&payload] { payload.verify(); });
                return;
            } catch (const std::system_error&) {
                // No thread to spare: checked here and now, as on the other road.
            }
        }
        payload.verify();
    }
    PackageCheck(const PackageCheck&) = delete;
    PackageCheck& operator=(const PackageCheck&) = delete;
    ~PackageCheck() {
        if (digest_.valid()) digest_.wait();
    }

    // Waits for the digest; throws the check's failure, as often as asked.
    void wait() {
        if (digest_.valid()) {
            try {
                digest_.get();
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        if (failure_) std::rethrow_exception(failure_);
    }
    bool failed() {
        try {
            wait();
            return false;
        } catch (...) {
            return true;
        }
    }

private:
    std::future<void> digest_;
    std::exception_ptr failure_;
};

// The ancestors of `dir` that do not exist yet, the deepest first.
std::vector<std::string> missing_folders(const std::string& dir) {
    std::vector<std::string> out;
    for (std::string cur = dir; !win::exists(cur);) {
        out.push_back(cur);
        std::string up = parent_path(cur);
        if (up == cur) break;
        cur = std::move(up);
    }
    return out;
}

}  // namespace

std::optional<std::string> uninstaller_source(const std::optional<std::string>& self_path) {
    if (self_path) return self_path;
    std::string embedded = join_path(resource_dir(), UNINSTALL_EXE);
    if (win::is_file(embedded)) return embedded;
    return self_exe();
}

std::optional<std::string> previous_install_dir(const InstallRequest& opts, const std::string& install_dir) {
    if (opts.no_registry) return std::nullopt;
    std::optional<std::string> registered = registered_install_dir();
    if (!registered) return std::nullopt;
    if (_same_or_inside(*registered, install_dir) || _same_or_inside(install_dir, *registered)) return std::nullopt;
    if (is_forbidden_dir(*registered) || !win::is_dir(*registered) || !looks_installed(*registered))
        return std::nullopt;
    return registered;
}

bool remove_previous_install(const std::string& previous) {
    if (app_running(previous)) {
        log("önceki kurulum çalışıyor, yerinde bırakıldı: " + previous);
        return false;
    }
    std::vector<std::string> stayed = remove_program_files(previous);
    const SwapPlace place = swap_place(previous);
    for (const std::string& side : {sibling(previous, STAGING_SUFFIX), sibling(previous, BACKUP_SUFFIX),
                                    place.staging, place.backup}) {
        if (is_setup_temp(side)) remove_setup_temp(side, 1);
    }
    bool gone = remove_dir_if_empty(previous);
    log("önceki kurulum kaldırıldı: " + previous + " (silinemeyen=" + log_list(stayed) +
        ", klasör silindi=" + log_bool(gone) + ")");
    return stayed.empty();
}

InstallResult install(const InstallRequest& opts, const std::string& install_dir, const Payload& payload,
                      const std::string& lang, const Progress& progress, const std::optional<std::string>& self_path,
                      const std::optional<Record>& consent, const std::optional<Record>& map_services) {
    const auto started = std::chrono::steady_clock::now();
    log("kurulum başlıyor → " + install_dir + " (sürüm " + payload.version + ", dil " + lang +
        ", sessiz=" + log_bool(opts.quiet) + ")");

    if (app_running(install_dir))
        throw SetupError(tr("{name} çalışıyor; kurulum yapılamadı. Programı kapatıp yeniden deneyin."), EXIT_RUNNING);

    report(progress, 0.02, "Kurulum paketi doğrulanıyor…");
    // Beside the folder that is really written, so that every move is a
    // rename on one volume, also when the installation folder is a link.
    const SwapPlace place = swap_place(install_dir);
    const std::string& staging = place.staging;
    const std::string& backup = place.backup;
    // Nothing left by an earlier run: nothing to repair, so nothing on disk
    // depends on the digest before the swap, and a bad one can be undone by
    // deleting what this run made.
    const bool overlapped = !win::exists(staging) && !win::exists(backup);
    PackageCheck check(payload, overlapped);

    // Decided now, while the registration still names the old folder.
    const std::optional<std::string> previous =
        opts.keep_previous ? std::nullopt : previous_install_dir(opts, install_dir);

    if (place.folder != install_dir) log("kurulum klasörü bir bağlantı; işlemler hedefinde yapılıyor: " + place.folder);
    const std::vector<std::string> made_folders = missing_folders(parent_path(place.folder));
    bool made_staging = false;
    int files = 0;
    try {
        // An earlier swap cut short may have left the only copy of the old version
        // in the backup folder: take back the new entries it had already moved in,
        // then put the old version back, before the leftovers are cleared.
        recover_staging(place.folder, staging, backup);
        recover_backup(place.folder, backup);
        clear_setup_temp(staging);
        clear_setup_temp(backup);

        try {
            win::create_dirs(parent_path(place.folder));
            if (!CreateDirectoryW(win::long_path(staging).c_str(), nullptr))
                win::throw_last_error("CreateDirectoryW", staging);
            made_staging = true;
            win::write_file(join_path(staging, STAGING_TAG), APP_ID);
        } catch (const std::exception& e) {
            throw SetupError(tr("Kurulum klasörü hazırlanamadı: {detail}", {{"detail", failure_text(e)}}), EXIT_ERROR);
        }

        try {
            files = extract_payload(payload.zip_path, staging, progress);
            if (!win::is_file(join_path(staging, EXE_NAME)) || !win::is_real_dir(join_path(staging, INTERNAL_DIR)))
                throw SetupError(tr("Kurulum paketi bozuk ya da eksik. Kurulum dosyasını yeniden indirin."), EXIT_PAYLOAD);
            if (std::optional<std::string> source = uninstaller_source(self_path); source && win::is_file(*source)) {
                std::string dest = join_path(staging, UNINSTALL_EXE);
                if (!CopyFileW(win::long_path(*source).c_str(), win::long_path(dest).c_str(), FALSE))
                    win::throw_last_error("CopyFileW", dest);
            }
            write_marker(staging, payload.version);
            if (overlapped) crash_point("install.staged_unverified");
            check.wait();  // the swap waits for a good digest
            if (overlapped) crash_point("install.verified");
            report(progress, 0.88, "Dosyalar yerine yerleştiriliyor…");
            swap_into_place(staging, place.folder, backup);
        } catch (...) {
            remove_setup_temp(staging, 2);
            throw;
        }
    } catch (...) {
        // A package that is not the one described wins over whatever else went
        // wrong meanwhile, as when it is checked first: the run ends with the
        // package failure and leaves nothing it made.
        if (!check.failed()) throw;
        if (made_staging) remove_setup_temp(staging, 2);
        crash_point("install.rejected");
        for (const std::string& folder : made_folders) remove_empty_dir(folder);
        check.wait();
    }

    InstallResult result;
    result.install_dir = install_dir;
    result.files = files;

    if (!opts.no_shortcuts) {
        report(progress, 0.93, "Kısayollar oluşturuluyor…");
        try {
            result.shortcuts = create_shortcuts(install_dir, opts.desktop);
        } catch (const std::exception& e) {
            log(std::string("kısayol oluşturulamadı: ") + e.what());
            result.shortcuts.clear();
        }
    }

    if (!opts.no_registry) {
        report(progress, 0.96, "Kaldırma kaydı yazılıyor…");
        try {
            std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(payload.unpacked_bytes, 0));
            if (auto u = win::file_size(join_path(install_dir, UNINSTALL_EXE))) size += *u;
            write_registry(registry_values(install_dir, payload.version, size));
            result.registry = true;
        } catch (const std::exception& e) {
            log(std::string("kaldırma kaydı yazılamadı: ") + e.what());
        }
    }

    // Without a freshly written registration the previous installation stays.
    if (previous && result.registry) {
        report(progress, 0.98, "Önceki kurulum kaldırılıyor…");
        try {
            if (remove_previous_install(*previous)) result.previous_removed = previous;
        } catch (const std::exception& e) {
            log(std::string("önceki kurulum kaldırılamadı: ") + e.what());
        }
    }

    result.language_seeded = preseed_language(lang);

    if (consent && !consent->empty()) {
        result.consent_file = write_consent_file(*consent, legacy_migration_pending);
        if (!opts.no_registry) result.consent_registry = write_consent_registry(*consent);
    } else {
        log("onay kaydı yazılmadı (kabul yok) — program ilk açılışta sözleşmeleri soracak");
    }
    if (map_services && !map_services->empty()) {
        result.map_services_file = write_map_services_file(*map_services, legacy_migration_pending);
        if (!opts.no_registry) result.map_services_registry = write_map_services_registry(*map_services);
    }

    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report(progress, 1.0, "Tamamlandı.");

    std::string maps = "yok";
    if (map_services && !map_services->empty()) {
        const auto it = map_services->find("enabled");
        maps = (it != map_services->end() && it->is_boolean()) ? log_bool(it->get<bool>()) : "None";
    }
    log("kurulum tamam: " + std::to_string(result.files) + " dosya, " + log_seconds(result.seconds) + " sn, kısayol=" +
        std::to_string(result.shortcuts.size()) + ", kayıt=" + log_bool(result.registry) +
        ", dil ön ayarı=" + log_bool(result.language_seeded) + ", önceki=" + opt_path(result.previous_removed) +
        ", onay dosyası=" + log_bool(result.consent_file) + ", onay kaydı=" + log_bool(result.consent_registry) +
        ", harita servisleri=" + maps);
    return result;
}

}  // namespace kes
