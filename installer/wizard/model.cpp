/*
 * Keeps the state of the setup wizard apart from any window: the page list and position, the
 * language, the ticks and the folder. Texts, button states and focus are derived from that state
 * on request, and work on the system goes through the callables in svc_. The constructor fills the
 * state, and for a delta package it either fixes the folder or turns the run into a refusal that
 * leaves a single page. After that next() moves forward when can_next() agrees, and finish() jumps
 * to the last page with the outcome. The free functions at the end order controls for reading,
 * build the command line help and shape folder and document header texts.
 */
#include "installer/wizard/model.h"

#include <algorithm>

#include "installer/base/path_text.h"
#include "installer/engine/core/envexpand.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"

namespace kes {

namespace {

// Both messages are kept untranslated; can_next() passes them through _() when it is asked, so
// they follow a change of language.
const char* const MSG_DOCS_MISSING =
    "Sözleşme metinleri kurulum paketinde bulunamadı. Kurulum dosyasını yeniden indirin.";
const char* const MSG_BOTH_STATEMENTS = "Devam etmek için iki beyanı da onaylamalısınız.";

}  // namespace

// The order matters: the page list and payload are settled first, the folder text must stand
// before the installed version is looked up in it, and the delta check comes last because it reads
// the folder and may replace the page list.
WizardModel::WizardModel(Options& opts_in, const WizardServices& services, std::optional<Package> payload_in,
                         std::optional<std::string> install_dir)
    : opts(opts_in), payload(std::move(payload_in)), svc_(services) {
    if (opts.uninstall) {
        pages.assign(UNINSTALL_PAGES.begin(), UNINSTALL_PAGES.end());
        // With the payload gone, later tests of payload also tell an uninstall apart, for example
        // in choosing legal_dir below.
        payload.reset();
    } else {
        pages.assign(INSTALL_PAGES.begin(), INSTALL_PAGES.end());
    }
    index = 0;
    // The kes:: prefix is needed because the member set_language() hides the free function. The
    // returned code is stored, not the one asked for.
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
    // The first source present wins: the argument, the command line folder, the registered folder,
    // then the default. The last two are finished paths and not typed text, so they are copied to
    // literal_dir_text as well, which makes dir_text_to_validate() take their percent signs
    // literally.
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
    if (!opts.uninstall && svc_.installed_version) installed_version = svc_.installed_version(install_dir_text);
    // An update keeps the user's earlier answer: the desktop box is ticked
    // only when the shortcut is there.
    if (installed_version && svc_.desktop_shortcut_exists) desktop = desktop && svc_.desktop_shortcut_exists();
    if (payload && payload->is_delta()) check_delta_base();
}

// Ends in one of two states: fixed_dir_ holds the one folder the delta applies to, or refusal is
// set and the wizard shrinks to its welcome page.
void WizardModel::check_delta_base() {
    try {
        // As the quiet road judges the folder, without the write probe and
        // the free space (the folder page's Install tests those, and can be
        // pressed again once there is room).
        const DirCheck check = svc_.validate_install_dir(dir_text_to_validate(), 0, false);
        if (!check.folder) throw SetupError(check.message, EXIT_BAD_ARGS);
        // The value is kept, so can_next() does not have to ask for it again on the folder page.
        if (!longest_inside_) longest_inside_ = svc_.longest_inside(*payload);
        if (std::string too_long = folder_length_problem(*check.folder, *longest_inside_); !too_long.empty())
            throw SetupError(too_long, EXIT_BAD_ARGS);
        // No result is read here, so a misfit has to arrive as an exception; a SetupError becomes
        // the refusal below.
        svc_.check_delta_fits(*payload, *check.folder);
        // Set after every check has passed, since from here on install_dir() returns this folder
        // without validating it again.
        fixed_dir_ = *check.folder;
    } catch (const SetupError&) {
        // Logged as the quiet road logs it; anything else is no refusal and
        // ends the run as an unexpected failure.
        refusal = report_failure(std::current_exception());
        // With one page and index 0, back() and next() have nowhere to go, and finish() would land
        // on the same page.
        pages.assign(1, Page::welcome);
        index = 0;
    }
}

std::string WizardModel::set_language(std::string_view code) {
    lang = kes::set_language(code);
    return lang;
}

std::vector<std::string> WizardModel::missing_docs() const { return svc_.missing_legal_docs(lang, legal_dir); }

LegalDoc WizardModel::doc_text(const std::string& doc_id) const { return svc_.legal_text(doc_id, lang, legal_dir); }

LegalDoc WizardModel::doc_source(const std::string& doc_id) const {
    return svc_.legal_source ? svc_.legal_source(doc_id, lang, legal_dir) : LegalDoc{};
}

// A document without a body or without a "lang" entry counts as left to right. The entry has to
// equal a listed code exactly.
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

// Without a doc_id the document currently selected in doc is opened.
std::string WizardModel::open_in_browser(const std::optional<std::string>& doc_id, const UrlOpener& opener) const {
    return svc_.open_legal_in_browser(doc_id ? *doc_id : doc, lang, legal_dir, opener);
}

std::string WizardModel::record_version(const std::string& app_version) const {
    if (!app_version.empty()) return app_version;
    if (payload) return payload->version;
    return {};
}

// Gives no record while a text is missing, even if the terms are ticked, so consent is not
// recorded for documents that could not be shown.
std::optional<Record> WizardModel::consent_record(const std::string& app_version) const {
    if (!eula_accepted() || !missing_docs().empty()) return std::nullopt;
    return svc_.build_consent(lang, record_version(app_version), "installer", legal_dir);
}

// Unlike consent, this is built for either answer, so a "no" is passed on as well as a "yes".
Record WizardModel::map_services_record(const std::string& app_version) const {
    return svc_.build_map_services(lang, record_version(app_version), "installer", map_services);
}

bool WizardModel::can_back() const {
    return index > 0 && page() != Page::progress && page() != Page::finish;
}

// The second value is the reason to show; it is empty when the way is open and also where there is
// nothing to explain, as on the progress page. On the folder page each call runs the full folder
// validation, so it costs more than a plain state query.
std::pair<bool, std::string> WizardModel::can_next() const {
    if (refusal) return {false, ""};
    const Page p = page();
    if (p == Page::eula) {
        // Missing texts first: ticking both boxes never opens the way then.
        if (!missing_docs().empty()) return {false, _(MSG_DOCS_MISSING)};
        if (!eula_accepted()) return {false, _(MSG_BOTH_STATEMENTS)};
        return {true, ""};
    }
    if (p == Page::folder) {
        std::uint64_t need = payload ? svc_.need_bytes(*payload) : 0;
        DirCheck check = svc_.validate_install_dir(dir_text_to_validate(), need, true);
        if (!check.folder) return {false, check.message};
        if (payload) {
            // Read from the package's member names once: they do not change.
            if (!longest_inside_) longest_inside_ = svc_.longest_inside(*payload);
            // An empty string from folder_length_problem means that the longest path inside the
            // package still fits under this folder.
            if (std::string too_long = folder_length_problem(*check.folder, *longest_inside_); !too_long.empty())
                return {false, too_long};
        }
        return {true, ""};
    }
    if (p == Page::progress || p == Page::finish) return {false, ""};
    return {true, ""};
}

std::string WizardModel::next_label() const {
    const Page p = page();
    if (p == Page::folder) return _("Kur");
    if (p == Page::confirm) return _("Kaldır");
    // After a failed run or an uninstall the button just closes.
    if (p == Page::finish) return (!opts.uninstall && succeeded) ? _("Bitir") : _("Kapat");
    return _("İleri");
}

// Asks can_next() again, so calling it on a blocked page leaves the index alone. Since that is
// false on the progress page, the wizard leaves that page through finish().
Page WizardModel::next() {
    if (can_next().first && index + 1 < pages.size()) {
        ++index;
        // What the folder holds just before the work changes it.
        if (page() == Page::progress && !opts.uninstall && svc_.installed_version)
            replaced_version = svc_.installed_version(install_dir());
    }
    return page();
}

Page WizardModel::back() {
    if (can_back()) --index;
    return page();
}

// Typed text is handed on as it is, so environment references in it can be expanded. A fixed
// folder, or a found one the user has not changed, is escaped first: a registered D:\%TEMP%\app
// then keeps its percent signs. Editing the text ends this, and restoring the exact text brings it
// back.
std::string WizardModel::dir_text_to_validate() const {
    if (fixed_dir_) return escape_env_refs(*fixed_dir_);
    if (!literal_dir_text.empty() && install_dir_text == literal_dir_text) return escape_env_refs(install_dir_text);
    return install_dir_text;
}

// Gives a usable path even when validation turns the text down, by making the raw text absolute
// against the current directory. No space is asked for and no write probe is made, so it can be
// called before the work starts.
std::string WizardModel::install_dir() const {
    if (fixed_dir_) return *fixed_dir_;
    DirCheck check = svc_.validate_install_dir(dir_text_to_validate(), 0, false);
    if (check.folder) return *check.folder;
    return absolute_form(install_dir_text, svc_.current_dir());
}

std::optional<std::string> WizardModel::previous_install() const {
    if (opts.uninstall) return std::nullopt;
    return svc_.previous_install_dir(opts, install_dir());
}

// Copies back the desktop, launch and language choices alone. The folder, map_services and
// delete_user_data are not carried over, so a caller has to take those from the model.
Options& WizardModel::effective_options() {
    opts.desktop = desktop;
    opts.launch = launch;
    opts.lang = lang;
    return opts;
}

// Works from whatever page is current. It relies on pages not being empty, as the size minus one
// would wrap around otherwise.
void WizardModel::finish(bool ok, const std::string& message) {
    succeeded = ok;
    error = message;
    index = pages.size() - 1;
}

std::pair<std::string, std::string> WizardModel::welcome_texts() const {
    if (refusal) return {tr("{name} güncellemesi uygulanamıyor"), refusal->message};
    const std::string version = payload ? payload->version : std::string();
    // An empty version string is treated like no installation at all.
    if (!installed_version || installed_version->empty())
        return {tr("{name} kurulumuna hoş geldiniz"),
                tr("Bu sihirbaz {name} {version} sürümünü bilgisayarınıza kurar. Kurulum yalnız sizin kullanıcı "
                   "hesabınıza yapılır; yönetici izni gerekmez.",
                   {{"version", version}})};
    if (*installed_version == version)
        return {tr("{name} güncellemesine hoş geldiniz"),
                tr("{name} {version} bu bilgisayarda zaten kurulu. Bu sihirbaz program dosyalarını yeniden kurar; "
                   "verileriniz ve ayarlarınız korunur.",
                   {{"version", version}})};
    // Versions are compared for equality alone, so any other installed version arrives here.
    return {tr("{name} güncellemesine hoş geldiniz"),
            tr("Bu sihirbaz bilgisayarınızdaki {name} {installed} sürümünü {version} sürümüne günceller. Verileriniz "
               "ve ayarlarınız korunur; yönetici izni gerekmez.",
               {{"installed", *installed_version}, {"version", version}})};
}

std::pair<std::string, std::string> WizardModel::folder_texts() const {
    if (fixed_dir_)
        return {_("Kurulum klasörü"),
                _("Bu güncelleme yalnızca aşağıdaki klasördeki kuruluma uygulanabilir; klasör değiştirilemez. "
                  "Verileriniz (firmalar, ayarlar) ayrı bir klasörde tutulur ve korunur.")};
    return {_("Kurulum klasörü"),
            _("Program aşağıdaki klasöre kurulacak. Verileriniz (firmalar, ayarlar) ayrı bir klasörde tutulur ve "
              "güncellemelerde korunur.")};
}

std::pair<std::string, std::string> WizardModel::finish_texts() const {
    const std::string version = payload ? payload->version : std::string();
    // Looks at replaced_version and not installed_version, because the user may have picked
    // another folder since the start. Replacing 1.0 with 1.1 reads as an update; 1.1 over 1.1, or
    // an empty folder, reads as an install.
    if (replaced_version && !replaced_version->empty() && *replaced_version != version)
        return {_("Güncelleme tamamlandı"),
                tr("{name}, {version} sürümüne güncellendi. Programı Başlat menüsünden açabilirsiniz.",
                   {{"version", version}})};
    return {_("Kurulum tamamlandı"),
            tr("{name} {version} kuruldu. Programı Başlat menüsünden açabilirsiniz.", {{"version", version}})};
}

std::string WizardModel::cancel_label() const { return refusal ? _("Kapat") : _("İptal"); }

// Says which buttons a page has, while enabled_buttons() says which of them can be pressed. Fields
// not set here keep the defaults of Footer.
WizardModel::Footer WizardModel::footer() const {
    const Page p = page();
    Footer f;
    if (refusal) return {.back = false, .next = false, .cancel = true};  // Close alone
    f.back = index > 0 && p != Page::progress && p != Page::finish;
    if (p == Page::progress) f.next = false;  // nothing to go on to while the work runs
    if (p == Page::finish) f.cancel = false;  // the finish button closes
    return f;
}

WizardModel::Footer WizardModel::enabled_buttons() const {
    const Page p = page();
    Footer f;
    if (refusal) return footer();
    f.back = can_back();
    // The terms page alone asks can_next(), so its button follows the ticks. On the folder page
    // the button stays enabled and the costly check runs when it is pressed; on the finish page it
    // stays enabled to close the wizard, although can_next() is false there.
    f.next = p == Page::eula ? can_next().first : p != Page::progress;
    f.cancel = p != Page::progress && p != Page::finish;
    return f;
}

FirstFocus WizardModel::first_focus() const {
    switch (page()) {
    case Page::welcome: return refusal ? FirstFocus::cancel : FirstFocus::language;
    case Page::eula: return FirstFocus::document;
    // A fixed folder cannot be edited, so focus goes straight to the button.
    case Page::folder: return fixed_dir_ ? FirstFocus::next : FirstFocus::folder;
    // Never the box that deletes the user data: Space there would tick it.
    case Page::confirm: return FirstFocus::next;
    case Page::finish: return FirstFocus::next;
    case Page::progress: break;
    }
    return FirstFocus::none;
}

// Returns indices into boxes, row by row. The topmost box left opens a row, and boxes whose centre
// lies within its height join it. Take A at top 10, bottom 30, left 100, B at 12, 28, 20, and C at
// 40, 60, 20: B has centre 20 and joins A, C has centre 50 and does not, so the result is B, A, C.
// With rtl the right edges decide instead, largest first.
std::vector<std::size_t> reading_order(const std::vector<ControlBox>& boxes, bool rtl) {
    std::vector<std::size_t> by_top(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) by_top[i] = i;
    auto centre = [&](std::size_t i) { return (boxes[i].top + boxes[i].bottom) / 2; };
    std::stable_sort(by_top.begin(), by_top.end(), [&](std::size_t a, std::size_t b) {
        // At equal tops the box with the higher centre opens the row. A label from 10 to 30 thus
        // comes before a list from 10 to 110, whose centre 60 puts it in a later row.
        return boxes[a].top != boxes[b].top ? boxes[a].top < boxes[b].top : centre(a) < centre(b);
    });
    std::vector<std::size_t> out;
    std::vector<bool> taken(boxes.size(), false);
    for (std::size_t k = 0; k < by_top.size(); ++k) {
        const std::size_t first = by_top[k];
        if (taken[first]) continue;
        std::vector<std::size_t> row;
        for (std::size_t j = k; j < by_top.size(); ++j) {
            const std::size_t i = by_top[j];
            if (taken[i]) continue;
            // The opening box is exempt from the test: with zero height its centre would not lie
            // below its own bottom, and it would be left out of the result.
            if (i != first && !(centre(i) >= boxes[first].top && centre(i) < boxes[first].bottom)) continue;
            row.push_back(i);
            taken[i] = true;
        }
        // The sort is stable, so boxes with the same edge keep their order from top to bottom.
        std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
            return rtl ? boxes[a].right > boxes[b].right : boxes[a].left < boxes[b].left;
        });
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

namespace {

// The format of flags is a contract with usage_flags(): spellings are separated by a comma and a
// space, and an argument follows its flag after a space.
struct UsageRow {
    const char* flags;
    const char* msgid;
};
constexpr UsageRow USAGE_ROWS[] = {
    {"/S, --quiet, /quiet, --silent, -q", "Pencere açmadan çalışır; sonuç çıkış kodunda ve günlük dosyasındadır."},
    {"--passive, /passive", "İlerlemeyi küçük bir pencerede gösterir, hiçbir şey sormaz; sonuç sessiz kurulumdaki gibidir."},
    {"--dir <path>", "Kurulum klasörü; kaldırırken kaldırılacak kurulum."},
    {"--log <file>", "Günlük satırları bu dosyaya da eklenir."},
    {"--lang <code>", "Dil: {codes}."},
    {"--accept-terms", "Sessiz kurulum: sözleşmelerin kabulünü kaydeder."},
    {"--map-services", "Sessiz kurulum: isteğe bağlı harita servislerini açar."},
    {"--no-desktop", "Masaüstü kısayolu oluşturulmaz."},
    {"--no-launch", "“Şimdi başlat” işaretsiz başlar."},
    {"--no-shortcuts", "Kısayollar ne oluşturulur ne silinir."},
    {"--no-registry", "Kayıt defterine yazılmaz, oradan silinmez."},
    {"--no-tasks", "Kaldırma: zamanlanmış görevlere dokunulmaz."},
    {"--keep-previous", "Başka bir klasördeki önceki kurulum kalır."},
    {"--uninstall", "Programı kaldırır."},
    {"--delete-user-data", "Sessiz kaldırma: kullanıcı verilerini de siler."},
    {"/?, -h, --help", "Bu açıklamayı gösterir."},
};

}  // namespace

std::string usage_text(const std::string& program) {
    std::string out = tr("Kullanım: {program} [seçenekler]", {{"program", program}});
    std::string codes;  // the languages of --lang, from the one list of them
    // The separator is translated too, since some languages write lists with another mark.
    for (std::string_view code : LANGUAGE_CODES) codes += (codes.empty() ? "" : _(", ")) + std::string(code);
    out += "\n";
    for (const UsageRow& row : USAGE_ROWS) {
        out += "\n";
        // The flags read left to right in every language.
        // (left-to-right marks at both ends keep the leading dashes and the
        // brackets in place inside a right-to-left paragraph).
        out += is_rtl() ? "\u200E" + std::string(row.flags) + "\u200E" : std::string(row.flags);
        out += "\n    ";
        // The codes are offered to every row, but the --lang row is the one whose text has the
        // {codes} placeholder.
        out += fill(_(row.msgid), {{"codes", codes}});
    }
    return out;
}

// Reads the spellings from the same table the help is printed from, so the two cannot drift apart.
// "--passive, /passive" gives "--passive" and "/passive", and "--dir <path>" gives "--dir".
std::vector<std::string> usage_flags() {
    std::vector<std::string> out;
    for (const UsageRow& row : USAGE_ROWS) {
        std::string_view flags = row.flags;
        for (std::size_t start = 0; start < flags.size();) {
            std::size_t end = flags.find(", ", start);
            std::string_view one = flags.substr(start, end == std::string_view::npos ? flags.npos : end - start);
            // Without a space find() returns npos and substr() keeps the whole spelling.
            out.emplace_back(one.substr(0, one.find(' ')));
            if (end == std::string_view::npos) break;
            start = end + 2;
        }
    }
    return out;
}

std::string propose_install_folder(std::string_view chosen) {
    std::string folder = strip_trailing_seps(chosen);
    for (char& c : folder)
        if (c == '/') c = '\\';
    if (same_text_ci(base_name(folder), APP_ID)) return folder;
    return join_path(folder, APP_ID);
}

// Joins title, version and update date in that order. Absent or empty entries are skipped together
// with their separator, so a title and a date alone give "title · date".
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
