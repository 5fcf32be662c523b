// Tests of the setup's translations.
#include "installer/i18n/i18n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/brand.h"
#include "config/legal.h"

namespace {

// Taken during static initialisation, before any test can call set_language, so the
// check holds whatever order the tests run in.
const std::string INITIAL_LANGUAGE = kes::get_language();
const std::string INITIAL_NEXT = kes::_("İleri");
const std::string INITIAL_PATH = kes::_("Program klasörü: {path}");

// The languages a row translates into: every language but the first, whose text is the msgid.
std::vector<std::string> target_langs() {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < kes::LANGUAGES.size(); ++i) out.emplace_back(kes::LANGUAGES[i].code);
    return out;
}

// The window's fixed captions, worded by the product, in the languages of CAPTION_LANGS.
const std::array<std::string, 6> CAPTION_LANGS = {"tr", "en", "de", "fr", "es", "ar"};
const std::vector<std::array<std::string, 6>> FIXED_CAPTIONS = {{
    {"{name} Kurulumu", "{name} Setup", "{name}-Setup", "Installation de {name}", "Instalación de {name}", "تثبيت {name}"},
    {"{name} Kaldırma", "Uninstall {name}", "{name} deinstallieren", "Désinstallation de {name}", "Desinstalar {name}", "إزالة {name}"},
    {"İleri", "Next", "Weiter", "Suivant", "Siguiente", "التالي"},
    {"Geri", "Back", "Zurück", "Précédent", "Atrás", "السابق"},
    {"İptal", "Cancel", "Abbrechen", "Annuler", "Cancelar", "إلغاء"},
    {"Kur", "Install", "Installieren", "Installer", "Instalar", "تثبيت"},
    {"Kaldır", "Uninstall", "Deinstallieren", "Désinstaller", "Desinstalar", "إزالة"},
    {"Bitir", "Finish", "Fertigstellen", "Terminer", "Finalizar", "إنهاء"},
    {"Kapat", "Close", "Schließen", "Fermer", "Cerrar", "إغلاق"},
    {"Gözat…", "Browse…", "Durchsuchen…", "Parcourir…", "Examinar…", "استعراض…"},
}};

std::multiset<std::string> placeholders(const std::string& text) {
    static const std::regex re(R"(\{[^{}]*\})");
    std::multiset<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

std::size_t line_breaks(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// True when the text holds more than placeholders and punctuation (", " is the same everywhere).
bool has_words(const std::string& text) {
    const std::string rest = std::regex_replace(text, std::regex(R"(\{[^{}]*\})"), "");
    return std::any_of(rest.begin(), rest.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// True when the UTF-8 text holds at least one letter of the Arabic block (U+0600-U+06FF).
bool has_arabic_letter(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xD8 || c == 0xD9 || c == 0xDA || c == 0xDB) return true;
    }
    return false;
}

class I18n : public ::testing::Test {
protected:
    void TearDown() override { kes::set_language("en"); }
};

TEST(I18nStart, TurkishBeforeAnySetLanguage) {
    EXPECT_EQ(INITIAL_LANGUAGE, "tr");
    EXPECT_EQ(INITIAL_NEXT, "İleri");
    EXPECT_EQ(INITIAL_PATH, "Program klasörü: {path}");
}

// The one list of languages and what derives from it: the msgids' language
// first, codes that normalize() gives back, no code or Windows language twice,
// the default among them, and the right-to-left set and the legal documents'
// languages taken from it.
TEST(I18nData, TheLanguageListAndWhatDerivesFromIt) {
    ASSERT_FALSE(kes::LANGUAGES.empty());
    EXPECT_EQ(kes::LANGUAGES[0].code, "tr");
    std::set<std::string> codes;
    std::set<int> windows;
    std::vector<std::string> rtl;
    for (std::size_t i = 0; i < kes::LANGUAGES.size(); ++i) {
        const kes::Language& l = kes::LANGUAGES[i];
        EXPECT_EQ(kes::normalize(l.code), l.code);
        EXPECT_FALSE(l.display_name.empty()) << l.code;
        EXPECT_TRUE(codes.insert(std::string(l.code)).second) << "twice: " << l.code;
        EXPECT_TRUE(windows.insert(l.windows_primary).second) << "Windows language twice: " << l.code;
        EXPECT_EQ(kes::LANGUAGE_CODES[i], l.code);
        EXPECT_EQ(legal::LEGAL_LANGS[i], l.code);
        if (l.right_to_left) rtl.emplace_back(l.code);
    }
    EXPECT_EQ(kes::LANGUAGE_CODES.size(), kes::LANGUAGES.size());
    EXPECT_EQ(legal::LEGAL_LANGS.size(), kes::LANGUAGES.size());
    EXPECT_EQ(std::vector<std::string>(kes::RTL_LANGS.begin(), kes::RTL_LANGS.end()), rtl);
    EXPECT_TRUE(codes.count(std::string(kes::DEFAULT_LANG)));
}

TEST(I18nNormalize, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"de-DE", "de"}, {"DE", "de"},   {"de_de", "de"},  {"pt-BR", ""},    {"", ""},
        {"pt", ""},      {" AR_eg ", "ar"}, {"\ttr\n", "tr"}, {"en-", "en"},  {"-de", ""},
        {"english", ""}, {"fr-CA-x", "fr"}, {"Es_419", "es"}, {"   ", ""},    {"d e", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(kes::normalize(in), out) << "input: \"" << in << "\"";
    EXPECT_EQ(kes::normalize(std::string_view{}), "");
}

TEST_F(I18n, SetLanguageFallsBackToEnglish) {
    kes::set_language("de");
    EXPECT_EQ(kes::set_language(""), "en");
    EXPECT_EQ(kes::get_language(), "en");
    kes::set_language("de");
    EXPECT_EQ(kes::set_language(std::string_view{}), "en");
    EXPECT_EQ(kes::get_language(), "en");
    kes::set_language("de");
    EXPECT_EQ(kes::set_language("pt"), "en");
    EXPECT_EQ(kes::get_language(), "en");
    EXPECT_EQ(kes::_("İleri"), "Next");
}

TEST_F(I18n, SetLanguageNormalizes) {
    EXPECT_EQ(kes::set_language("de-DE"), "de");
    EXPECT_EQ(kes::get_language(), "de");
    EXPECT_EQ(kes::set_language("TR"), "tr");
    EXPECT_EQ(kes::_("İleri"), "İleri");
}

TEST_F(I18n, ArabicIsRightToLeft) {
    EXPECT_EQ(kes::set_language(" AR_eg "), "ar");
    EXPECT_EQ(kes::get_language(), "ar");
    EXPECT_TRUE(kes::is_rtl());
    EXPECT_FALSE(kes::is_rtl("en"));
    EXPECT_TRUE(kes::is_rtl("pt"));  // unsupported: falls back to the current language
    EXPECT_TRUE(kes::is_rtl(""));
    EXPECT_EQ(kes::_("İleri"), "التالي");

    kes::set_language("en");
    EXPECT_FALSE(kes::is_rtl());
    EXPECT_FALSE(kes::is_rtl("pt"));
    EXPECT_TRUE(kes::is_rtl("ar-SA"));
    for (auto code : kes::LANGUAGE_CODES) EXPECT_EQ(kes::is_rtl(code), code == "ar") << code;
}

TEST_F(I18n, UnknownMsgidUnchangedInEveryLanguage) {
    const std::vector<std::string> unknown = {"Bu metin tabloda yok.", "", "ileri", "İleri ", "{name} Kurulumu\n"};
    for (auto code : kes::LANGUAGE_CODES) {
        kes::set_language(code);
        for (const auto& msgid : unknown) EXPECT_EQ(kes::_(msgid), msgid) << code;
    }
}

TEST_F(I18n, PlaceholdersSurviveTranslation) {
    kes::set_language("de");
    EXPECT_EQ(kes::_("Program klasörü: {path}"), "Programmordner: {path}");
    EXPECT_EQ(kes::tr("Program klasörü: {path}", {{"path", "C:\\Apps\\Kestrune"}}),
              "Programmordner: C:\\Apps\\Kestrune");
    EXPECT_EQ(kes::tr("{name} Kurulumu"), "Kestrune-Setup");
    kes::set_language("en");
    EXPECT_EQ(kes::tr("Dosyalar çıkarılıyor… ({done}/{total})", {{"done", "3"}, {"total", "10"}}),
              "Extracting files… (3/10)");
    kes::set_language("tr");
    EXPECT_EQ(kes::tr("{name} kaldırıldı"), "Kestrune kaldırıldı");
}

TEST(I18nTable, EveryEntryComplete) {
    for (const auto& [msgid, texts] : kes::translation_table()) {
        std::set<std::string> langs;
        for (const auto& [lang, text] : texts) langs.insert(lang);
        const auto targets = target_langs();
        EXPECT_EQ(langs, std::set<std::string>(targets.begin(), targets.end())) << msgid;
        const auto want_ph = placeholders(msgid);
        for (const auto& lang : targets) {
            auto it = texts.find(lang);
            ASSERT_NE(it, texts.end()) << msgid << " / " << lang;
            const std::string& text = it->second;
            EXPECT_FALSE(text.empty()) << msgid << " / " << lang;
            EXPECT_EQ(placeholders(text), want_ph) << msgid << " / " << lang << ": " << text;
            EXPECT_EQ(line_breaks(text), line_breaks(msgid)) << msgid << " / " << lang << ": " << text;
            if (has_words(msgid)) {
                EXPECT_NE(text, msgid) << msgid << " / " << lang;
            }
        }
        EXPECT_TRUE(has_arabic_letter(texts.at("ar"))) << msgid;
    }
}

TEST(I18nTable, FrenchUsesNoBreakSpacesBeforeHighPunctuation) {
    for (const auto& [msgid, texts] : kes::translation_table()) {
        const std::string& fr = texts.at("fr");
        for (const char* bad : {" :", " ;", " ?", " !", "« ", " »"})
            EXPECT_EQ(fr.find(bad), std::string::npos) << msgid << ": " << fr;
    }
}

TEST_F(I18n, LookupReturnsTheTableText) {
    for (const auto& lang : target_langs()) {
        kes::set_language(lang);
        for (const auto& [msgid, texts] : kes::translation_table()) EXPECT_EQ(kes::_(msgid), texts.at(lang));
    }
    kes::set_language("tr");
    for (const auto& [msgid, texts] : kes::translation_table()) EXPECT_EQ(kes::_(msgid), msgid);
}

TEST_F(I18n, FixedCaptionsInAllLanguages) {
    for (std::size_t i = 0; i < CAPTION_LANGS.size(); ++i) {
        ASSERT_EQ(kes::set_language(CAPTION_LANGS[i]), CAPTION_LANGS[i]);
        for (const auto& row : FIXED_CAPTIONS)
            EXPECT_EQ(kes::_(row[0]), row[i]) << row[0] << " / " << CAPTION_LANGS[i];
    }
}

TEST(I18nFill, NameIsAlwaysTheAppName) {
    EXPECT_EQ(brand::APP_NAME, "Kestrune");
    EXPECT_EQ(kes::fill("{name} {name}"), "Kestrune Kestrune");
    EXPECT_EQ(kes::fill("{name} {version}", {{"version", "8.2.0"}}), "Kestrune 8.2.0");
}

TEST(I18nFill, UnknownPlaceholdersStayAsWritten) {
    EXPECT_EQ(kes::fill("{path} / {free}", {{"path", "C:\\X"}}), "C:\\X / {free}");
    EXPECT_EQ(kes::fill("{unknown}"), "{unknown}");
    EXPECT_EQ(kes::fill("{}"), "{}");
    EXPECT_EQ(kes::fill("open { brace"), "open { brace");
    EXPECT_EQ(kes::fill("trailing {"), "trailing {");
    EXPECT_EQ(kes::fill("close } brace"), "close } brace");
    EXPECT_EQ(kes::fill("{{path}}", {{"path", "P"}}), "{P}");
    EXPECT_EQ(kes::fill(""), "");
}

TEST(I18nFill, ValuesAreNotReExpanded) {
    EXPECT_EQ(kes::fill("{path} {detail}", {{"path", "{detail}"}, {"detail", "X"}}), "{detail} X");
    EXPECT_EQ(kes::fill("{detail}", {{"detail", "{name} {path}"}, {"path", "P"}}), "{name} {path}");
    EXPECT_EQ(kes::fill("{path}", {{"path", "C:\\{a}\\b}"}}), "C:\\{a}\\b}");
}

TEST(I18nWindows, WindowsLanguageIsSupportedOrEmpty) {
    const std::string code = kes::windows_language();
    if (!code.empty()) {
        EXPECT_EQ(kes::normalize(code), code);
    }
#ifndef _WIN32
    EXPECT_EQ(code, "");
#endif
}

// Run by the Wine-only CTest entries of CMakeLists.txt, which start this binary with a
// Unix locale (Wine derives the Windows UI language from it) and the expected code.
TEST(I18nWindows, WindowsLanguageMatchesTheUserInterfaceLanguage) {
    const char* want = std::getenv("KES_EXPECT_WINDOWS_LANGUAGE");
    if (!want) GTEST_SKIP() << "KES_EXPECT_WINDOWS_LANGUAGE not set";
    EXPECT_EQ(kes::windows_language(), std::string(want) == "none" ? "" : want);
}

}  // namespace
