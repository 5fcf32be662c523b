#include "installer/engine/core/validate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "installer/i18n/i18n.h"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/engine/core/marker.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#endif

namespace kes {
namespace {

TEST(HumanSize, Table) {
    struct Case {
        std::int64_t size;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {-5, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},                 // 1.5 -> 2 (tie to even)
        {2560, "2 KB"},                 // 2.5 -> 2
        {3584, "4 KB"},                 // 3.5 -> 4
        {1048575, "1024 KB"},           // the unit is chosen before rounding
        {1048576, "1.0 MB"},
        {1310720, "1.2 MB"},            // 1.25 -> 1.2
        {1835008, "1.8 MB"},            // 1.75 -> 1.8
        {16777216, "16.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {5LL << 40, "5120.0 GB"},       // GB is the last unit
        {std::numeric_limits<std::int64_t>::max(), "8589934592.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(human_size(c.size), c.text) << c.size;
}

TEST(DisplaySize, DecimalSeparatorAndUnitsOfTheLanguage) {
    struct Case {
        const char* lang;
        std::int64_t size;
        const char* text;
    };
    const Case cases[] = {
        {"en", 20657684, "19.7\u00A0MB"},
        {"de", 20657684, "19,7\u00A0MB"},
        {"tr", 20657684, "19,7\u00A0MB"},
        {"es", 1073741824, "1,0\u00A0GB"},
        {"fr", 20657684, "19,7\u00A0Mo"},
        {"fr", 1536, "2\u00A0Ko"},
        {"fr", 0, "0\u00A0o"},
        {"ar", 20657684, "19.7\u00A0ميغابايت"},
        {"ar", 5LL << 40, "5120.0\u00A0غيغابايت"},
        {"de", 1048575, "1024\u00A0KB"},  // unit and rounding as human_size
    };
    for (const auto& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(display_size(c.size), c.text) << c.lang << " " << c.size;
    }
    set_language("tr");
}

TEST(HasUnusableName, Table) {
    struct Case {
        const char* path;
        bool unusable;
    };
    const Case cases[] = {
        {"C:\\Apps\\Kestrune", false},
        {"C:\\Kes<trune>", true},
        {"C:\\Kes>trune", true},
        {"C:\\Kes|trune", true},
        {"C:\\Kes?trune", true},
        {"C:\\Kes*trune", true},
        {"C:\\Kes\"trune", true},
        {"C:\\Apps\\Kes:trune", true},          // a ':' inside a name (a stream, not a folder)
        {"C:\\Apps\\Kes\ttrune", true},          // control characters
        {"C:\\Apps\\Kes\x7Ftrune", true},
        {"C:\\Apps\\Kes\xC2\x85trune", true},   // U+0085
        {"C:\\CON\\Kestrune", true},
        {"C:\\Apps\\con", true},
        {"C:\\Apps\\nul.txt\\Kestrune", true},  // with an extension
        {"C:\\Apps\\Aux", true},
        {"C:\\Apps\\PRN.x.y", true},
        {"C:\\Apps\\com1", true},
        {"C:\\Apps\\LPT9\\K", true},
        {"C:\\Apps\\COM\xC2\xB2", true},        // COM²
        {"C:\\Apps\\CONIN$", true},
        {"c:/apps/lpt1/kestrune", true},
        {"\\\\?\\C:\\CON\\Kestrune", true},
        {"\\\\srv\\share\\NUL", true},
        {"\\\\.\\C:\\Kestrune", true},         // the device namespace, not a folder
        {"C:\\Apps\\CONSOLE\\COM10\\LPT\\Console.d", false},
        {"C:\\Apps\\COM\xE2\x81\xB4", false},  // COM⁴ is no device
        {"C:\\Apps\\Kestrune (2)\\ä ü #&'()+,;=@[]^_`{}~", false},
        {"\\\\?\\C:\\Apps\\Kestrune", false},
        {"\\\\?\\UNC\\srv\\share\\Kestrune", false},
        {"\\\\srv\\share\\Kestrune", false},
        {"C:\\Apps\\..\\Kestrune\\.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_unusable_name(c.path), c.unusable) << c.path;
}

TEST(CleanDirText, Table) {
    struct Case {
        const char* raw;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"   \t", ""},
        {"\"\"", ""},
        {"\" \"", " "},                              // blanks inside the quotes stay
        {"  \"C:\\My Apps\\K\"  ", "C:\\My Apps\\K"},
        {"\"\"C:\\A\"\"", "C:\\A"},
        {"\" C:\\A \"", " C:\\A "},
        {"\xC2\xA0" "C:\\A\xE3\x80\x80", "C:\\A"},      // no-break and ideographic space
        {"C:\\A\"B", "C:\\A\"B"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_dir_text(c.raw), c.text) << c.raw;
}

TEST(ComparableInside, Table) {
    struct Case {
        const char* child;
        const char* parent;
        bool inside;
    };
    const Case cases[] = {
        {"c:\\apps\\kestrune", "c:\\apps\\kestrune", true},
        {"c:\\apps\\kestrune\\_internal", "c:\\apps\\kestrune", true},
        {"c:\\apps\\kestrune2", "c:\\apps\\kestrune", false},
        {"c:\\apps\\kestrune.~kesetup-new\\a.exe", "c:\\apps\\kestrune", false},
        {"c:\\apps", "c:\\apps\\kestrune", false},
        {"c:\\apps\\kestrune\\x", "c:\\apps\\kestrune\\", true},
        {"c:\\apps\\kestrune\\x", "c:\\apps\\kestrune/", true},
        {"c:\\anything\\below", "c:\\", true},
        {"d:\\x", "c:\\", false},
        {"\\\\srv\\share\\k\\a", "\\\\srv\\share\\k", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comparable_inside(c.child, c.parent), c.inside) << c.child << " in " << c.parent;
}

// The folder, a backslash and the longest path below it must fit in 259
// UTF-16 units, the longest plain path programs open.
TEST(FolderLengthProblem, Table) {
    const std::string base = "C:\\" + std::string(200, 'a');  // 203 units
    struct Case {
        std::string folder;
        std::size_t longest;
        bool refused;
    };
    const Case cases[] = {
        {base, 55, false},                                // 203 + 1 + 55 = 259
        {base, 56, true},                                 // 260
        {base + "\\", 55, false},                        // a trailing separator adds nothing
        {base + "\u00FC", 54, false},                     // ü: two bytes, one unit
        {base + "\U0001F600", 54, true},                  // outside the BMP: two units
        {base + std::string(500, 'b'), 0, false},         // nothing known of the package
        {"C:\\", 256, false},                            // the drive root: its separator is the one counted
    };
    for (const auto& c : cases)
        EXPECT_EQ(!folder_length_problem(c.folder, c.longest).empty(), c.refused) << c.folder.size() << " " << c.longest;
    EXPECT_EQ(folder_length_problem(base, 56),
              "Bu klasörün yolu çok uzun (203 karakter). Programın dosyaları içinde 259 karakteri aşan yollara düşer "
              "ve Windows programları bunları açamaz. En çok 202 karakterlik bir klasör seçin.");
}

#ifdef _WIN32

// A user profile of its own: LOCALAPPDATA, USERPROFILE, APPDATA and TEMP in a
// temporary folder, messages in Turkish.
class ValidateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        set_language("tr");
        profile = t.make_dir("Profile");
        local = t.make_dir("Profile\\AppData\\Local");
        temp = t.make_dir("Profile\\AppData\\Local\\Temp");
        env.set("USERPROFILE", profile);
        env.set("LOCALAPPDATA", local);
        env.set("APPDATA", t.make_dir("Profile\\AppData\\Roaming"));
        env.set("TEMP", temp);
        env.set("TMP", temp);
        apps = t.make_dir("Apps");
    }
    void TearDown() override { set_language("tr"); }

    testing::TempDir t;
    testing::ScopedEnv env;
    std::string profile, local, temp, apps;
};

const char* const CHOOSE = "Bir kurulum klasörü seçin.";
const char* const NOT_ABSOLUTE = "Klasör yolu tam (mutlak) bir yol olmalıdır.";
const char* const FORBIDDEN = "Bu klasör kullanılamaz: bir sürücünün kökü ya da sistem klasörü.";
const char* const USER_DATA = "Program, kullanıcı verilerinin tutulduğu klasöre kurulamaz. Başka bir klasör seçin.";
const char* const NOT_OURS = "Bu klasör boş değil ve bir Kestrune kurulumu değil. Başka bir klasör seçin.";
const char* const TRIMMED = "Klasör adları nokta ya da boşlukla bitemez. Başka bir klasör seçin.";
const char* const UNUSABLE =
    "Windows bu klasör adına izin vermiyor: adda < > : \" | ? * ya da bir denetim karakteri var veya ad CON, NUL "
    "gibi bir aygıt adı. Başka bir klasör seçin.";
const char* const NOT_WRITABLE = "Bu klasöre yazılamıyor. Yönetici izni gerektirmeyen bir klasör seçin.";

TEST_F(ValidateFixture, RefusalsInOrder) {
    // A folder that holds the user data folder without being forbidden itself.
    std::string outer = t.make_dir("Outer");
    std::string nested_local = t.make_dir("Outer\\Deep\\Local");

    std::string only_uninstaller = t.make_dir("Apps\\OnlyUninstaller");
    win::write_file(join_path(only_uninstaller, "uninstall.exe"), "MZ");
    std::string a_file = join_path(apps, "file.txt");
    win::write_file(a_file, "x");
    // A folder with a new Kestrune.exe alone, as an update cut short leaves
    // it, but beside it nothing the setup tagged as its backup.
    auto program_alone = [&](const std::string& name) {
        std::string dir = t.make_dir("Apps\\" + name);
        win::write_file(join_path(dir, "Kestrune.exe"), "MZ");
        return dir;
    };
    std::string untagged_backup = program_alone("UntaggedBackup");
    win::write_file(join_path(t.make_dir("Apps\\UntaggedBackup.~kesetup-old"), "Kestrune.exe"), "MZ");
    std::string backup_is_a_file = program_alone("BackupIsAFile");
    win::write_file(join_path(apps, "BackupIsAFile.~kesetup-old"), "x");
    std::string tag_is_a_folder = program_alone("TagIsAFolder");
    t.make_dir("Apps\\TagIsAFolder.~kesetup-old\\.kestrune-setup-temp");
    std::string staging_only = program_alone("StagingOnly");
    win::write_file(join_path(t.make_dir("Apps\\StagingOnly.~kesetup-new"), ".kestrune-setup-temp"), "Kestrune");

    struct Case {
        std::optional<std::string> raw;
        const char* message;
    };
    const Case cases[] = {
        {std::nullopt, CHOOSE},
        {"   ", CHOOSE},
        {"\"\"", CHOOSE},
        {"\" \"", NOT_ABSOLUTE},
        {"Kestrune", NOT_ABSOLUTE},
        {"C:Apps", NOT_ABSOLUTE},
        {"\\Apps", NOT_ABSOLUTE},
        {"%KES_SURELY_UNSET_VAR%\\Kestrune", NOT_ABSOLUTE},
        // Names Windows would trim: written literally, found elsewhere by plain paths.
        {"C:\\Apps\\Kestrune.", TRIMMED},
        {"C:\\Apps\\Kestrune \\sub", TRIMMED},
        {"\"C:\\Apps\\Kestrune \"", TRIMMED},
        {"C:\\Apps.\\Kestrune", TRIMMED},
        {"C:\\Apps\\...\\Kestrune", TRIMMED},
        {"C:\\Apps\\Kestrune.\\", TRIMMED},
        // Names Windows cannot create: refused here, never late in the install.
        {"C:\\Kes<trune>", UNUSABLE},
        {"C:\\CON\\Kestrune", UNUSABLE},
        {"%LOCALAPPDATA%\\Programs\\nul.txt", UNUSABLE},
        {"C:\\Apps\\Kes:trune", UNUSABLE},
        {"C:\\", FORBIDDEN},
        {"c:/", FORBIDDEN},
        {"%LOCALAPPDATA%\\Programs", FORBIDDEN},
        {"%LOCALAPPDATA%", FORBIDDEN},
        {"%TEMP%", FORBIDDEN},
        {"$TEMP\\", FORBIDDEN},
        {"%USERPROFILE%\\Desktop", FORBIDDEN},
        {"%USERPROFILE%\\Desktop\\..\\Documents", FORBIDDEN},
        {"%SystemRoot%\\Kestrune", FORBIDDEN},
        {"C:\\WINDOWS\\kestrune", FORBIDDEN},
        {"%LOCALAPPDATA%\\Kestrune", USER_DATA},
        {"%LOCALAPPDATA%\\kestrune\\sub", USER_DATA},
        {only_uninstaller, NOT_OURS},
        {a_file, NOT_OURS},
        {untagged_backup, NOT_OURS},
        {backup_is_a_file, NOT_OURS},
        {tag_is_a_folder, NOT_OURS},
        {staging_only, NOT_OURS},
    };
    for (const auto& c : cases) {
        DirCheck r = validate_install_dir(c.raw, 0, true);
        EXPECT_FALSE(r.folder) << c.raw.value_or("<absent>");
        EXPECT_EQ(r.message, c.message) << c.raw.value_or("<absent>");
    }

    env.set("LOCALAPPDATA", nested_local);
    DirCheck r = validate_install_dir(outer);
    EXPECT_FALSE(r.folder);
    EXPECT_EQ(r.message, USER_DATA);
}

TEST_F(ValidateFixture, Accepted) {
    std::string empty = t.make_dir("Apps\\Empty");
    std::string app = t.make_dir("Apps\\Installed");
    win::write_file(join_path(app, "Kestrune.exe"), "MZ");
    win::create_dirs(join_path(app, "_internal"));
    win::write_file(join_path(app, "notes.txt"), "mine");
    std::string marked = t.make_dir("Apps\\Marked");
    write_marker(marked, "8.1.0");
    // An update cut short while it moved the new entries in: the new
    // Kestrune.exe alone (no marker, no _internal), the old version in the
    // tagged backup beside it. The install repairs it, so it is not refused.
    std::string cut_short = t.make_dir("Apps\\CutShort");
    win::write_file(join_path(cut_short, "Kestrune.exe"), "MZ");
    const std::string backup = t.make_dir("Apps\\CutShort.~kesetup-old");
    win::write_file(join_path(backup, ".kestrune-setup-temp"), "Kestrune");
    win::create_dirs(join_path(backup, "_internal"));

    struct Case {
        std::string raw;
        std::string folder;
    };
    const Case cases[] = {
        {"%LOCALAPPDATA%\\Programs\\Kestrune", join_path(local, "Programs\\Kestrune")},
        {"${LOCALAPPDATA}/Programs/Kestrune/", join_path(local, "Programs\\Kestrune")},
        {"%USERPROFILE%\\Desktop\\Kestrune", join_path(profile, "Desktop\\Kestrune")},
        {"  \"" + empty + "\"  ", empty},
        {app, app},
        {marked, marked},
        {cut_short, cut_short},
        {join_path(apps, "New\\Deeper\\.\\Kestrune"), join_path(apps, "New\\Deeper\\Kestrune")},
    };
    for (const auto& c : cases) {
        DirCheck r = validate_install_dir(c.raw, 0, true);
        ASSERT_TRUE(r.folder) << c.raw << ": " << r.message;
        EXPECT_TRUE(same_text_ci(*r.folder, c.folder)) << *r.folder;
        EXPECT_EQ(r.message, "");
    }
    // Validation never creates the folder, and the probe leaves nothing behind.
    EXPECT_FALSE(win::exists(join_path(apps, "New")));
    for (const auto& dir : {apps, empty, profile}) {
        for (const auto& name : win::list_dir(dir)) EXPECT_NE(name.rfind(".ke_setup_", 0), 0u) << dir << "\\" << name;
    }
    EXPECT_TRUE(win::list_dir(empty).empty());
}

TEST_F(ValidateFixture, RelativeTextIsRefusedEvenWhenSuchAFolderExists) {
    wchar_t old_cwd[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, old_cwd), 0u);
    t.make_dir("Kestrune");
    ASSERT_TRUE(::SetCurrentDirectoryW(widen(t.root()).c_str()));
    DirCheck r = validate_install_dir(std::string("Kestrune"));
    ::SetCurrentDirectoryW(old_cwd);
    EXPECT_FALSE(r.folder);
    EXPECT_EQ(r.message, NOT_ABSOLUTE);
}

TEST_F(ValidateFixture, FreeSpaceAndWriteProbeOnlyWhenAsked) {
    std::string target = join_path(apps, "Kestrune");
    const std::uint64_t huge = std::uint64_t(1) << 62;  // more than any volume holds

    DirCheck r = validate_install_dir(target, huge, true);
    EXPECT_FALSE(r.folder);
    // "(gereken 4294967296,0 GB, boş <free>)", written as the user reads sizes
    EXPECT_EQ(r.message.rfind("Yeterli boş alan yok (gereken 4294967296,0\u00A0GB, boş ", 0), 0u) << r.message;

    EXPECT_TRUE(validate_install_dir(target, huge, false).folder);  // no probe, no space check
    EXPECT_TRUE(validate_install_dir(target, 0, true).folder);      // space not read
    EXPECT_TRUE(validate_install_dir(target, 1024, true).folder);

    set_language("en");
    r = validate_install_dir(target, huge, true);
    EXPECT_EQ(r.message.rfind("Not enough free space (required 4294967296.0\u00A0GB, free ", 0), 0u) << r.message;
}

TEST_F(ValidateFixture, FolderThatCannotBeWrittenIsRefused) {
    // Wine lets its user write everywhere, so take a drive that does not exist:
    // the probe then fails at once, with an error other than "name taken".
    DWORD drives = ::GetLogicalDrives();
    char letter = 0;
    for (char c = 'Q'; c <= 'Y' && !letter; ++c)
        if (!(drives & (1u << (c - 'A')))) letter = c;
    ASSERT_NE(letter, 0);
    std::string target = std::string(1, letter) + ":\\Apps\\Kestrune";
    DirCheck r = validate_install_dir(target, 0, true);
    EXPECT_FALSE(r.folder);
    EXPECT_EQ(r.message, NOT_WRITABLE);
    EXPECT_TRUE(validate_install_dir(target, 0, false).folder);
}

TEST_F(ValidateFixture, ForbiddenIsExactExceptForTheWindowsFolder) {
    EXPECT_TRUE(is_forbidden_dir(local + "\\"));
    EXPECT_TRUE(is_forbidden_dir(fold_case(join_path(profile, "Pictures"))));
    EXPECT_TRUE(is_forbidden_dir(join_path(profile, "OneDrive\\..\\Downloads")));
    EXPECT_FALSE(is_forbidden_dir(join_path(profile, "Desktop\\Kestrune")));
    EXPECT_FALSE(is_forbidden_dir(join_path(local, "Programs\\Kestrune")));
    EXPECT_TRUE(is_forbidden_dir("C:\\Windows\\System32\\x"));

    // Each variable of the list counts when set, and only then.
    env.set("ProgramData", join_path(t.root(), "PD"));
    EXPECT_TRUE(is_forbidden_dir(join_path(t.root(), "pd")));
    env.set("ProgramData", std::nullopt);
    EXPECT_FALSE(is_forbidden_dir(join_path(t.root(), "pd")));

    // The Windows folder follows SystemRoot, with C:\Windows when it is unset or empty.
    env.set("SystemRoot", join_path(t.root(), "Win"));
    EXPECT_TRUE(is_forbidden_dir(join_path(t.root(), "Win\\Sub\\Kestrune")));
    // The system's own Windows folder stays forbidden whatever the environment says.
    EXPECT_TRUE(is_forbidden_dir("C:\\Windows\\Kestrune"));
    env.set("SystemRoot", "");
    EXPECT_TRUE(is_forbidden_dir("C:\\Windows\\Kestrune"));
    env.set("SystemRoot", std::nullopt);
    EXPECT_TRUE(is_forbidden_dir("C:\\Windows\\Kestrune"));
}

TEST_F(ValidateFixture, KnownFoldersAreProtectedWhateverTheEnvironmentSays) {
    // Where the system keeps Documents, whatever USERPROFILE says (here it
    // names a temporary folder, then nothing at all).
    PWSTR raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DONT_VERIFY, nullptr, &raw)));
    const std::string docs = narrow(raw);
    ::CoTaskMemFree(raw);
    win::create_dirs(docs);
    for (bool profile_set : {true, false}) {
        if (!profile_set) env.set("USERPROFILE", std::nullopt);
        for (const std::string& spelling : {docs, "\\\\?\\" + docs, docs + "\\.", fold_case(docs)})
            EXPECT_TRUE(is_forbidden_dir(spelling)) << spelling << " profile set: " << profile_set;
        EXPECT_FALSE(is_forbidden_dir(join_path(docs, "Kestrune")));
    }
}

TEST_F(ValidateFixture, ComparableForm) {
    std::string dir = t.make_dir("Apps\\MiXeD Case\\Inner");
    // The existing part comes back as stored, the missing tail unchanged, all folded.
    auto c = comparable_form(join_path(fold_case(dir), "Not\\There"));
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, fold_case(join_path(dir, "Not\\There")));
    EXPECT_EQ(*c, real_path(join_path(dir, "NOT\\there")));
    EXPECT_EQ(real_path(join_path(dir, "x\\..\\y")), fold_case(join_path(dir, "y")));
    EXPECT_FALSE(comparable_form(""));
    EXPECT_FALSE(same_or_inside("", dir));

    EXPECT_TRUE(same_or_inside(join_path(dir, "_internal\\a.exe"), fold_case(dir)));
    EXPECT_TRUE(same_or_inside(dir, dir + "\\"));
    EXPECT_FALSE(same_or_inside(dir + "2", dir));
    EXPECT_FALSE(same_or_inside(dir + ".~kesetup-new", dir));
    EXPECT_TRUE(same_or_inside(join_path(dir, "x"), "C:\\"));
    // Ordinal folding, whatever the user's language: I is i, dotted İ is i, dotless ı stays itself.
    std::string turkish = t.make_dir("Apps\\IİıŞ");
    EXPECT_TRUE(same_or_inside(join_path(t.root(), "apps\\iiış\\x"), turkish));
    EXPECT_FALSE(same_or_inside(join_path(t.root(), "apps\\iiiş\\x"), turkish));

    // Long paths resolve too.
    std::string deep = dir;
    while (deep.size() < 300) deep = join_path(deep, "a-rather-long-folder-name-0123456789");
    win::create_dirs(deep);
    auto d = comparable_form(join_path(deep, "tail"));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, fold_case(join_path(deep, "tail")));
}

#endif

}  // namespace
}  // namespace kes
