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

#include "installer/foundation/setup_error.h"
#include "installer/wizard/page.h"
#include "installer/wizard/services.h"

namespace kes {

// The control that takes the focus when a page opens.
enum class FirstFocus { none, language, document, folder, next, cancel };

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
    // The version installed in the folder the work went to, read as the work
    // starts: the finish page speaks of an update when there was another one.
    std::optional<std::string> replaced_version;
    // A delta setup that cannot update what it finds, said on the welcome page
    // before anything is asked: the folder it would update (--dir, else the
    // registered installation, else the default) is unusable or holds no
    // unchanged installation of its base version. The wizard then has that
    // page alone, with Close as its only button, and the run ends with the
    // refusal's code. Nothing has been changed.
    std::optional<Failure> refusal;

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
    // A delta setup updates the installation it was checked against on the
    // welcome page and no other: the folder page shows that folder and the
    // field's text plays no part.
    bool folder_fixed() const { return fixed_dir_.has_value(); }
    // The field's text for validation: a literal path escaped so that
    // expansion gives it back unchanged, typed text as it is.
    std::string dir_text_to_validate() const;
    std::optional<std::string> previous_install() const;
    Options& effective_options();
    void finish(bool ok, const std::string& message = "");

    // The welcome page's heading and text: a first install, an update from
    // another version, or the same version installed again.
    // A refused delta: a heading that says the update cannot be applied, and
    // the refusal's message.
    std::pair<std::string, std::string> welcome_texts() const;
    // The folder page's heading and text: where the program goes, or, for a
    // delta, the one folder the update applies to.
    std::pair<std::string, std::string> folder_texts() const;
    // The finish page's heading and text after a successful install: an
    // update when another version was in the folder, else an installation.
    std::pair<std::string, std::string> finish_texts() const;
    // The caption of the Cancel button: Close where there is nothing to
    // cancel (a refused delta).
    std::string cancel_label() const;

    // The footer buttons that mean something on the current page; the others
    // are hidden, so that a disabled button is never shown for nothing. A
    // refused delta has Cancel alone (captioned Close, cancel_label).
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
    // (the progress page). A delta's fixed folder is only shown: Next. A
    // refused delta: Close.
    FirstFocus first_focus() const;

private:
    std::string record_version(const std::string& app_version) const;
    // The refusal of a delta setup, or its fixed folder (constructor).
    void check_delta_base();

    const WizardServices& svc_;
    mutable std::optional<std::size_t> longest_inside_;
    std::optional<std::string> fixed_dir_;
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
