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
#include <stdexcept>
#include <system_error>

#include "installer/base/path_text.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/consent/consent_store.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/engine/ops/delta.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/ops/install_plan.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/ops/removal.h"
#include "installer/engine/ops/siblings.h"
#include "installer/engine/ops/staging_steps.h"
#include "installer/engine/ops/steps.h"
#include "installer/engine/core/validate.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/overlay.h"
#include "installer/foundation/setup_error.h"
#include "installer/procedures/folder_lock.h"
#include "installer/windows/app_running.h"
#include "installer/windows/registry.h"
#include "installer/windows/shortcuts.h"
#include "installer/windows/userdata.h"

namespace kes {

namespace {

// The package check. With nothing to repair beside the target, the package is
// hashed while it is being unpacked: a ZIP on a thread of its own, a
// compressed package by the threads that decode it (each decoded byte is
// hashed once); the swap waits for the digest. Otherwise it is checked at
// once, before anything is touched.
class PackageCheck {
public:
    PackageCheck(const Package& payload, bool overlapped) : payload_(payload) {
        if (overlapped && payload.compressed && !payload.sha256.empty()) {
            sink_ = std::make_unique<Sha256Digest>();
            return;
        }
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

    // Where the extraction of a compressed package sends the archive's bytes
    // (nullptr when it is checked otherwise).
    DigestSink* extraction_digest() { return sink_.get(); }
    // The extraction has fed the digest every byte of the archive.
    void extraction_done() { extracted_ = true; }

    // Waits for the digest; throws the check's failure, as often as asked.
    void wait() {
        if (digest_.valid()) {
            try {
                digest_.get();
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        if (sink_ && !compared_) {
            if (!extracted_) throw std::logic_error("the package's digest is not complete");
            compared_ = true;
            try {
                payload_.expect_digest(sink_->hex());
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        if (failure_) std::rethrow_exception(failure_);
    }
    // True when the package is known not to be the one described. A digest
    // that the extraction could not complete says nothing either way.
    bool failed() {
        if (sink_ && !extracted_) return false;
        try {
            wait();
            return false;
        } catch (...) {
            return true;
        }
    }

private:
    const Package& payload_;
    std::future<void> digest_;
    std::unique_ptr<Sha256Digest> sink_;
    bool extracted_ = false;
    bool compared_ = false;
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

void copy_uninstaller(const std::optional<std::string>& self_path, const std::string& staging) {
    const std::string dest = join_path(staging, UNINSTALL_EXE);
    // A setup carries it compressed; it is decoded straight into the staging folder.
    if (!self_path && unpack_compressed_uninstaller(resource_dir(), dest)) return;
    if (std::optional<std::string> source = uninstaller_source(self_path); source && win::is_file(*source)) {
        if (data_folder_entry(*source) != DataFolderEntry::outside) {  // the checked bytes, not the file again
            win::write_file(dest, read_data_file(*source, UNINSTALLER_LIMIT));
            return;
        }
        if (!CopyFileW(win::long_path(*source).c_str(), win::long_path(dest).c_str(), FALSE))
            win::throw_last_error("CopyFileW", dest);
    }
}

// The procedure's own work, outside the staging part (which has StagingRun);
// the binder (staging_steps.h) makes the steps of it and decides which are
// best-effort. The language preset and the consent records log their own
// failures and never raise.
class Procedure final : public ProcedureWork {
public:
    Procedure(const InstallRequest& request, const Progress& progress, const std::optional<std::string>& previous,
              PackageCheck& check, StagingRun& run, InstallResult& result)
        : request_(request), progress_(progress), previous_(previous), check_(check), run_(run), result_(result) {}

    void copy_uninstaller() override { kes::copy_uninstaller(request_.self_path, run_.place.staging); }

    void await_digest() override {
        crash_point("install.staged_unverified");
        check_.wait();
    }

    void create_shortcuts() override {
        report(progress_, 0.93, "Kısayollar oluşturuluyor…");
        result_.shortcuts = kes::create_shortcuts(request_.install_dir, request_.desktop);
    }

    void write_registration() override {
        report(progress_, 0.96, "Kaldırma kaydı yazılıyor…");
        std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(request_.payload.unpacked_bytes, 0));
        if (auto u = win::file_size(join_path(request_.install_dir, UNINSTALL_EXE))) size += *u;
        write_registry(registry_values(request_.install_dir, request_.payload.version, size));
        result_.registry = true;
    }

    // Without a freshly written registration the previous installation stays.
    void remove_previous() override {
        if (!result_.registry) return;
        report(progress_, 0.98, "Önceki kurulum kaldırılıyor…");
        if (remove_previous_install(*previous_)) result_.previous_removed = previous_;
    }

    void preseed_language() override { result_.language_seeded = kes::preseed_language(request_.lang); }

    void write_consent() override {
        if (request_.consent && !request_.consent->empty()) {
            result_.consent_file = write_consent_file(*request_.consent, legacy_migration_pending);
            if (!request_.no_registry) result_.consent_registry = write_consent_registry(*request_.consent);
        } else {
            log("onay kaydı yazılmadı (kabul yok) — program ilk açılışta sözleşmeleri soracak");
        }
    }

    void write_map_services() override {
        result_.map_services_file = write_map_services_file(*request_.map_services, legacy_migration_pending);
        if (!request_.no_registry) result_.map_services_registry = write_map_services_registry(*request_.map_services);
    }

private:
    const InstallRequest& request_;
    const Progress& progress_;
    const std::optional<std::string>& previous_;
    PackageCheck& check_;
    StagingRun& run_;
    InstallResult& result_;
};

}  // namespace

std::optional<std::string> uninstaller_source(const std::optional<std::string>& self_path) {
    if (self_path) return self_path;
    std::string embedded = join_path(resource_dir(), UNINSTALL_EXE);
    if (data_file_exists(embedded)) return embedded;
    return self_exe();
}

std::optional<std::string> previous_install_dir(const InstallRequest& request, const std::string& install_dir) {
    if (request.no_registry) return std::nullopt;
    std::optional<std::string> registered = registered_install_dir();
    if (!registered) return std::nullopt;
    if (same_or_inside(*registered, install_dir) || same_or_inside(install_dir, *registered)) return std::nullopt;
    if (is_forbidden_dir(*registered) || !win::is_dir(*registered) || !looks_installed(*registered))
        return std::nullopt;
    return registered;
}

bool remove_previous_install(const std::string& previous) {
    // Another run that works on the previous installation right now keeps it.
    const FolderLock lock = try_lock_folder(previous, 0);
    if (!lock.held()) {
        log("önceki kurulumda başka bir işlem sürüyor, yerinde bırakıldı: " + previous);
        return false;
    }
    if (app_running(previous)) {
        log("önceki kurulum çalışıyor, yerinde bırakıldı: " + previous);
        return false;
    }
    std::vector<std::string> stayed = remove_program_files(previous);
    remove_own_siblings_beside(previous);
    bool gone = remove_dir_if_empty(previous);
    log("önceki kurulum kaldırıldı: " + previous + " (silinemeyen=" + log_list(stayed) +
        ", klasör silindi=" + log_bool(gone) + ")");
    return stayed.empty();
}

void check_delta_fits(const Package& package, const std::string& install_dir) {
    if (package.is_delta()) check_delta_base(package.delta(), swap_place(install_dir));
}

InstallResult install(const InstallRequest& request, const Progress& progress) {
    const std::string& install_dir = request.install_dir;
    const Package& payload = request.payload;
    const std::optional<Record>& map_services = request.map_services;
    const auto started = std::chrono::steady_clock::now();
    log("kurulum başlıyor → " + install_dir + " (sürüm " + payload.version +
        (payload.is_delta() ? ", delta " + payload.base_version + " üzerine" : std::string{}) + ", dil " +
        request.lang + ", sessiz=" + log_bool(request.quiet) + ")");
    // A delta without its description goes no further.
    const DeltaManifest* delta = payload.is_delta() ? &payload.delta() : nullptr;

    // Held until the install has returned: one run changes a folder at a time.
    const FolderLock lock = lock_folder(install_dir, progress);
    if (app_running(install_dir))
        throw SetupError(tr("{name} çalışıyor; kurulum yapılamadı. Programı kapatıp yeniden deneyin."), EXIT_RUNNING);

    report(progress, 0.02, "Kurulum paketi doğrulanıyor…");
    // Beside the folder that is really written, so that every move is a
    // rename on one volume, also when the installation folder is a link.
    const SwapPlace place = swap_place(install_dir);
    // Nothing left by an earlier run: nothing to repair, so nothing on disk
    // depends on the digest before the swap, and a bad one can be undone by
    // deleting what this run made.
    const bool overlapped = !win::exists(place.staging) && !win::exists(place.backup);
    PackageCheck check(payload, overlapped);

    // Decided now, while the registration still names the old folder.
    const std::optional<std::string> previous =
        request.keep_previous ? std::nullopt : previous_install_dir(request, install_dir);

    if (place.folder != install_dir) log("kurulum klasörü bir bağlantı; işlemler hedefinde yapılıyor: " + place.folder);
    const std::vector<std::string> made_folders = missing_folders(parent_path(place.folder));

    InstallResult result;
    result.install_dir = install_dir;
    StagingRun run{place, [&payload, &check] { return payload.package(check.extraction_digest()); },
                   payload.version, progress};
    run.extracted = [&check] { check.extraction_done(); };
    if (delta) {
        run.delta = delta;
        run.read_patches = [&payload] { return payload.delta_patches(); };
    }
    Procedure procedure(request, progress, previous, check, run, result);
    const InstallSituation situation{.overlapped = overlapped,
                                     .delta = delta != nullptr,
                                     .with_steps_after_swap = true,
                                     .shortcuts = !request.no_shortcuts,
                                     .registry = !request.no_registry,
                                     .previous = previous.has_value(),
                                     .map_services = map_services && !map_services->empty()};
    StepList steps;
    for (InstallStep step : plan_install(situation)) steps.add(bind_install_step(step, run, &procedure));
    try {
        steps.run();
    } catch (...) {
        // A package that is not the one described wins over whatever else went
        // wrong meanwhile, as when it is checked first: the run ends with the
        // package failure and leaves nothing it made.
        const bool package_failed = check.failed();
        if (package_failed) {
            if (run.made_staging) remove_own_sibling(place.staging, 2);
            crash_point("install.rejected");
        }
        // Whatever failed, the folders made for the installation go too (the
        // steps have undone their own work by now); one that holds anything
        // stays.
        for (const std::string& folder : made_folders) remove_empty_dir(folder);
        if (!package_failed) throw;
        check.wait();
    }
    result.files = run.files;

    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report(progress, 1.0, "Tamamlandı.");

    std::string maps = "yok";
    if (map_services && !map_services->empty()) {
        const auto it = map_services->find("enabled");
        maps = (it != map_services->end() && it->is_boolean()) ? log_bool(it->get<bool>()) : "None";
    }
    log("kurulum tamam: " + std::to_string(result.files) + " dosya, " + log_seconds(result.seconds) + " sn, kısayol=" +
        std::to_string(result.shortcuts.size()) + ", kayıt=" + log_bool(result.registry) +
        ", dil ön ayarı=" + log_bool(result.language_seeded) + ", önceki=" + log_optional(result.previous_removed) +
        ", onay dosyası=" + log_bool(result.consent_file) + ", onay kaydı=" + log_bool(result.consent_registry) +
        ", harita servisleri=" + maps);
    return result;
}

}  // namespace kes
