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

namespace {

// Taken during static initialisation, before any test can call set_language, so the
// check holds whatever order the tests run in.
const std::string INITIAL_LANGUAGE = kes::get_language();
// Looked up in the same static initialisation as INITIAL_LANGUAGE. Constants of one source file
// are initialised in the order they are written, so all three are read one after the other before
// main starts. The fixture below leaves English behind, so the same lookup made inside a test body
// could give "Next" instead.
const std::string INITIAL_NEXT = kes::_("İleri");
// The msgid carries a placeholder on purpose: a plain lookup has to hand back "{path}" untouched,
// because filling in values is the job of tr() and fill().
const std::string INITIAL_PATH = kes::_("Program klasörü: {path}");

// The languages that have a text of their own in each table row. Turkish is absent because its
// text is the msgid, the key of the row. Adding a language to the setup means adding its code here
// too, otherwise EveryEntryComplete reports the new column as unexpected.
const std::array<std::string, 5> TARGET_LANGS = {"en", "de", "fr", "es", "ar"};

// Every msgid the setup uses, with its English text.
const std::vector<std::pair<std::string, std::string>> KNOWN_MSGIDS = {
    {"{name} Kurulumu", "{name} Setup"},  // 1
    {"{name} Kaldırma", "Uninstall {name}"},  // 2
    {"İleri", "Next"},  // 3
    {"Geri", "Back"},  // 4
    {"İptal", "Cancel"},  // 5
    {"Kur", "Install"},  // 6
    {"Kaldır", "Uninstall"},  // 7
    {"Bitir", "Finish"},  // 8
    {"Kapat", "Close"},  // 9
    {"Gözat…", "Browse…"},  // 10
    {"{name} kurulumuna hoş geldiniz", "Welcome to the {name} setup"},  // 11
    {"Bu sihirbaz {name} {version} sürümünü bilgisayarınıza kurar. Kurulum yalnız sizin kullanıcı hesabınıza yapılır; yönetici izni gerekmez.", "This wizard installs {name} {version} on your computer. It is installed for your user account only; no administrator permission is needed."},  // 12
    {"Dil", "Language"},  // 13
    {"Seçtiğiniz dil programın arayüz dili olarak da ayarlanır (sonradan Ayarlar'dan değiştirilebilir).", "The language you choose also becomes the program's interface language (you can change it later in Settings)."},  // 14
    {"Sözleşmeler", "Terms and policies"},  // 15
    {"Lisans Sözleşmesi", "License Agreement"},  // 16
    {"Kabul Edilebilir Kullanım", "Acceptable Use"},  // 17
    {"Gizlilik Bildirimi", "Privacy Notice"},  // 18
    {"Lisans Sözleşmesi'ni ve Kabul Edilebilir Kullanım Politikası'nı okudum, kabul ediyorum.", "I have read and accept the License Agreement and the Acceptable Use Policy."},  // 19
    {"Firmalarla iletişime geçmeden önce gerekli izin veya hukuki dayanağın bulunmasından ve ilgili mevzuata (İYS/ETK, KVKK ve yurt dışında yerel kurallar) uymaktan yalnızca benim sorumlu olduğumu kabul ediyorum.", "I accept that I alone am responsible for having the required permission or legal basis before contacting businesses, and for complying with the applicable rules (İYS/ETK and KVKK in Türkiye, local rules elsewhere)."},  // 20
    {"Kişisel verilerinizin nasıl işlendiği Gizlilik Bildirimi'nde anlatılır (bilgilendirmedir, onay istenmez).", "How your personal data is processed is explained in the Privacy Notice (for your information; no consent is requested)."},  // 21
    {"Google, Bing ve Yandex haritalarını da kaynak olarak kullan", "Also use Google, Bing and Yandex maps as sources"},  // 22
    {"Bu servislerin verileri kendi kullanım koşullarına tabidir.", "Data from these services is subject to their own terms of use."},  // 23
    {"Devam etmek için iki beyanı da onaylamalısınız.", "Please confirm both statements to continue."},  // 24
    {"Sözleşme metinleri kurulum paketinde bulunamadı. Kurulum dosyasını yeniden indirin.", "The agreement texts were not found in the setup package. Download the setup file again."},  // 25
    {"Tarayıcıda aç", "Open in browser"},  // 26
    {"Metni tarayıcıda aç", "Open the text in your browser"},  // 27
    {"Bu metni doğru görüntülemek için tarayıcınızda açın.", "To display this text correctly, open it in your browser."},  // 28
    {"Metin açılamadı. Web sitesinde okuyabilirsiniz:\n{url}", "The text could not be opened. You can read it on the website:\n{url}"},  // 29
    {"Kurulum klasörü", "Installation folder"},  // 30
    {"Program aşağıdaki klasöre kurulacak. Verileriniz (firmalar, ayarlar) ayrı bir klasörde tutulur ve güncellemelerde korunur.", "The program will be installed in the folder below. Your data (companies, settings) is kept in a separate folder and is preserved across updates."},  // 31
    {"Masaüstü kısayolu oluştur", "Create a desktop shortcut"},  // 32
    {"Gereken alan: {need} · Boş alan: {free}", "Space required: {need} · Free space: {free}"},  // 33
    {"Kurulum klasörünü seçin", "Choose the installation folder"},  // 34
    {"Bir kurulum klasörü seçin.", "Choose an installation folder."},  // 35
    {"Klasör yolu tam (mutlak) bir yol olmalıdır.", "The folder must be a full (absolute) path."},  // 36
    {"Bu klasör kullanılamaz: bir sürücünün kökü ya da sistem klasörü.", "This folder cannot be used: it is a drive root or a system folder."},  // 37
    {"Bu klasör boş değil ve bir {name} kurulumu değil. Başka bir klasör seçin.", "This folder is not empty and is not a {name} installation. Choose another folder."},  // 38
    {"Program, kullanıcı verilerinin tutulduğu klasöre kurulamaz. Başka bir klasör seçin.", "The program cannot be installed into the folder that holds your user data. Choose another folder."},  // 39
    {"Bu klasöre yazılamıyor. Yönetici izni gerektirmeyen bir klasör seçin.", "This folder is not writable. Choose a folder that does not need administrator permission."},  // 40
    {"Yeterli boş alan yok (gereken {need}, boş {free}).", "Not enough free space (required {need}, free {free})."},  // 41
    {"{name} şu anda çalışıyor. Devam etmek için programı kapatın, sonra “Yeniden dene”ye basın.", "{name} is currently running. Close the program, then press “Retry” to continue."},  // 42
    {"{name} çalışıyor; kurulum yapılamadı. Programı kapatıp yeniden deneyin.", "{name} is running; setup could not continue. Close the program and try again."},  // 43
    {"Kuruluyor…", "Installing…"},  // 44
    {"Kaldırılıyor…", "Uninstalling…"},  // 45
    {"Kurulum paketi doğrulanıyor…", "Verifying the setup package…"},  // 46
    {"Dosyalar çıkarılıyor… ({done}/{total})", "Extracting files… ({done}/{total})"},  // 47
    {"Dosyalar yerine yerleştiriliyor…", "Moving files into place…"},  // 48
    {"Kısayollar oluşturuluyor…", "Creating shortcuts…"},  // 49
    {"Kaldırma kaydı yazılıyor…", "Registering the uninstaller…"},  // 50
    {"Kısayollar kaldırılıyor…", "Removing shortcuts…"},  // 51
    {"Zamanlanmış taramalar kaldırılıyor…", "Removing scheduled searches…"},  // 52
    {"Program dosyaları siliniyor…", "Deleting program files…"},  // 53
    {"Kullanıcı verileri siliniyor…", "Deleting user data…"},  // 54
    {"Tamamlandı.", "Done."},  // 55
    {"Kurulum tamamlandı", "Setup complete"},  // 56
    {"{name} {version} kuruldu. Programı Başlat menüsünden açabilirsiniz.", "{name} {version} has been installed. You can open it from the Start menu."},  // 57
    {"Şimdi başlat", "Launch now"},  // 58
    {"Kurulum başarısız", "Setup failed"},  // 59
    {"Kurulumdan çıkılsın mı?", "Exit setup?"},  // 60
    {"Kurulum paketi bozuk ya da eksik. Kurulum dosyasını yeniden indirin.", "The setup package is damaged or incomplete. Download the setup file again."},  // 61
    {"Eski sürümün dosyaları değiştirilemedi. {name} ya da klasördeki bir dosya açık olabilir; kapatıp yeniden deneyin. ({detail})", "The previous version's files could not be replaced. {name} or a file in the folder may be open; close it and try again. ({detail})"},  // 62
    {"Beklenmeyen hata: {detail}", "Unexpected error: {detail}"},  // 63
    {"Ayrıntılar günlük dosyasında: {path}", "Details are in the log file: {path}"},  // 64
    {"{name} bu bilgisayardan kaldırılacak.", "{name} will be removed from this computer."},  // 65
    {"Program klasörü: {path}", "Program folder: {path}"},  // 66
    {"Kullanıcı verilerimi de sil (firmalar, teklifler, ayarlar, yedekler)", "Also delete my user data (companies, quotes, settings, backups)"},  // 67
    {"İşaretlemezseniz verileriniz korunur: {path}", "If left unchecked, your data is kept: {path}"},  // 68
    {"Bütün firmalarınız, teklifleriniz ve ayarlarınız KALICI olarak silinecek. Emin misiniz?", "All your companies, quotes and settings will be PERMANENTLY deleted. Are you sure?"},  // 69
    {"{name} kaldırıldı", "{name} has been removed"},  // 70
    {"Kullanıcı verileriniz korundu: {path}", "Your user data was kept: {path}"},  // 71
    {"Kullanıcı verileriniz silindi.", "Your user data was deleted."},  // 72
    {"Bazı dosyalar silinemedi (kullanımda olabilir): {path}", "Some files could not be deleted (they may be in use): {path}"},  // 73
    {"Kaldırma başarısız", "Uninstall failed"},  // 74
    {"Kurulu bir {name} bulunamadı: {path}", "No {name} installation was found: {path}"},  // 75
    {"{name} çalışıyor; kaldırılamadı. Programı kapatıp yeniden deneyin.", "{name} is running; it could not be removed. Close the program and try again."},  // 76
    {"Geçici kurulum klasörü bu kuruluma ait görünmüyor: {path}. Klasörü başka bir yere taşıyın ya da silin, sonra yeniden deneyin.", "The temporary setup folder does not appear to belong to this setup: {path}. Move the folder elsewhere or delete it, then try again."},  // 77
    {"Kurulum klasörü hazırlanamadı: {detail}", "The installation folder could not be prepared: {detail}"},  // 78
    {"Önceki kurulum kaldırılıyor…", "Removing the previous installation…"},  // 79
    {"Bilinmeyen bağımsız değişken: {args}", "Unknown argument: {args}"},  // 80
    {"{name} şu anda başka bir klasörde kurulu:\n{path}\n\nKurulumdan sonra o klasördeki eski program dosyaları kaldırılsın mı? (Verileriniz etkilenmez.)", "{name} is currently installed in a different folder:\n{path}\n\nRemove the old program files in that folder after the installation? (Your data is not affected.)"},  // 81
    {"Program klasöründe size ait dosyalar bulundu; bunlara dokunulmadı: {path}", "Files of your own were found in the program folder; they were left untouched: {path}"},  // 82
    {"Klasör adları nokta ya da boşlukla bitemez. Başka bir klasör seçin.", "Folder names cannot end with a dot or a blank. Choose another folder."},  // 83
    {"Windows bu klasör adına izin vermiyor: adda < > : \" | ? * ya da bir denetim karakteri var veya ad CON, NUL gibi bir aygıt adı. Başka bir klasör seçin.", "Windows does not allow this folder name: it contains < > : \" | ? * or a control character, or it is a device name such as CON or NUL. Choose another folder."},
    // the wizard's additions
    {"{name} güncellemesine hoş geldiniz", "Welcome to the {name} update"},
    {"Bu sihirbaz bilgisayarınızdaki {name} {installed} sürümünü {version} sürümüne günceller. Verileriniz ve ayarlarınız korunur; yönetici izni gerekmez.", "This wizard updates {name} {installed} on your computer to version {version}. Your data and settings are kept; no administrator permission is needed."},
    {"{name} {version} bu bilgisayarda zaten kurulu. Bu sihirbaz program dosyalarını yeniden kurar; verileriniz ve ayarlarınız korunur.", "{name} {version} is already installed on this computer. This wizard installs its program files again; your data and settings are kept."},
    {"Evet", "Yes"},
    {"Hayır", "No"},
    {"Yeniden dene", "Retry"},
    {"Tamam", "OK"},
    {"Kullanım: {program} [seçenekler]", "Usage: {program} [options]"},
    {"Pencere açmadan çalışır; sonuç çıkış kodunda ve günlük dosyasındadır.", "No window; the outcome is the exit code and the log."},
    {"Kurulum klasörü; kaldırırken kaldırılacak kurulum.", "Installation folder; when uninstalling, the installation to remove."},
    {"Dil: tr, en, de, fr, es, ar.", "Language: tr, en, de, fr, es, ar."},
    {"Sessiz kurulum: sözleşmelerin kabulünü kaydeder.", "Quiet install: record acceptance of the agreements."},
    {"Sessiz kurulum: isteğe bağlı harita servislerini açar.", "Quiet install: switch on the optional map services."},
    {"Masaüstü kısayolu oluşturulmaz.", "No desktop shortcut."},
    {"“Şimdi başlat” işaretsiz başlar.", "“Launch now” starts cleared."},
    {"Kısayollar ne oluşturulur ne silinir.", "Neither create nor remove shortcuts."},
    {"Kayıt defterine yazılmaz, oradan silinmez.", "Neither write nor delete registry values."},
    {"Kaldırma: zamanlanmış görevlere dokunulmaz.", "Uninstall: leave the scheduled tasks."},
    {"Başka bir klasördeki önceki kurulum kalır.", "Keep an installation registered in another folder."},
    {"Programı kaldırır.", "Uninstall the program."},
    {"Sessiz kaldırma: kullanıcı verilerini de siler.", "Quiet uninstall: delete the user data as well."},
    {"Bu açıklamayı gösterir.", "Show this help."},
    {"İlerlemeyi küçük bir pencerede gösterir, hiçbir şey sormaz; sonuç sessiz kurulumdaki gibidir.", "Show progress in a small window and ask nothing; otherwise as quiet."},
    {"Günlük satırları bu dosyaya da eklenir.", "Append the log lines to this file as well."},
};

// The window's fixed captions in every language: tr, en, de, fr, es, ar.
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

// Collects the brace groups of a text, braces included, so that a msgid and its translation can be
// compared. A multiset ignores the order but keeps repeats: "{name} {version}" equals "{version}
// {name}", which a translation may need for its grammar, while a text that uses {path} twice
// differs from one that uses it once.
std::multiset<std::string> placeholders(const std::string& text) {
    // Matches an opening brace, then characters that are not braces, then a closing brace. In
    // "{{path}}" it therefore finds the inner "{path}", and "{}" counts as a placeholder with an
    // empty name. Being static, the expression is compiled once, although the function runs for
    // each text of the table.
    static const std::regex re(R"(\{[^{}]*\})");
    std::multiset<std::string> out;
    // The default-constructed iterator marks the end of the matches. The iterator refers to both
    // the text and the expression without copying them, so both have to outlive the loop; the
    // static expression and the caller's string do.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

// Counts line feeds only; a carriage return would go unnoticed. The question about an earlier
// installation in another folder gives 3: one before {path} and two after it. The signed result of
// std::count cannot be negative here, so the conversion to size_t is harmless.
std::size_t line_breaks(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// True when the UTF-8 text holds at least one letter of the Arabic block (U+0600-U+06FF).
bool has_arabic_letter(const std::string& text) {
    // The bound is written as i + 1 < size() because size() - 1 would wrap round to a huge number
    // for an empty text. The last byte needs no look, since a lead byte of a two-byte character
    // must have another byte after it.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // Plain char may be signed, in which case the byte D8 would be negative and would equal
        // none of the constants below. The cast gives the range 0 to 255 on every platform.
        const auto c = static_cast<unsigned char>(text[i]);
        // In UTF-8 the block runs from D8 80 (U+0600) to DB BF (U+06FF), so these four lead bytes
        // cover it exactly. Continuation bytes lie between 80 and BF and cannot be mistaken for
        // them, which makes a byte-by-byte scan enough. Punctuation of the block counts as well:
        // the Arabic comma U+060C is D8 8C.
        if (c == 0xD8 || c == 0xD9 || c == 0xDA || c == 0xDB) return true;
    }
    // Reached for an empty text, for pure ASCII and for accented Latin letters, whose lead bytes
    // are below D8: "ü" is C3 BC.
    return false;
}

// Fixture for the tests that switch the language. The language is one setting shared by the whole
// process, so a switch made in one test would otherwise be seen by the next. Tests that do not
// switch it use plain TEST under other suite names, because GoogleTest does not allow TEST and
// TEST_F to share a suite name.
class I18n : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway still leaves English behind.
    // That is a fixed state for the next test and not the starting state, which is Turkish.
    void TearDown() override { kes::set_language("en"); }
};

// The language before the first set_language call differs from the fallback language: the start is
// "tr", while an unsupported choice leads to "en". This test uses the constants captured at the
// top, since the language may have been switched by the time it runs.
TEST(I18nStart, TurkishBeforeAnySetLanguage) {
    EXPECT_EQ(INITIAL_LANGUAGE, "tr");
    EXPECT_EQ(INITIAL_NEXT, "İleri");
    // In Turkish the lookup gives back the msgid itself, with its placeholder still in place.
    EXPECT_EQ(INITIAL_PATH, "Program klasörü: {path}");
}

// Pins the order as well as the contents of LANGUAGES. The translation table assigns its texts to
// languages by position, so moving an entry would put, for example, the German texts under the
// French code.
TEST(I18nData, LanguagesInWizardOrder) {
    // Each language is named in that language, so a reader can find it whatever language is
    // currently shown.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"tr", "Türkçe"}, {"en", "English"}, {"de", "Deutsch"},
        {"fr", "Français"}, {"es", "Español"}, {"ar", "العربية"}};
    // An ASSERT, because the loop indexes LANGUAGES up to the expected size; carrying on with a
    // shorter list would read past its end.
    ASSERT_EQ(kes::LANGUAGES.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kes::LANGUAGES[i].code, expected[i].first);
        EXPECT_EQ(kes::LANGUAGES[i].display_name, expected[i].second);
        // LANGUAGE_CODES has to run parallel to LANGUAGES, as FixedCaptionsInAllLanguages uses an
        // index into it as the column number of its captions.
        EXPECT_EQ(kes::LANGUAGE_CODES[i], expected[i].first);
    }
    // The fallback is the second entry, not the first, so code must not take LANGUAGES[0] for the
    // default.
    EXPECT_EQ(kes::DEFAULT_LANG, "en");
}

// Fixes how a locale name is reduced to a supported code: blanks around it go, case is ignored,
// the part before the first "-" or "_" is kept, and that part must be one of the codes. Otherwise
// the result is empty. " AR_eg " becomes "ar".
TEST(I18nNormalize, Table) {
    // The less obvious rows are the rejections. "english" starts with a supported code but is not
    // one, "-de" has nothing before its separator, "d e" has a blank inside, where it is not
    // trimmed, and "pt-BR" is well formed but its language is not offered. By contrast "en-"
    // passes, since an empty region does no harm.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"de-DE", "de"}, {"DE", "de"},   {"de_de", "de"},  {"pt-BR", ""},    {"", ""},
        {"pt", ""},      {" AR_eg ", "ar"}, {"\ttr\n", "tr"}, {"en-", "en"},  {"-de", ""},
        {"english", ""}, {"fr-CA-x", "fr"}, {"Es_419", "es"}, {"   ", ""},    {"d e", ""},
    };
    // The input is quoted in the message because several cases contain blanks, a tab or a line
    // feed that would be hard to see otherwise.
    for (const auto& [in, out] : cases) EXPECT_EQ(kes::normalize(in), out) << "input: \"" << in << "\"";
    // A default-constructed view has a null data pointer, unlike the view of "" in the table.
    // normalize must go by the length and not read through the pointer.
    EXPECT_EQ(kes::normalize(std::string_view{}), "");
}

// An empty, null or unsupported choice selects English and does not keep the language that was set
// before. The return value is the language now in force, so a caller can learn from it that the
// fallback was taken.
TEST_F(I18n, SetLanguageFallsBackToEnglish) {
    // German is set before each case so that the change to English can be seen. Without it the
    // second and third case would start from English and would pass even if set_language did
    // nothing.
    kes::set_language("de");
    EXPECT_EQ(kes::set_language(""), "en");
    EXPECT_EQ(kes::get_language(), "en");
    kes::set_language("de");
    // The null view takes the same path as the empty text and must not be dereferenced.
    EXPECT_EQ(kes::set_language(std::string_view{}), "en");
    EXPECT_EQ(kes::get_language(), "en");
    kes::set_language("de");
    // A plausible code that is not offered, to tell apart "nothing given" and "not supported";
    // both end in English.
    EXPECT_EQ(kes::set_language("pt"), "en");
    EXPECT_EQ(kes::get_language(), "en");
    // Checks that the fallback reaches the lookup as well, and not just the value that
    // get_language reports.
    EXPECT_EQ(kes::_("İleri"), "Next");
}

// The argument passes through the same reduction as normalize, so a full locale name can be given
// as it is. What is stored and returned is the bare code.
TEST_F(I18n, SetLanguageNormalizes) {
    EXPECT_EQ(kes::set_language("de-DE"), "de");
    EXPECT_EQ(kes::get_language(), "de");
    EXPECT_EQ(kes::set_language("TR"), "tr");
    // Turkish has no text in the table rows, so the expected result is the msgid.
    EXPECT_EQ(kes::_("İleri"), "İleri");
}

// Covers both forms of is_rtl. Without an argument it answers for the current language; with one
// it answers for that language, provided it is supported.
TEST_F(I18n, ArabicIsRightToLeft) {
    EXPECT_EQ(kes::set_language(" AR_eg "), "ar");
    EXPECT_EQ(kes::get_language(), "ar");
    EXPECT_TRUE(kes::is_rtl());
    EXPECT_FALSE(kes::is_rtl("en"));
    EXPECT_TRUE(kes::is_rtl("pt"));  // unsupported: falls back to the current language
    // An empty code is treated like an unsupported one, so it also answers for the current
    // language, which is Arabic at this point.
    EXPECT_TRUE(kes::is_rtl(""));
    EXPECT_EQ(kes::_("İleri"), "التالي");

    // The same questions under a left-to-right language. "pt" gave true above and gives false
    // here, which shows that the fallback follows the current language and is not a fixed answer.
    kes::set_language("en");
    EXPECT_FALSE(kes::is_rtl());
    EXPECT_FALSE(kes::is_rtl("pt"));
    // A supported code wins over the current language, and it is normalised first: "ar-SA" is read
    // as "ar" while the setup is in English.
    EXPECT_TRUE(kes::is_rtl("ar-SA"));
    // Going through the whole code list means that a language added later is tested too. If it is
    // written from right to left, the comparison with "ar" has to be extended.
    for (auto code : kes::LANGUAGE_CODES) EXPECT_EQ(kes::is_rtl(code), code == "ar") << code;
}

// A msgid without a row must come back as it was given, so a text that lacks a translation shows
// up in Turkish and not as an empty label.
TEST_F(I18n, UnknownMsgidUnchangedInEveryLanguage) {
    // Apart from the first two, these are near misses of real msgids: a different first letter, a
    // trailing blank, a trailing line feed. They show that the lookup compares exact bytes and
    // neither trims nor folds case. Folding would be risky here anyway, as the Turkish dotted "İ"
    // does not pair with "i" under the usual rules.
    const std::vector<std::string> unknown = {"Bu metin tabloda yok.", "", "ileri", "İleri ", "{name} Kurulumu\n"};
    for (auto code : kes::LANGUAGE_CODES) {
        kes::set_language(code);
        for (const auto& msgid : unknown) EXPECT_EQ(kes::_(msgid), msgid) << code;
    }
}

// Shows the division of work: _() returns the translated text with its placeholders, and tr() does
// the same lookup and then puts in the values. A caller that passes the result of _() straight to
// the window would show the braces.
TEST_F(I18n, PlaceholdersSurviveTranslation) {
    kes::set_language("de");
    EXPECT_EQ(kes::_("Program klasörü: {path}"), "Programmordner: {path}");
    // The backslashes of the path have to arrive unchanged; a value is plain text and not a
    // pattern with escapes.
    EXPECT_EQ(kes::tr("Program klasörü: {path}", {{"path", "C:\\Apps\\Kestrune"}}),
              "Programmordner: C:\\Apps\\Kestrune");
    // No values are given, yet {name} is filled in, so callers do not have to pass the product
    // name.
    EXPECT_EQ(kes::tr("{name} Kurulumu"), "Kestrune-Setup");
    kes::set_language("en");
    // The values are looked up by name and given as text; numbers have to be converted by the
    // caller.
    EXPECT_EQ(kes::tr("Dosyalar çıkarılıyor… ({done}/{total})", {{"done", "3"}, {"total", "10"}}),
              "Extracting files… (3/10)");
    kes::set_language("tr");
    // Values are filled in for Turkish too, where the text being filled is the msgid itself.
    EXPECT_EQ(kes::tr("{name} kaldırıldı"), "Kestrune kaldırıldı");
}

TEST(I18nTable, HoldsExactlyTheKnownMsgidsWithTheirEnglishTexts) {
    const auto& table = kes::translation_table();
    // A set, so a msgid listed twice in KNOWN_MSGIDS would be stored once, and the size check
    // after the loop would then come out too small.
    std::set<std::string> expected;
    for (const auto& [msgid, en] : KNOWN_MSGIDS) {
        expected.insert(msgid);
        auto it = table.find(msgid);
        // ASSERT and not EXPECT, because the iterator is dereferenced right below. The test ends
        // at the first msgid without a row, so further ones appear one by one as each is dealt
        // with.
        ASSERT_NE(it, table.end()) << "missing msgid: " << msgid;
        auto text = it->second.find("en");
        // Guards the dereference below in the same way, for a row that has no English text.
        ASSERT_NE(text, it->second.end()) << msgid;
        EXPECT_EQ(text->second, en) << "English text of " << msgid;
    }
    // 83 numbered msgids, 1 for the folder names Windows does not allow and 24 additions of the
    // wizard make 108. The three terms follow the groups of KNOWN_MSGIDS, so a msgid added there
    // means raising the matching term. The suffix keeps the comparison with size() unsigned.
    EXPECT_EQ(expected.size(), 83u + 1u + 24u);
    for (const auto& [msgid, texts] : table) EXPECT_TRUE(expected.count(msgid)) << "extra msgid: " << msgid;
}

TEST(I18nTable, EveryEntryComplete) {
    for (const auto& [msgid, texts] : kes::translation_table()) {
        std::set<std::string> langs;
        for (const auto& [lang, text] : texts) langs.insert(lang);
        // Compares the complete sets of codes, so a language too many fails just like a missing
        // one. The order of TARGET_LANGS plays no part, as both sides are sorted.
        EXPECT_EQ(langs, std::set<std::string>(TARGET_LANGS.begin(), TARGET_LANGS.end())) << msgid;
        // The msgid is the reference for all five languages, so its placeholders are collected
        // once per row.
        const auto want_ph = placeholders(msgid);
        for (const auto& lang : TARGET_LANGS) {
            auto it = texts.find(lang);
            // Needed although the sets were compared above: that check is an EXPECT and lets the
            // test go on, while the next line would dereference the end iterator for a missing
            // language.
            ASSERT_NE(it, texts.end()) << msgid << " / " << lang;
            const std::string& text = it->second;
            // A row written with too few texts still compiles, and the missing ones become empty.
            // They are stored under their codes like any other text, so the comparison of the code
            // sets does not notice; this line does.
            EXPECT_FALSE(text.empty()) << msgid << " / " << lang;
            // A placeholder that was translated or mistyped along with the text would not match
            // the name the caller supplies, and the window would show it with its braces. Repeats
            // count, order does not.
            EXPECT_EQ(placeholders(text), want_ph) << msgid << " / " << lang << ": " << text;
            // The text about the unusable temporary folder has one line feed, after {path}, and
            // each translation must have one as well. A difference would change the layout of the
            // message.
            EXPECT_EQ(line_breaks(text), line_breaks(msgid)) << msgid << " / " << lang << ": " << text;
            EXPECT_NE(text, msgid) << msgid << " / " << lang;
        }
        // Texts are assigned to languages by position, so two swapped lines are easy to miss. A
        // Latin text in the Arabic place is caught here. Calling at() is safe because the loop
        // above has already stopped the test if "ar" is missing.
        EXPECT_TRUE(has_arabic_letter(texts.at("ar"))) << msgid;
    }
}

// A line may break at an ordinary space, which would leave a lone ":" or "»" at the start of the
// next line. The no-break space prevents that.
TEST(I18nTable, FrenchUsesNoBreakSpacesBeforeHighPunctuation) {
    for (const auto& [msgid, texts] : kes::translation_table()) {
        // at() throws if the row has no French text; GoogleTest reports the exception as a failure
        // of this test.
        const std::string& fr = texts.at("fr");
        for (const char* bad : {" :", " ;", " ?", " !", "« ", " »"})
            EXPECT_EQ(fr.find(bad), std::string::npos) << msgid << ": " << fr;
    }
}

// Ties the lookup to the table: for each language and row _() must return the stored text exactly,
// placeholders unfilled. The other table tests look at the data alone, so this one would notice a
// lookup that picks the wrong column.
TEST_F(I18n, LookupReturnsTheTableText) {
    for (const auto& lang : TARGET_LANGS) {
        kes::set_language(lang);
        for (const auto& [msgid, texts] : kes::translation_table()) EXPECT_EQ(kes::_(msgid), texts.at(lang));
    }
    // Turkish needs its own pass, since the rows hold no "tr" text and at("tr") would throw.
    kes::set_language("tr");
    for (const auto& [msgid, texts] : kes::translation_table()) EXPECT_EQ(kes::_(msgid), msgid);
}

// Repeats the texts literally, independent of the table. A change to a caption in the table
// therefore has to be made here as well.
TEST_F(I18n, FixedCaptionsInAllLanguages) {
    // Pins the number of rows, so that a row lost in an edit does not quietly shorten the test.
    ASSERT_EQ(FIXED_CAPTIONS.size(), 10u);
    // One index serves both as the position of the language and as the column of the caption, so
    // the columns have to stay in the order of LANGUAGE_CODES: with i = 2 the language is "de" and
    // the column holds the German text. A seventh language would need a seventh column.
    for (std::size_t i = 0; i < kes::LANGUAGE_CODES.size(); ++i) {
        kes::set_language(kes::LANGUAGE_CODES[i]);
        // row[0] is the Turkish caption and at the same time the msgid. In the first round the
        // lookup must therefore return what it was given.
        for (const auto& row : FIXED_CAPTIONS)
            EXPECT_EQ(kes::_(row[0]), row[i]) << row[0] << " / " << kes::LANGUAGE_CODES[i];
    }
}

TEST(I18nFill, NameIsAlwaysTheAppName) {
    // The expected texts in this file spell the name out, so this line fails first and explains
    // the other failures if the name in brand.h changes.
    EXPECT_EQ(brand::APP_NAME, "Kestrune");
    // Each occurrence is replaced, not just the first, and no value has to be passed.
    EXPECT_EQ(kes::fill("{name} {name}"), "Kestrune Kestrune");
    // The built-in name and the caller's values are used in the same call.
    EXPECT_EQ(kes::fill("{name} {version}", {{"version", "8.2.0"}}), "Kestrune 8.2.0");
}

// fill leaves whatever it cannot resolve as it stands and reports no error. A value the caller
// forgot is thus visible in the text as "{free}", and braces that are not placeholders survive.
TEST(I18nFill, UnknownPlaceholdersStayAsWritten) {
    // A value for one placeholder does not affect the other: {path} is replaced although {free}
    // stays.
    EXPECT_EQ(kes::fill("{path} / {free}", {{"path", "C:\\X"}}), "C:\\X / {free}");
    EXPECT_EQ(kes::fill("{unknown}"), "{unknown}");
    // Empty braces name nothing and are kept, both of them.
    EXPECT_EQ(kes::fill("{}"), "{}");
    // An opening brace without a closing one must neither swallow the rest of the text nor make
    // the search run past its end.
    EXPECT_EQ(kes::fill("open { brace"), "open { brace");
    // The same at the very last character, where there is nothing left to read after the brace.
    EXPECT_EQ(kes::fill("trailing {"), "trailing {");
    EXPECT_EQ(kes::fill("close } brace"), "close } brace");
    // Doubling a brace is not an escape as it is in some formatting libraries. The inner "{path}"
    // is replaced by "P" and the outer pair is kept, which gives "{P}".
    EXPECT_EQ(kes::fill("{{path}}", {{"path", "P"}}), "{P}");
    EXPECT_EQ(kes::fill(""), "");
}

// A value is inserted as it is and not searched for placeholders again. Values include folder
// paths, and a folder name may contain braces.
TEST(I18nFill, ValuesAreNotReExpanded) {
    // Replacing one name after the other throughout the text would go wrong here: {path} first
    // gives "{detail} {detail}", and {detail} next gives "X X". The expected "{detail} X" requires
    // that the inserted text is passed over.
    EXPECT_EQ(kes::fill("{path} {detail}", {{"path", "{detail}"}, {"detail", "X"}}), "{detail} X");
    // The reverse situation: the value mentions {name}, which is built in, and {path}, which is
    // also supplied. Together with the line above this rules out repeated replacement in either
    // order.
    EXPECT_EQ(kes::fill("{detail}", {{"detail", "{name} {path}"}, {"path", "P"}}), "{name} {path}");
    // A value may contain complete and unpaired braces next to backslashes; all of them arrive
    // unchanged.
    EXPECT_EQ(kes::fill("{path}", {{"path", "C:\\{a}\\b}"}}), "C:\\{a}\\b}");
}

// On Windows the answer depends on the machine that runs the test, so the test checks a property
// and not one particular code.
TEST(I18nWindows, WindowsLanguageIsSupportedOrEmpty) {
    const std::string code = kes::windows_language();
    // An empty answer is allowed and means that the system's language is not one the setup offers.
    if (!code.empty()) {
        // normalize returns a supported bare code unchanged and gives the empty text for an
        // unsupported one. Equality therefore shows that the answer is supported, in lower case
        // and without a region, and can be passed to set_language as it is.
        EXPECT_EQ(kes::normalize(code), code);
    }
#ifndef _WIN32
    // The other builds have the constant answer of i18n_host.cpp, so here the exact value can be
    // checked.
    EXPECT_EQ(code, "");
#endif
}

// Run by the Wine-only CTest entries of CMakeLists.txt, which start this binary with a
// Unix locale (Wine derives the Windows UI language from it) and the expected code.
TEST(I18nWindows, WindowsLanguageMatchesTheUserInterfaceLanguage) {
    const char* want = std::getenv("KES_EXPECT_WINDOWS_LANGUAGE");
    // An ordinary run has no expectation to compare with. It is reported as skipped and not as
    // passed, so the log shows that the language was not checked.
    if (!want) GTEST_SKIP() << "KES_EXPECT_WINDOWS_LANGUAGE not set";
    // The word "none" stands for the empty answer, which keeps it apart from a variable that is
    // not set. Both branches are C strings, but the other side is a std::string, so the contents
    // are compared and not the pointers.
    EXPECT_EQ(kes::windows_language(), std::string(want) == "none" ? "" : want);
}

}  // namespace
