#include "installer/wizard/model.h"

#include "installer/base/path_text.h"
#include "installer/engine/envexpand.h"
#include "installer/setup_i18n/i18n.h"
#include "installer/setup_main/identity.h"

namespace kes {

namespace {

const char* const MSG_DOCS_MISSING =
    "Sözleşme metinleri kurulum paketinde bulunamadı. Kurulum dosyasını yeniden indirin.";
const char* const MSG_BOTH_STATEMENTS = "Devam etmek için iki beyanı da onaylamalısınız.";

}  // namespace

WizardModel::WizardModel(Options& opts_in, const WizardServices& services, std::optional<Payload> payload_in,
                         std::optional<std::string> install_dir)
    : opts(opts_in), payload(std::move(payload_in)), svc_(services) {
    if (opts.uninstall) {
        pages.assign(UNINSTALL_PAGES.begin(), UNINSTALL_PAGES.end());
        payload.reset();
    } else {
        pages.assign(INSTALL_PAGES.begin(), INSTALL_PAGES.end());
    }
    index = 0;
    lang = kes::set_language(svc_.initial_language(opts));
    terms_accepted = false;
    outreach_accepted = false;
    // The box starts from the user's existing choice on an update.
    map_services = opts.uninstall ? false : svc_.existing_map_services(!opts.no_registry);
    legal_dir = payload ? parent_path(payload->zip_path) : svc_.resource_dir();
    doc = "eula";
    desktop = opts.desktop;
    launch = opts.launch;
    delete_user_data = false;  // never taken over from the command line
    literal_dir_text.clear();
    if (install_dir) {
        install_dir_text = *install_dir;
    } else if (!opts.dir.empty()) {
        install_dir_text = opts.dir;
    } else if (auto registered = svc_.registered_install_dir()) {
        install_dir_text = *registered;
        literal_dir_text = install_dir_text;
    } else {
        install_dir_text = svc_.default_install_dir();
        literal_dir_text = install_dir_text;
    }
    error.clear();
    succeeded = false;
}

std::string WizardModel::set_language(std::string_view code) {
    lang = kes::set_language(code);
    return lang;
}

std::vector<std::string> WizardModel::missing_docs() const { return svc_.missing_legal_docs(lang, legal_dir); }

LegalDoc WizardModel::doc_text(const std::string& doc_id) const { return svc_.legal_text(doc_id, lang, legal_dir); }

bool WizardModel::doc_is_rtl(const std::string& doc_id) const {
    // The language of the file found decides, not the wizard language.
    LegalDoc d = doc_text(doc_id);
    if (d.body.empty()) return false;
    auto it = d.meta.find("lang");
    if (it == d.meta.end()) return false;
    for (std::string_view rtl : RTL_LANGS)
        if (it->second == rtl) return true;
    return false;
}

std::string WizardModel::open_in_browser(const std::optional<std::string>& doc_id, const UrlOpener& opener) const {
    return svc_.open_legal_in_browser(doc_id ? *doc_id : doc, lang, legal_dir, opener);
}

std::string WizardModel::record_version(const std::string& app_version) const {
    if (!app_version.empty()) return app_version;
    if (payload) return payload->version;
    return {};
}

std::optional<Record> WizardModel::consent_record(const std::string& app_version) const {
    if (!eula_accepted() || !missing_docs().empty()) return std::nullopt;
    return svc_.build_consent(lang, record_version(app_version), "installer", legal_dir);
}

Record WizardModel::map_services_record(const std::string& app_version) const {
    return svc_.build_map_services(lang, record_version(app_version), "installer", map_services);
}

bool WizardModel::can_back() const {
    return index > 0 && page() != "progress" && page() != "finish";
}

std::pair<bool, std::string> WizardModel::can_next() const {
    const std::string& p = page();
    if (p == "eula") {
        // Missing texts first: ticking both boxes never opens the way then.
        if (!missing_docs().empty()) return {false, _(MSG_DOCS_MISSING)};
        if (!eula_accepted()) return {false, _(MSG_BOTH_STATEMENTS)};
        return {true, ""};
    }
    if (p == "folder") {
        std::uint64_t need = payload ? svc_.need_bytes(*payload) : 0;
        DirCheck check = svc_.validate_install_dir(dir_text_to_validate(), need, true);
        if (!check.folder) return {false, check.message};
        return {true, ""};
    }
    if (p == "progress" || p == "finish") return {false, ""};
    return {true, ""};
}

std::string WizardModel::next_label() const {
    const std::string& p = page();
    if (p == "folder") return _("Kur");
    if (p == "confirm") return _("Kaldır");
    if (p == "finish") return (!opts.uninstall && succeeded) ? _("Bitir") : _("Kapat");
    return _("İleri");
}

const std::string& WizardModel::next() {
    if (can_next().first && index + 1 < pages.size()) ++index;
    return page();
}

const std::string& WizardModel::back() {
    if (can_back()) --index;
    return page();
}

std::string WizardModel::dir_text_to_validate() const {
    if (!literal_dir_text.empty() && install_dir_text == literal_dir_text) return escape_env_refs(install_dir_text);
    return install_dir_text;
}

std::string WizardModel::install_dir() const {
    DirCheck check = svc_.validate_install_dir(dir_text_to_validate(), 0, false);
    if (check.folder) return *check.folder;
    return absolute_form(install_dir_text, svc_.current_dir());
}

std::optional<std::string> WizardModel::previous_install() const {
    if (opts.uninstall) return std::nullopt;
    return svc_.previous_install_dir(opts, install_dir());
}

Options& WizardModel::effective_options() {
    opts.desktop = desktop;
    opts.launch = launch;
    opts.lang = lang;
    return opts;
}

void WizardModel::finish(bool ok, const std::string& message) {
    succeeded = ok;
    error = message;
    index = pages.size() - 1;
}

std::string propose_install_folder(std::string_view chosen) {
    std::string folder = strip_trailing_seps(chosen);
    for (char& c : folder)
        if (c == '/') c = '\\';
    if (same_text_ci(base_name(folder), APP_ID)) return folder;
    return join_path(folder, APP_ID);
}

std::string legal_header_line(const LegalMeta& meta) {
    std::string out;
    for (const char* key : {"title", "version", "updated"}) {
        auto it = meta.find(key);
        if (it == meta.end() || it->second.empty()) continue;
        if (!out.empty()) out += " · ";
        out += it->second;
    }
    return out;
}

}  // namespace kes
