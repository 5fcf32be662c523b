// The window-free heart of the setup wizard: the pages and the position in
// them, the user's choices, the rules for going forward and back, the caption
// of the forward button, and the consent and map-services records that a
// successful installation stores. No window object is touched here, so every
// rule can be exercised without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/wizard/page.h"
#include "installer/wizard/services.h"

namespace kes {

// The control that takes the focus when a page opens.
enum class FirstFocus { none, language, document, folder, next };

class WizardModel {
public:
    // Sets the process-wide language as a side effect (from initial_language).
    // `opts` is shared, not copied: effective_options() writes into it.
    WizardModel(Options& opts, const WizardServices& services, std::optional<Package> payload = std::nullopt,
                std::optional<std::string> install_dir = std::nullopt);

    // Fields, in the order the constructor sets them.
    Options& opts;
    std::optional<Package> payload;
    std::vector<Page> pages;
    std::size_t index = 0;
    std::string lang;
    bool terms_accepted = false;
    bool outreach_accepted = false;
    bool map_services = false;
    std::string legal_dir;
    std::string doc = "eula";
    bool desktop = true;
    bool launch = true;
    bool delete_user_data = false;
    std::string install_dir_text;
    // The folder text as it came from the system (the registered folder, the
    // default, the folder chooser): while the field still holds exactly this,
    // it is a real path and is not expanded like typed text.
    std::string literal_dir_text;
    std::string error;
    bool succeeded = false;
    // The version installed in the proposed folder, when it holds an
    // installation: the wizard then runs as an update.
    std::optional<std::string> installed_version;

    bool uninstall_mode() const { return opts.uninstall; }
    Page page() const { return pages[index]; }

    std::string set_language(std::string_view code);

    // Both statements at once (reading: both ticked).
    bool eula_accepted() const { return terms_accepted && outreach_accepted; }
    void set_eula_accepted(bool value) { terms_accepted = outreach_accepted = value; }

    std::vector<std::string> missing_docs() const;
    LegalDoc doc_text(const std::string& doc_id) const;
    // The document with its Markdown as written (for the formatted view).
    LegalDoc doc_source(const std::string& doc_id) const;
    bool doc_is_rtl(const std::string& doc_id) const;
    // The address opened, or "" when nothing could be opened.
    std::string open_in_browser(const std::optional<std::string>& doc_id = std::nullopt,
                                const UrlOpener& opener = {}) const;

    std::optional<Record> consent_record(const std::string& app_version = "") const;
    Record map_services_record(const std::string& app_version = "") const;

    bool can_back() const;
    // (allowed, translated reason or "").
    std::pair<bool, std::string> can_next() const;
    std::string next_label() const;
    Page next();
    Page back();

    std::string install_dir() const;
    // The field's text for validation: a literal path escaped so that
    // expansion gives it back unchanged, typed text as it is.
    std::string dir_text_to_validate() const;
    std::optional<std::string> previous_install() const;
    Options& effective_options();
    void finish(bool ok, const std::string& message = "");

    // The welcome page's heading and text: a first install, an update from
    // another version, or the same version installed again.
    std::pair<std::string, std::string> welcome_texts() const;

    // The footer buttons that mean something on the current page; the others
    // are hidden, so that a disabled button is never shown for nothing.
    struct Footer {
        bool back = true, next = true, cancel = true;
    };
    Footer footer() const;
    // The footer buttons that may be pressed now: Back as can_back(); Next
    // on the legal page only when can_next() allows (the folder page says
    // why when it is pressed), never while the work runs; Cancel neither
    // then nor on the finish page.
    Footer enabled_buttons() const;
    // The control that takes the focus when the current page opens: the
    // language list, the document, the folder field, Next (on the uninstall
    // confirmation too, never the box that deletes the user data), or none
    // (the progress page).
    FirstFocus first_focus() const;

private:
    std::string record_version(const std::string& app_version) const;

    const WizardServices& svc_;
    mutable std::optional<std::size_t> longest_inside_;
};

// The folder the chooser proposes for a picked folder: the folder itself when
// its last component is APP_ID (any letter case), else APP_ID inside it.
std::string propose_install_folder(std::string_view chosen);

// Reading order of controls given as rectangles: rows from the top (a control
// whose vertical centre lies within a row's first control joins that row),
// within a row from the reading-start edge (the right in a right-to-left
// language). Returns the indices in that order.
struct ControlBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};
std::vector<std::size_t> reading_order(const std::vector<ControlBox>& boxes, bool rtl);

// The usage text of the command line in the current language: one line
// "Usage: <program> [options]", then each flag a user may give with its
// meaning on the line below it.
std::string usage_text(const std::string& program);

// The flags usage_text explains, each as the first spelling shown.
std::vector<std::string> usage_flags();

// The header line of a legal document in the text view: title, version and
// update date, those present and not empty, joined with " · ".
std::string legal_header_line(const LegalMeta& meta);

}  // namespace kes
