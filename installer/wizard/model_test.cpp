/*
 * Exercises the setup wizard's model, the helper functions declared beside it and the background
 * work, all without a window or a real installation. A test fills the fields of a Fake, builds a
 * WizardModel from an Options and the fake's service table, moves through the pages with next()
 * and back() or by setting the index, and compares what the model returns and what the fake noted.
 * Whatever the constructor reads, such as the registered folder, has to be set before the model is
 * built; later calls see the fake's fields as they are at that moment. The interface language is
 * shared by the whole process, so expected texts depend on the language set last. The work tests
 * call run_work directly and then read the event queue it filled.
 */
#include "installer/wizard/model.h"
#include "installer/engine/core/envexpand.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "installer/engine/core/delta.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/setup_error.h"
#include "installer/wizard/work.h"

namespace kes {

// Pages by name in failure messages.
void PrintTo(Page page, std::ostream* os) { *os << page_name(page); }

namespace {

// A stand-in for the rest of the setup: documents, folders and records are
// plain data the test sets, and every call the model makes is noted.
struct Fake {
    // Used when Options::lang is empty. The fixture's default is Turkish, which is why most
    // captions and messages expected below are Turkish.
    std::string initial_lang = "tr";
    bool existing_maps = false;
    // One entry for each question about an earlier map-services choice, holding the flag that says
    // whether the registry may be read. The size therefore tells how often a model asked, and the
    // values tell how.
    std::vector<bool> maps_registry_args;
    // While this is unset, the model falls back to the default folder given by
    // default_install_dir.
    std::optional<std::string> registered;
    std::map<std::string, std::string> doc_lang;  // doc -> language of the file found ("" = none)
    std::optional<std::string> previous;
    int previous_calls = 0;
    std::set<std::string> invalid_dirs;           // validate refuses these texts
    // One entry for each validation: the number of bytes asked for, or ~0ull when the call skipped
    // the write and space tests. A single list thus shows both how often and in which way the
    // model validated.
    std::vector<std::uint64_t> validate_needs;
    std::size_t longest_inside = 40;  // the package's longest path below the folder
    int longest_reads = 0;
    std::vector<std::pair<std::string, std::string>> consent_calls;  // (version, folder)
    WizardServices svc;

    // The service functions hold this object's address and read its fields when called, not when
    // assigned. A test can therefore change a field after the model is built, but a copied or
    // moved Fake would keep functions that still point at the first object.
    Fake() {
        // All three documents are found in English although the default language is Turkish, so
        // the legal page is usable in every language a test picks, as if the search had fallen
        // back to English.
        doc_lang = {{"eula", "en"}, {"aup", "en"}, {"privacy", "en"}};
        svc.initial_language = [this](const Options& o) { return o.lang.empty() ? initial_lang : o.lang; };
        svc.existing_map_services = [this](bool registry) {
            maps_registry_args.push_back(registry);
            return existing_maps;
        };
        svc.registered_install_dir = [this] { return registered; };
        svc.default_install_dir = [] { return std::string("C:\\Users\\u\\AppData\\Local\\Programs\\Kestrune"); };
        svc.resource_dir = [] { return std::string("C:\\res"); };
        svc.current_dir = [] { return std::string("C:\\work"); };
        svc.validate_install_dir = [this](const std::optional<std::string>& raw, std::uint64_t need, bool writable) {
            // The largest 64-bit value marks a call without the write and space tests; it cannot
            // be mistaken for the 123456 bytes that need_bytes returns.
            validate_needs.push_back(writable ? need : ~0ull);
            std::string text = raw.value_or("");
            if (text.empty()) return DirCheck{std::nullopt, _("Bir kurulum klasörü seçin.")};
            // A small substitute for the absolute-path rule: at least three characters with a
            // colon in second place. The length is tested before text[1] is read. "C:\work"
            // passes, while "rel\dir" has an 'e' there and is refused.
            if (invalid_dirs.count(text) || text.size() < 3 || text[1] != ':')
                return DirCheck{std::nullopt, _("Klasör yolu tam (mutlak) bir yol olmalıdır.")};
            return DirCheck{text, ""};
        };
        svc.need_bytes = [](const Package&) { return std::uint64_t{123456}; };
        // Counting the calls lets a test prove that the model keeps the answer instead of reading
        // the package again at each validation.
        svc.longest_inside = [this](const Package&) {
            ++longest_reads;
            return longest_inside;
        };
        svc.previous_install_dir = [this](const Options& o, const std::string&) -> std::optional<std::string> {
            ++previous_calls;
            if (o.no_registry) return std::nullopt;
            return previous;
        };
        svc.missing_legal_docs = [this](const std::string&, const std::string&) {
            std::vector<std::string> out;
            // Indexing the map adds an empty string for a name that is not there, so a document
            // that was never listed and one set to "" both count as missing.
            for (const char* d : {"eula", "privacy", "aup"})
                if (doc_lang[d].empty()) out.push_back(d);
            return out;
        };
        // A missing document comes back with empty metadata and an empty body rather than as an
        // error. A found one carries its own language in "lang", which may differ from the
        // language asked for.
        svc.legal_text = [this](const std::string& d, const std::string&, const std::string&) {
            LegalDoc doc;
            if (doc_lang[d].empty()) return doc;
            doc.meta = {{"lang", doc_lang[d]}, {"title", d}};
            doc.body = "text of " + d;
            return doc;
        };
        svc.open_legal_in_browser = [](const std::string& d, const std::string& l, const std::string& folder,
                                       const UrlOpener& opener) {
            // Folder, document and language are joined into one string, so a single comparison
            // shows all three arguments. The opener is tested before it is called: an empty one
            // gives "", the same answer as an opener that returns false.
            std::string address = folder + "|" + d + "|" + l;
            return opener && opener(address) ? address : std::string();
        };
        svc.build_consent = [this](const std::string& l, const std::string& v, const std::string& source,
                                   const std::string& folder) {
            consent_calls.emplace_back(v, folder);
            return Record{{"language", l}, {"app_version", v}, {"source", source}};
        };
        svc.build_map_services = [](const std::string& l, const std::string& v, const std::string& source,
                                    bool enabled) {
            return Record{{"kind", "map_services"}, {"enabled", enabled}, {"language", l}, {"app_version", v},
                          {"source", source}};
        };
    }
};

Package test_payload() {
    Package p;
    // The folder of this path, C:\pkg, is where the model looks for the legal documents when it
    // has a package; without one it uses the resource folder C:\res.
    p.zip_path = "C:\\pkg\\payload.zip";
    p.version = "8.2.0";
    return p;
}

class WizardModelTest : public ::testing::Test {
protected:
    // Several tests switch the language, and the setting outlives them. Setting it again before
    // each test keeps the Turkish expectations independent of the order in which tests run.
    void SetUp() override { set_language("tr"); }
    Fake fake;
    // The model keeps a reference to this record and to fake.svc, so both have to live longer than
    // a model built from them. As fixture members they outlive the local models in the test
    // bodies.
    Options opts;
};

// The uninstaller opens on the confirmation page and takes its folder from the constructor's last
// argument. Its Next button already reads "Kaldır" there, since that page is the last one before
// the work starts.
TEST_F(WizardModelTest, StartsOnFirstPageOfEachMode) {
    WizardModel install(opts, fake.svc, test_payload());
    EXPECT_EQ(install.page(), Page::welcome);
    EXPECT_FALSE(install.can_back());
    EXPECT_EQ(install.can_next(), std::make_pair(true, std::string()));
    EXPECT_EQ(install.next_label(), "İleri");

    Options u;
    u.uninstall = true;
    WizardModel uninstall(u, fake.svc, std::nullopt, std::string("C:\\Apps\\Kestrune"));
    EXPECT_EQ(uninstall.page(), Page::confirm);
    EXPECT_EQ(uninstall.next_label(), "Kaldır");
    EXPECT_FALSE(uninstall.can_back());
    EXPECT_EQ(uninstall.install_dir_text, "C:\\Apps\\Kestrune");
    EXPECT_FALSE(uninstall.map_services);
    EXPECT_TRUE(fake.maps_registry_args.size() == 1);  // only the install model asked
}

// Separates what the constructor takes from the options (language, desktop, launch) from what it
// leaves alone: the deletion of user data and both statements start unticked even when the command
// line asked for them.
TEST_F(WizardModelTest, ConstructionSetsLanguageAndInitialChoices) {
    opts.lang = "de-DE";
    opts.desktop = false;
    opts.launch = false;
    opts.delete_user_data = true;
    opts.accept_terms = true;
    opts.map_services = true;
    opts.no_registry = true;
    fake.existing_maps = true;
    WizardModel m(opts, fake.svc, test_payload());
    // The region is dropped: "de-DE" becomes "de", in the model and in the process-wide setting
    // alike.
    EXPECT_EQ(m.lang, "de");
    EXPECT_EQ(get_language(), "de");
    EXPECT_FALSE(m.desktop);
    EXPECT_FALSE(m.launch);
    EXPECT_FALSE(m.delete_user_data);    // never taken from the command line
    EXPECT_FALSE(m.terms_accepted);      // the user gives the acceptance
    EXPECT_FALSE(m.outreach_accepted);
    EXPECT_TRUE(m.map_services);         // from the existing choice, not the option
    EXPECT_EQ(fake.maps_registry_args, std::vector<bool>{false});  // no_registry honoured
    EXPECT_EQ(m.legal_dir, "C:\\pkg");
    EXPECT_EQ(m.doc, "eula");

    Options plain;
    WizardModel without_payload(plain, fake.svc);
    EXPECT_EQ(without_payload.legal_dir, "C:\\res");
}

// The first folder present wins, in the order constructor argument, --dir, registered
// installation, default. Each row takes away the strongest source left, so the next one has to
// show: C:\arg, then C:\opt, then C:\reg, then the default. An empty --dir counts as not given.
TEST_F(WizardModelTest, InitialFolderText) {
    struct Case {
        std::optional<std::string> arg, dir, registered;
        std::string expected;
    } cases[] = {
        {"C:\\arg", "C:\\opt", "C:\\reg", "C:\\arg"},
        {std::nullopt, "C:\\opt", "C:\\reg", "C:\\opt"},
        {std::nullopt, "", "C:\\reg", "C:\\reg"},
        {std::nullopt, "", std::nullopt, "C:\\Users\\u\\AppData\\Local\\Programs\\Kestrune"},
    };
    for (const Case& c : cases) {
        Options o;
        o.dir = c.dir.value_or("");
        o.no_registry = true;  // the folder text still consults the registered folder
        fake.registered = c.registered;
        WizardModel m(o, fake.svc, test_payload(), c.arg);
        EXPECT_EQ(m.install_dir_text, c.expected);
    }
}

// Two questions are decided separately. The heading and text need a version that is not empty,
// while the desktop box follows the existing shortcut as soon as an installation is found at all.
// The last row shows the difference: a marker without a version gets the first-install texts, yet
// the box is unticked because there is no shortcut. Switching the desktop option off unticks the
// box in every row that does so.
TEST_F(WizardModelTest, AnUpdateSaysSoAndKeepsTheDesktopAnswer) {
    struct Case {
        std::optional<std::string> installed;  // version in the proposed folder
        bool shortcut_exists;
        bool no_desktop;
        const char* heading;
        const char* text_part;
        bool desktop;
    } cases[] = {
        {std::nullopt, false, false, "Welcome to the Kestrune setup", "installs Kestrune 8.2.0", true},
        {std::nullopt, false, true, "Welcome to the Kestrune setup", "installs Kestrune 8.2.0", false},
        {"8.1.0", false, false, "Welcome to the Kestrune update", "updates Kestrune 8.1.0 on your computer to version 8.2.0", false},
        {"8.1.0", true, false, "Welcome to the Kestrune update", "to version 8.2.0", true},
        {"8.1.0", true, true, "Welcome to the Kestrune update", "to version 8.2.0", false},
        {"8.2.0", true, false, "Welcome to the Kestrune update", "Kestrune 8.2.0 is already installed", true},
        {"", false, false, "Welcome to the Kestrune setup", "installs Kestrune 8.2.0", false},  // marker without version
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // Assigned anew in each round and before the model is built, because the function refers
        // to this round's list and case and the constructor calls it.
        fake.svc.installed_version = [&](const std::string& folder) {
            asked.push_back(folder);
            return c.installed;
        };
        fake.svc.desktop_shortcut_exists = [&] { return c.shortcut_exists; };
        fake.registered = "C:\\Apps\\Kestrune";
        Options o;
        o.lang = "en";
        o.desktop = !c.no_desktop;
        WizardModel m(o, fake.svc, test_payload());
        auto [heading, text] = m.welcome_texts();
        SCOPED_TRACE(c.installed.value_or("none"));
        EXPECT_EQ(heading, c.heading);
        EXPECT_NE(text.find(c.text_part), std::string::npos) << text;
        EXPECT_EQ(m.desktop, c.desktop);
        // A list of exactly one entry also proves that the folder is looked up once:
        // welcome_texts() works from the version stored during construction.
        EXPECT_EQ(asked, std::vector<std::string>{"C:\\Apps\\Kestrune"});  // the folder the wizard proposes
    }
    // The uninstaller never asks.
    bool asked = false;
    fake.svc.installed_version = [&](const std::string&) {
        asked = true;
        return std::optional<std::string>("8.1.0");
    };
    Options u;
    u.uninstall = true;
    WizardModel m(u, fake.svc, std::nullopt, std::string("C:\\Apps\\Kestrune"));
    EXPECT_FALSE(asked);
}

// The table covers the five install pages by index 0 to 4 and the three uninstall pages by index 0
// to 2. A change to the order or number of pages has to be carried into these indexes as well.
TEST_F(WizardModelTest, EachPageShowsTheButtonsThatMeanSomethingAndFocusesItsFirstControl) {
    // Shown: the buttons that mean something on the page; enabled: those that
    // may be pressed now (Next on the folder page says what is wrong when pressed).
    struct Case {
        bool uninstall;
        std::size_t index;
        bool finished, ticked;
        WizardModel::Footer shown, enabled;
        FirstFocus focus;
    } cases[] = {
        {false, 0, false, false, {false, true, true}, {false, true, true}, FirstFocus::language},  // welcome
        {false, 1, false, false, {true, true, true}, {true, false, true}, FirstFocus::document},   // legal page
        {false, 1, false, true, {true, true, true}, {true, true, true}, FirstFocus::document},     // both ticked
        {false, 2, false, false, {true, true, true}, {true, true, true}, FirstFocus::folder},      // folder
        {false, 3, false, false, {false, false, true}, {false, false, false}, FirstFocus::none},   // progress
        {false, 4, true, false, {false, true, false}, {false, true, false}, FirstFocus::next},     // finish
        {true, 0, false, false, {false, true, true}, {false, true, true}, FirstFocus::next},       // a safe control
        {true, 1, false, false, {false, false, true}, {false, false, false}, FirstFocus::none},
        {true, 2, true, false, {false, true, false}, {false, true, false}, FirstFocus::next},
    };
    for (const Case& c : cases) {
        Options o;
        o.uninstall = c.uninstall;
        WizardModel m(o, fake.svc, c.uninstall ? std::nullopt : std::optional<Package>(test_payload()),
                      c.uninstall ? std::optional<std::string>("C:\\Apps\\Kestrune") : std::nullopt);
        // finish(true) brings the model to its last page together with a successful outcome. The
        // other rows set the index directly, which bypasses can_next(), so a page can be examined
        // without first meeting the conditions of the pages before it.
        if (c.finished) m.finish(true);
        else m.index = c.index;
        m.set_eula_accepted(c.ticked);
        SCOPED_TRACE(std::string(page_name(m.page())) + (c.ticked ? ", ticked" : ""));
        // Compares the shown buttons first and the enabled ones second. The first element names
        // std::pair so that the type of the list can be deduced; the second is then converted to
        // it.
        for (auto [got, want] : {std::pair{m.footer(), c.shown}, {m.enabled_buttons(), c.enabled}}) {
            EXPECT_EQ(got.back, want.back);
            EXPECT_EQ(got.next, want.next);
            EXPECT_EQ(got.cancel, want.cancel);
        }
        EXPECT_EQ(m.first_focus(), c.focus);
        // The enabled state of Back and the rule that back() obeys have to agree on every page, or
        // the button would be pressable without effect.
        EXPECT_EQ(m.enabled_buttons().back, m.can_back());
    }
}

// Both translations are checked in both directions, so a page added to the enumeration needs a
// name and a property value that lead back to it, and a row in this table.
TEST(PageNames, EveryPageHasTheNameTheHooksUseAndBack) {
    const std::pair<Page, const char*> names[] = {
        {Page::welcome, "welcome"}, {Page::eula, "eula"},         {Page::folder, "folder"},
        {Page::confirm, "confirm"}, {Page::progress, "progress"}, {Page::finish, "finish"},
    };
    for (const auto& [page, name] : names) {
        EXPECT_EQ(page_name(page), name);
        EXPECT_EQ(page_named(name), page);
        // The window's page property names the page too, never as 0 (no property at all).
        EXPECT_NE(page_prop_value(page), 0) << name;
        EXPECT_EQ(page_of_prop_value(page_prop_value(page)), page) << name;
    }
    // Names match exactly: a capital letter, a trailing space or an added suffix gives no page
    // rather than the nearest one.
    for (const char* other : {"", "finish-ok", "Welcome", "eula "}) EXPECT_EQ(page_named(other), std::nullopt) << other;
    for (std::intptr_t other : {0, -1, 7}) EXPECT_EQ(page_of_prop_value(other), std::nullopt) << other;
}

TEST(ReadingOrder, RowsFromTheTopThenFromTheReadingStartEdge) {
    // The legal page in miniature: a heading row with a link, three tabs, the
    // document, then two statements made bottom-up (box, label).
    std::vector<ControlBox> boxes = {
        {0, 400, 15, 415},    // 0 second statement's box
        {21, 398, 560, 430},  // 1 its label
        {0, 350, 15, 365},    // 2 first statement's box
        {21, 348, 560, 380},  // 3 its label
        {0, 10, 200, 40},     // 4 heading
        {480, 20, 560, 36},   // 5 link, opposite edge, lower in its row
        {0, 50, 100, 75},     // 6 tab 1
        {104, 50, 220, 75},   // 7 tab 2
        {224, 50, 330, 75},   // 8 tab 3
        {0, 80, 560, 340},    // 9 document view
    };
    // The link's vertical centre is (20 + 36) / 2 = 28, inside the heading's 10 to 40, so it joins
    // that row although its top is lower. The first statement's label starts at 348 and opens its
    // row; the box's centre, 357.5, lies within 348 to 380, so it joins and then comes first
    // because its left edge is 0 against 21. That gives 2 before 3, and in the same way 0 before
    // 1.
    EXPECT_EQ(reading_order(boxes, false), (std::vector<std::size_t>{4, 5, 6, 7, 8, 9, 2, 3, 0, 1}));
    // Mirrored for right to left: the boxes sit at the right edge.
    for (ControlBox& b : boxes) {
        // Reflects each rectangle in a width of 560, so a box from 0 to 15 moves to 545 to 560.
        // Both edges are computed before either is stored, because the new left edge comes from
        // the old right one. Reading from the right must then give the same order as before.
        int l = 560 - b.right, r = 560 - b.left;
        b.left = l;
        b.right = r;
    }
    EXPECT_EQ(reading_order(boxes, true), (std::vector<std::size_t>{4, 5, 6, 7, 8, 9, 2, 3, 0, 1}));
    EXPECT_TRUE(reading_order({}, false).empty());
}

TEST(Usage, EveryFlagItNamesIsOneTheCommandLineKnows) {
    set_language("de");
    std::string text = usage_text("Kestrune-Setup.exe");
    // Searching backwards from position 0 can match at the very start only, so this tests how the
    // text begins.
    EXPECT_EQ(text.rfind("Verwendung: Kestrune-Setup.exe [Optionen]\n", 0), 0u) << text;
    std::string codes;  // the --lang line names every language of the list
    // Builds the expected list from the same table the program uses, so a language added there is
    // expected in the usage text without a change here.
    for (std::string_view code : LANGUAGE_CODES) codes += (codes.empty() ? "" : ", ") + std::string(code);
    EXPECT_NE(text.find("Sprache: " + codes + "."), std::string::npos) << text;
    EXPECT_EQ(codes.rfind("tr, en, de, fr, es, ar", 0), 0u);
    set_language("ar");  // the list's separator is the language's own
    EXPECT_NE(usage_text("Kestrune-Setup.exe").find("اللغة: tr، en، de، fr، es، ar"), std::string::npos);
    for (const std::string& flag : usage_flags()) {
        SCOPED_TRACE(flag);
        // Ties the usage text to the parser: a flag that is explained but not recognised would
        // turn up in the list of unknown arguments.
        EXPECT_TRUE(parse_args({flag}).unknown.empty());
    }
    for (const char* help : {"/?", "-h", "--HELP"}) EXPECT_TRUE(parse_args({help}).help) << help;
    // This test does not use the fixture that resets the language, so it puts Turkish back itself.
    set_language("tr");
}

// The page has two conditions, and they rank: a missing document is reported even when both
// statements are ticked. The same two conditions decide whether a consent record exists, so none
// can be stored for an agreement that was only half accepted or whose text could not be shown.
TEST_F(WizardModelTest, LegalPageNeedsDocumentsThenBothStatements) {
    WizardModel m(opts, fake.svc, test_payload());
    m.next();
    ASSERT_EQ(m.page(), Page::eula);
    const std::string both = "Devam etmek için iki beyanı da onaylamalısınız.";
    EXPECT_EQ(m.can_next(), std::make_pair(false, both));

    m.terms_accepted = true;
    m.map_services = true;  // the optional box plays no part
    EXPECT_EQ(m.can_next(), std::make_pair(false, both));
    // next() asks can_next() itself and stays on the page when refused, so a caller that did not
    // check first cannot skip a page.
    EXPECT_EQ(m.next(), Page::eula);
    EXPECT_FALSE(m.consent_record().has_value());

    m.outreach_accepted = true;
    m.map_services = false;
    EXPECT_EQ(m.can_next(), std::make_pair(true, std::string()));

    // A document missing in every language closes the way whatever is ticked.
    fake.doc_lang["privacy"] = "";
    // Calls the free function, which changes the process-wide language but not m.lang. The reason
    // comes out in English all the same, because it is translated at the moment can_next() is
    // called.
    set_language("en");
    EXPECT_EQ(m.can_next(),
              std::make_pair(false, std::string("The agreement texts were not found in the setup package. "
                                                "Download the setup file again.")));
    EXPECT_EQ(m.next(), Page::eula);
    EXPECT_FALSE(m.consent_record().has_value());
}

TEST_F(WizardModelTest, EulaAcceptedSetsAndReadsBoth) {
    WizardModel m(opts, fake.svc, test_payload());
    m.set_eula_accepted(true);
    EXPECT_TRUE(m.terms_accepted && m.outreach_accepted && m.eula_accepted());
    m.outreach_accepted = false;
    EXPECT_FALSE(m.eula_accepted());
    m.set_eula_accepted(false);
    EXPECT_FALSE(m.terms_accepted || m.outreach_accepted);
}

TEST_F(WizardModelTest, FolderPageValidatesWithThePackageNeed) {
    WizardModel m(opts, fake.svc, test_payload());
    m.next();
    m.set_eula_accepted(true);
    EXPECT_EQ(m.next(), Page::folder);
    EXPECT_EQ(m.next_label(), "Kur");

    m.install_dir_text = "";
    EXPECT_EQ(m.can_next(), std::make_pair(false, std::string("Bir kurulum klasörü seçin.")));
    EXPECT_EQ(m.next(), Page::folder);

    m.install_dir_text = "C:\\Apps\\Kestrune";
    // Drops the entries of the earlier calls, so that the next check sees exactly one validation,
    // made with the package's need and with the write test on.
    fake.validate_needs.clear();
    EXPECT_TRUE(m.can_next().first);
    EXPECT_EQ(fake.validate_needs, std::vector<std::uint64_t>{123456});
    EXPECT_EQ(m.next(), Page::progress);
    EXPECT_EQ(m.next_label(), "İleri");
}

// A folder in which the package's longest path would pass what plain paths
// can name is refused on the folder page, before anything is made.
TEST_F(WizardModelTest, FolderPageRefusesAFolderTooLongForThePackage) {
    fake.longest_inside = 40;
    WizardModel m(opts, fake.svc, test_payload());
    m.next();
    m.set_eula_accepted(true);
    m.next();
    // The limit is 259 characters for folder, separator and longest inner path. With 40 inside,
    // the folder may have 259 - 40 - 1 = 218, and the three characters of "C:\" leave 215 to fill.
    // One more letter makes 219 and is refused. A trailing backslash also makes 219 but is
    // allowed, since it is not counted on top of the separator.
    const std::string at_limit = "C:\\" + std::string(259 - 40 - 1 - 3, 'x');  // folder + '\\' + 40 = 259
    struct Case {
        std::string folder;
        bool allowed;
    } cases[] = {{at_limit, true}, {at_limit + "y", false}, {at_limit + "\\", true}, {"C:\\Apps\\Kestrune", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        m.install_dir_text = c.folder;
        auto [ok, reason] = m.can_next();
        EXPECT_EQ(ok, c.allowed);
        if (!c.allowed) {
            EXPECT_NE(reason.find("çok uzun (219 karakter)"), std::string::npos) << reason;
            EXPECT_NE(reason.find("En çok 218 karakterlik"), std::string::npos) << reason;
        }
    }
    // The loop leaves its last folder, which is an allowed one, in the field, so the wizard can go
    // on from here.
    EXPECT_EQ(m.next(), Page::progress);
    EXPECT_EQ(fake.longest_reads, 1);  // the member names are read once
}

// On the progress page neither button moves the wizard; finish() is what leaves it. The refusal
// carries an empty reason, as there is nothing the user could correct. The finish page is the end
// of the list, so next() stays there as well.
TEST_F(WizardModelTest, ProgressAndFinishAreOneWay) {
    WizardModel m(opts, fake.svc, test_payload());
    m.index = 3;
    EXPECT_FALSE(m.can_back());
    EXPECT_EQ(m.can_next(), std::make_pair(false, std::string()));
    EXPECT_EQ(m.next(), Page::progress);
    EXPECT_EQ(m.back(), Page::progress);
    m.index = 4;
    EXPECT_EQ(m.next(), Page::finish);
    EXPECT_EQ(m.back(), Page::finish);
}

TEST_F(WizardModelTest, BackGoesOnePageWhereAllowed) {
    WizardModel m(opts, fake.svc, test_payload());
    EXPECT_EQ(m.back(), Page::welcome);
    m.next();
    EXPECT_TRUE(m.can_back());
    EXPECT_EQ(m.back(), Page::welcome);
}

// finish() jumps to the last page from wherever the wizard stands, here from the folder page, so a
// failure needs no walk through the pages between. Calling it again with success replaces the
// outcome and clears the earlier message. "Bitir" is kept for a successful install; a failure and
// any finished uninstall say "Kapat".
TEST_F(WizardModelTest, FinishFromAnyPageAndItsCaption) {
    WizardModel m(opts, fake.svc, test_payload());
    m.index = 2;
    m.finish(false, "kaputt");
    EXPECT_EQ(m.page(), Page::finish);
    EXPECT_FALSE(m.succeeded);
    EXPECT_EQ(m.error, "kaputt");
    EXPECT_EQ(m.next_label(), "Kapat");
    m.finish(true);
    EXPECT_EQ(m.next_label(), "Bitir");
    EXPECT_EQ(m.error, "");

    Options u;
    u.uninstall = true;
    WizardModel um(u, fake.svc, std::nullopt, std::string("C:\\x"));
    um.finish(true);
    EXPECT_EQ(um.page(), Page::finish);
    EXPECT_EQ(um.next_label(), "Kapat");
}

TEST_F(WizardModelTest, CaptionsFollowTheCurrentLanguage) {
    WizardModel m(opts, fake.svc, test_payload());
    // The code is normalised before use: letter case, the region after the underscore and the
    // trailing space all go, leaving "ar". A language the setup does not have, such as "pt",
    // becomes English, and the returned code is the one really in effect.
    EXPECT_EQ(m.set_language("AR_eg "), "ar");
    EXPECT_EQ(m.next_label(), "التالي");
    EXPECT_EQ(m.set_language("pt"), "en");
    EXPECT_EQ(m.lang, "en");
    EXPECT_EQ(m.next_label(), "Next");
}

// Direction has to follow the text that is shown, not the language that was wanted: with Arabic
// chosen, an English fallback still reads from left to right. A view that used m.lang instead
// would lay out the English document the wrong way round.
TEST_F(WizardModelTest, DocumentDirectionFollowsTheFileFound) {
    opts.lang = "ar";
    fake.doc_lang = {{"eula", "en"}, {"aup", "ar"}, {"privacy", ""}};
    WizardModel m(opts, fake.svc, test_payload());
    EXPECT_FALSE(m.doc_is_rtl("eula"));  // Arabic wanted, English found
    EXPECT_EQ(m.doc_text("eula").meta.at("lang"), "en");
    EXPECT_TRUE(m.doc_is_rtl("aup"));
    EXPECT_FALSE(m.doc_is_rtl("privacy"));  // absent: no text
    EXPECT_TRUE(m.doc_text("privacy").body.empty());
}

TEST_F(WizardModelTest, RecordsCarryVersionLanguageAndChoice) {
    opts.lang = "fr";
    WizardModel m(opts, fake.svc, test_payload());
    m.set_eula_accepted(true);
    auto consent = m.consent_record();
    ASSERT_TRUE(consent);
    EXPECT_EQ((*consent)["app_version"], "8.2.0");  // from the package
    EXPECT_EQ((*consent)["language"], "fr");
    EXPECT_EQ((*consent)["source"], "installer");
    EXPECT_EQ(fake.consent_calls.back().second, "C:\\pkg");
    // A version passed by the caller goes before the package's own. With neither, as in the model
    // without a package below, the record is still made and carries an empty version.
    EXPECT_EQ((*m.consent_record("9.0"))["app_version"], "9.0");

    Record maps = m.map_services_record();  // unticked: still a record
    EXPECT_EQ(maps["enabled"], false);
    m.map_services = true;
    EXPECT_EQ(m.map_services_record()["enabled"], true);

    Options plain;
    WizardModel bare(plain, fake.svc);
    bare.set_eula_accepted(true);
    EXPECT_EQ((*bare.consent_record())["app_version"], "");
    EXPECT_EQ(bare.map_services_record()["app_version"], "");
}

TEST_F(WizardModelTest, InstallDirIsValidatedOrMadeAbsolute) {
    WizardModel m(opts, fake.svc, test_payload());
    m.install_dir_text = "C:\\Apps\\Kestrune";
    EXPECT_EQ(m.install_dir(), "C:\\Apps\\Kestrune");
    EXPECT_EQ(fake.validate_needs.back(), ~0ull);  // without the write and space tests
    m.install_dir_text = "rel\\dir";
    // The fake refuses this text as not absolute, and install_dir() then puts it under the current
    // folder, C:\work. It returns a usable full path in either case, so a caller that needs to
    // know whether the folder is acceptable has to ask can_next().
    EXPECT_EQ(m.install_dir(), "C:\\work\\rel\\dir");
}

TEST_F(WizardModelTest, RealFoldersAreNotExpandedLikeTypedText) {
    // The fake validation expands like the real one does, with every variable set.
    std::vector<std::string> seen;
    fake.svc.validate_install_dir = [&](const std::optional<std::string>& raw, std::uint64_t, bool) {
        seen.push_back(raw.value_or(""));
        // Every variable expands to "X", so any part of a real path that is wrongly treated as a
        // reference becomes visible in the result.
        return DirCheck{expand_env_refs(raw.value_or(""), [](std::string_view) { return std::string("X"); }), ""};
    };
    fake.registered = "D:\\Tools\\$OS\\100%\\Kestrune";
    WizardModel m(opts, fake.svc, test_payload());
    // "$OS" and the percent sign are legal characters in a folder name. The model escapes text
    // that still equals literal_dir_text before validation, so the expansion gives back the same
    // path.
    EXPECT_EQ(m.install_dir(), "D:\\Tools\\$OS\\100%\\Kestrune");  // registered: literal

    // Both fields have to be set together. Changing the text alone makes it count as typed, as the
    // next step shows: "$Chosen" is then read as a variable and the folder becomes E:\X\sub.
    m.literal_dir_text = m.install_dir_text = "E:\\$Chosen";  // what the folder chooser returned
    EXPECT_EQ(m.install_dir(), "E:\\$Chosen");

    m.install_dir_text = "E:\\$Chosen\\sub";  // edited by hand: typed text again
    EXPECT_EQ(m.install_dir(), "E:\\X\\sub");
}

TEST_F(WizardModelTest, PreviousInstallOnlyInInstallMode) {
    fake.previous = "D:\\Old\\Kestrune";
    WizardModel m(opts, fake.svc, test_payload());
    EXPECT_EQ(m.previous_install(), "D:\\Old\\Kestrune");

    Options u;
    u.uninstall = true;
    WizardModel um(u, fake.svc, std::nullopt, std::string("C:\\x"));
    // Set to zero after construction, so that the count below belongs to previous_install() alone.
    fake.previous_calls = 0;
    EXPECT_FALSE(um.previous_install());
    EXPECT_EQ(fake.previous_calls, 0);
}

TEST_F(WizardModelTest, EffectiveOptionsWritesIntoTheSameRecord) {
    WizardModel m(opts, fake.svc, test_payload());
    m.desktop = false;
    m.launch = false;
    m.set_language("es");
    Options& eff = m.effective_options();
    // The same object has to come back, not an equal copy: code that holds the original options
    // must see the choices made in the wizard.
    EXPECT_EQ(&eff, &opts);
    EXPECT_FALSE(opts.desktop);
    EXPECT_FALSE(opts.launch);
    EXPECT_EQ(opts.lang, "es");
}

TEST_F(WizardModelTest, OpenInBrowserUsesTheCurrentDocument) {
    WizardModel m(opts, fake.svc, test_payload());
    m.doc = "aup";
    auto accept = [](const std::string&) { return true; };
    // Without a document name the current one, m.doc, is opened; a name given explicitly goes
    // before it.
    EXPECT_EQ(m.open_in_browser(std::nullopt, accept), "C:\\pkg|aup|tr");
    EXPECT_EQ(m.open_in_browser(std::string("privacy"), accept), "C:\\pkg|privacy|tr");
    EXPECT_EQ(m.open_in_browser(std::nullopt, [](const std::string&) { return false; }), "");
}

// ---- a delta setup

Package delta_payload() {
    Package p = test_payload();
    // A base version is what turns the package into a delta, so a model built from it runs the
    // check against an installed version.
    p.base_version = "8.1.0";
    return p;
}

// What the setup's own check says (engine/core/delta.h), for a delta from 8.1.0 to 8.2.0.
SetupError base_refused(const InstalledBase& found) {
    DeltaManifest manifest;
    manifest.base_version = "8.1.0";
    manifest.version = "8.2.0";
    return delta_base_refused(manifest, found, "test");
}

// Each row is one way for a delta to be refused, and all of them have to end in the same one-page
// wizard. The folder is settled first, --dir before the registered one before the default, then
// validated and measured, and only then compared with the base version. In the last two rows the
// verdict would let the delta pass, but the folder is refused earlier: the default folder has 42
// characters, and 42 + 1 + 250 = 293 exceeds 259.
TEST_F(WizardModelTest, ADeltaThatCannotUpdateWhatItFindsIsRefusedOnTheWelcomePageAlone) {
    const std::string default_dir = "C:\\Users\\u\\AppData\\Local\\Programs\\Kestrune";
    struct Case {
        const char* what;
        std::string dir;                        // --dir
        std::optional<std::string> registered;  // the registered installation
        std::size_t longest_inside;
        std::function<void()> verdict;  // of the check, on the folder it was asked about
        std::optional<std::string> checked;  // that folder; none: the check was not reached
        int code;
        std::string message_part;
    } cases[] = {
        {"nothing installed", "", std::nullopt, 40, [] { throw base_refused({}); }, default_dir, EXIT_DELTA_BASE,
         "installed on this computer: no version. Use the full setup of version 8.2.0"},
        {"another version registered", "", "C:\\Apps\\Kestrune", 40, [] { throw base_refused({"9.0.0", false}); },
         "C:\\Apps\\Kestrune", EXIT_DELTA_BASE, "only to an unchanged installation of Kestrune 8.1.0; installed on "
                                                 "this computer: 9.0.0."},
        {"--dir before the registered folder", "D:\\Other\\Kestrune", "C:\\Apps\\Kestrune", 40,
         [] { throw base_refused({"8.1.0", true}); }, "D:\\Other\\Kestrune", EXIT_DELTA_BASE,
         "installed on this computer: 8.1.0, with different files."},
        {"a damaged delta", "", std::nullopt, 40, [] { throw package_damaged(); }, default_dir, EXIT_PAYLOAD,
         "The setup package is damaged or incomplete."},
        {"--dir no folder can be", "relative\\Kestrune", std::nullopt, 40, [] {}, std::nullopt, EXIT_BAD_ARGS,
         "The folder must be a full (absolute) path."},
        {"a folder too long for the new files", "", std::nullopt, 250, [] {}, std::nullopt, EXIT_BAD_ARGS,
         "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> checked;
        fake.svc.check_delta_fits = [&](const Package& p, const std::string& folder) {
            EXPECT_EQ(p.base_version, "8.1.0");
            checked.push_back(folder);
            c.verdict();
        };
        fake.registered = c.registered;
        fake.longest_inside = c.longest_inside;
        Options o;
        o.lang = "en";
        o.dir = c.dir;
        WizardModel m(o, fake.svc, delta_payload());
        // Stops the test here when there is no refusal, because the lines below read through it.
        ASSERT_TRUE(m.refusal);
        EXPECT_EQ(m.refusal->code, c.code);
        EXPECT_NE(m.refusal->message.find(c.message_part), std::string::npos) << m.refusal->message;
        // The check runs once, on the chosen folder, or not at all when the folder itself was
        // refused.
        EXPECT_EQ(checked, c.checked ? std::vector<std::string>{*c.checked} : std::vector<std::string>{});
        // The message instead of the welcome, and no way on: Close alone, focused.
        EXPECT_EQ(m.welcome_texts(), std::make_pair(std::string("The Kestrune update cannot be applied"),
                                                    m.refusal->message));
        EXPECT_EQ(m.page(), Page::welcome);
        EXPECT_EQ(m.can_next().first, false);
        EXPECT_EQ(m.next(), Page::welcome);
        // The other pages are taken out of the list rather than just blocked, so no later step can
        // reach them.
        EXPECT_EQ(m.pages, std::vector<Page>{Page::welcome});
        for (const WizardModel::Footer& f : {m.footer(), m.enabled_buttons()}) {
            EXPECT_FALSE(f.back);
            EXPECT_FALSE(f.next);
            EXPECT_TRUE(f.cancel);
        }
        EXPECT_EQ(m.cancel_label(), "Close");
        EXPECT_EQ(m.first_focus(), FirstFocus::cancel);
    }

    // A failure that is no refusal is no refusal page: the run ends on it.
    fake.longest_inside = 40;
    // Not a SetupError, so the constructor does not turn it into a refusal but lets it through to
    // its caller.
    fake.svc.check_delta_fits = [](const Package&, const std::string&) { throw std::runtime_error("read failed"); };
    EXPECT_THROW(WizardModel(opts, fake.svc, delta_payload()), std::runtime_error);
}

TEST_F(WizardModelTest, ADeltaThatFitsUpdatesTheFolderItWasCheckedAgainstAndNoOther) {
    std::vector<std::string> checked;
    fake.svc.check_delta_fits = [&](const Package&, const std::string& folder) { checked.push_back(folder); };
    fake.svc.installed_version = [](const std::string& folder) -> std::optional<std::string> {
        if (folder == "C:\\Apps\\Kestrune") return "8.1.0";
        return std::nullopt;
    };
    InstallRequest seen;
    fake.svc.install = [&](const InstallRequest& request, const Progress&) {
        seen = request;
        return InstallResult{};
    };
    fake.registered = "C:\\Apps\\Kestrune";
    // Makes the typed folder one that validation refuses. If the field's text were still used,
    // can_next() below would fail instead of returning true.
    fake.invalid_dirs.insert("D:\\Typed");
    opts.lang = "en";
    WizardModel m(opts, fake.svc, delta_payload());
    EXPECT_FALSE(m.refusal);
    EXPECT_EQ(checked, std::vector<std::string>{"C:\\Apps\\Kestrune"});
    EXPECT_NE(m.welcome_texts().second.find("updates Kestrune 8.1.0 on your computer to version 8.2.0"),
              std::string::npos);
    EXPECT_EQ(m.cancel_label(), "Cancel");
    EXPECT_EQ(m.first_focus(), FirstFocus::language);

    m.next();
    m.set_eula_accepted(true);
    ASSERT_EQ(m.next(), Page::folder);
    EXPECT_TRUE(m.folder_fixed());
    EXPECT_NE(m.folder_texts().second.find("applies only to the installation in the folder below"),
              std::string::npos);
    EXPECT_EQ(m.first_focus(), FirstFocus::next);
    // Whatever reaches the field, the folder is the one checked.
    m.install_dir_text = "D:\\Typed";
    EXPECT_EQ(m.install_dir(), "C:\\Apps\\Kestrune");
    fake.validate_needs.clear();
    EXPECT_EQ(m.can_next(), std::make_pair(true, std::string()));
    EXPECT_EQ(fake.validate_needs, std::vector<std::uint64_t>{123456});  // its space and write test still
    EXPECT_EQ(m.next(), Page::progress);
    EventQueue events;
    // Follows the fixed folder to its last use: the request handed to the installer has to name
    // the folder that was checked, even though the field now says D:\Typed.
    run_work(m, fake.svc, events, "8.2.0");
    EXPECT_EQ(seen.install_dir, "C:\\Apps\\Kestrune");
    m.finish(true);
    EXPECT_EQ(m.finish_texts(), std::make_pair(std::string("Update complete"),
                                               std::string("Kestrune has been updated to version 8.2.0. You can "
                                                           "open it from the Start menu.")));
}

TEST_F(WizardModelTest, TheFinishPageSpeaksOfAnUpdateOnlyWhenTheWorkReplacedAnotherVersion) {
    // The folder the work goes to decides, not the one proposed at the start.
    struct Case {
        std::string folder;  // chosen on the folder page
        const char* heading;
    } cases[] = {
        {"C:\\Apps\\Kestrune", "Update complete"},  // 8.1.0 there
        {"C:\\Same\\Kestrune", "Setup complete"},   // 8.2.0 there: installed again
        {"C:\\Bare\\Kestrune", "Setup complete"},   // a marker without a version
        {"D:\\New\\Kestrune", "Setup complete"},    // nothing there
    };
    fake.svc.installed_version = [](const std::string& folder) -> std::optional<std::string> {
        if (folder == "C:\\Apps\\Kestrune") return "8.1.0";
        if (folder == "C:\\Same\\Kestrune") return "8.2.0";
        if (folder == "C:\\Bare\\Kestrune") return "";
        return std::nullopt;
    };
    // The wizard proposes the folder holding 8.1.0 in every round, so the welcome page speaks of
    // an update each time. Only the first round also installs there, and the finish page has to
    // tell the rounds apart.
    fake.registered = "C:\\Apps\\Kestrune";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        Options o;
        o.lang = "en";
        WizardModel m(o, fake.svc, test_payload());
        m.next();
        m.set_eula_accepted(true);
        m.next();
        m.install_dir_text = c.folder;
        ASSERT_EQ(m.next(), Page::progress);
        // run_work is not called in this test, so the version that was replaced has to be known to
        // the model without it.
        m.finish(true);
        EXPECT_EQ(m.finish_texts().first, c.heading);
        if (std::string(c.heading) == "Setup complete") {
            EXPECT_EQ(m.finish_texts().second,
                      "Kestrune 8.2.0 has been installed. You can open it from the Start menu.");
        }
    }
}

// The comparison ignores letter case but keeps the spelling the user picked. The result uses
// backslashes, loses a trailing separator and gets no second one after a drive root: "D:\" gives
// "D:\Kestrune".
TEST(ProposeInstallFolder, AppendsTheProductFolderUnlessPresent) {
    struct {
        const char* chosen;
        const char* expected;
    } cases[] = {
        {"D:\\Apps", "D:\\Apps\\Kestrune"},
        {"D:\\Apps\\KESTRUNE", "D:\\Apps\\KESTRUNE"},
        {"D:\\Apps\\kestrune\\", "D:\\Apps\\kestrune"},
        {"D:\\", "D:\\Kestrune"},
        {"D:/Apps/Other", "D:\\Apps\\Other\\Kestrune"},
    };
    for (const auto& c : cases) EXPECT_EQ(propose_install_folder(c.chosen), c.expected) << c.chosen;
}

// The order is title, version, date, whatever the order of the metadata; the language is not
// shown. A value that is present but empty is skipped like an absent one, so no stray separator
// appears.
TEST(LegalHeaderLine, JoinsPresentValues) {
    EXPECT_EQ(legal_header_line({{"title", "EULA"}, {"updated", "2026-01-02"}, {"lang", "en"}}),
              "EULA · 2026-01-02");
    EXPECT_EQ(legal_header_line({{"title", "EULA"}, {"version", "EULA-3"}, {"updated", "2026-01-02"}}),
              "EULA · EULA-3 · 2026-01-02");
    EXPECT_EQ(legal_header_line({{"lang", "en"}, {"version", ""}}), "");
}

// ---- the background work

class WorkTest : public WizardModelTest {
protected:
    EventQueue events;
    // Empties the queue in order and ends when try_pop has nothing more. That is enough here
    // because run_work runs on the test's own thread and has pushed its last event by the time it
    // returns.
    std::vector<WorkEvent> all() {
        std::vector<WorkEvent> out;
        while (auto e = events.try_pop()) out.push_back(std::move(*e));
        return out;
    }
};

TEST_F(WorkTest, InstallReportsProgressThenDoneWithTheChoices) {
    InstallRequest seen;
    fake.svc.install = [&](const InstallRequest& request, const Progress& progress) {
        seen = request;
        progress(0.1, "a");
        progress(0.5, "b");
        InstallResult r;
        // Packs folder, version and language into the one field that is compared later, so the
        // check on the final event proves both that the request was complete and that the
        // installer's result reached the queue unchanged.
        r.install_dir = request.install_dir + "|" + request.payload.version + "|" + request.lang;
        return r;
    };
    opts.lang = "de";
    WizardModel m(opts, fake.svc, test_payload());
    m.install_dir_text = "C:\\Apps\\Kestrune";
    m.desktop = false;
    m.set_eula_accepted(true);
    run_work(m, fake.svc, events, "8.2.0");
    auto ev = all();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, WorkEvent::Kind::progress);
    EXPECT_EQ(ev[1].text, "b");
    ASSERT_EQ(ev[2].kind, WorkEvent::Kind::done);
    EXPECT_EQ(std::get<InstallResult>(ev[2].result).install_dir, "C:\\Apps\\Kestrune|8.2.0|de");
    EXPECT_FALSE(seen.desktop);
    EXPECT_EQ(seen.lang, "de");
    // There is a consent record because both statements were accepted. The map-services record is
    // passed along even when the box is unticked, so that a "no" is stored as well.
    ASSERT_TRUE(seen.consent);
    ASSERT_TRUE(seen.map_services);
    EXPECT_EQ((*seen.map_services)["enabled"], false);
}

TEST_F(WorkTest, UninstallPassesTheDeletionChoice) {
    bool seen_delete = false;
    std::string seen_dir;
    fake.svc.uninstall = [&](const Options&, const std::string& dir, bool del, const Progress&) {
        seen_delete = del;
        seen_dir = dir;
        UninstallResult r;
        r.install_dir = dir;
        return r;
    };
    Options u;
    u.uninstall = true;
    WizardModel m(u, fake.svc, std::nullopt, std::string("C:\\Apps\\Kestrune"));
    m.delete_user_data = true;
    run_work(m, fake.svc, events, "");
    auto ev = all();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, WorkEvent::Kind::done);
    EXPECT_TRUE(seen_delete);
    EXPECT_EQ(seen_dir, "C:\\Apps\\Kestrune");
}

// run_work turns exceptions into an event, so none may leave it. A SetupError keeps its own
// message and exit code; any other standard exception gets the translated prefix for unexpected
// errors and EXIT_ERROR. The code matters to whoever reads the exit status: a damaged package and
// a running program have to stay distinguishable.
TEST_F(WorkTest, FailuresBecomeOneErrorEvent) {
    struct Case {
        std::function<void()> fail;
        std::string message;
        int code;
    } cases[] = {
        {[] { throw SetupError("paket bozuk", EXIT_PAYLOAD); }, "paket bozuk", EXIT_PAYLOAD},
        {[] { throw SetupError("çalışıyor", EXIT_RUNNING); }, "çalışıyor", EXIT_RUNNING},
        {[] { throw std::runtime_error("disk full"); }, "Beklenmeyen hata: disk full", EXIT_ERROR},
    };
    for (const Case& c : cases) {
        fake.svc.install = [&](const InstallRequest&, const Progress&) -> InstallResult {
            c.fail();
            // Not reached, since each case throws; it gives the function the value its return type
            // asks for.
            return {};
        };
        WizardModel m(opts, fake.svc, test_payload());
        m.install_dir_text = "C:\\Apps\\Kestrune";
        run_work(m, fake.svc, events, "8.2.0");
        auto ev = all();
        ASSERT_EQ(ev.size(), 1u);  // no progress before the failure
        EXPECT_EQ(ev[0].kind, WorkEvent::Kind::error);
        EXPECT_EQ(ev[0].text, c.message);
        EXPECT_EQ(ev[0].code, c.code);
    }
}

TEST_F(WorkTest, DrainAppliesEveryProgressThenStopsAtTheFinalEvent) {
    for (int i = 1; i <= 3; ++i) {
        WorkEvent e;
        // The kind is left at its default, which counts as progress; the final event below has to
        // set its kind.
        e.fraction = i / 10.0;
        e.text = "step " + std::to_string(i);
        events.push(e);
    }
    std::vector<std::pair<double, std::string>> shown;
    auto show = [&](double f, const std::string& t) { shown.emplace_back(f, t); };
    // No value means that the queue held progress alone and the work is still going on, so the
    // caller has to drain again later.
    EXPECT_FALSE(drain_events(events, show));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown.back(), std::make_pair(0.3, std::string("step 3")));

    WorkEvent done;
    done.kind = WorkEvent::Kind::done;
    events.push(done);
    auto final_event = drain_events(events, show);
    ASSERT_TRUE(final_event);
    EXPECT_EQ(final_event->kind, WorkEvent::Kind::done);
    // The final event is handed back and also removed, so another drain could not report the same
    // ending twice.
    EXPECT_FALSE(events.try_pop());
}

}  // namespace
}  // namespace kes
