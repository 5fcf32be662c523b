/*
 * Tests the folder guard without touching a disk. FakeFacts answers the guard's questions from a
 * map of existing paths and a few lists, and the FolderGuard fixture fills it with a short name,
 * junctions and a substituted drive. The tables for normal_spelling and is_root_form cover the
 * pure text rules, while the fixture's tests go through comparable_form and is_forbidden_dir,
 * where those rules meet the answers of the fake. A path that was not registered counts as
 * missing, so its result rests on the nearest registered parent.
 */
#include "installer/engine/core/folder_guard.h"

#include <gtest/gtest.h>

#include <map>

#include "installer/base/path_text.h"

namespace kes {
namespace {

// A file system seen only through the guard's questions: a few existing
// folders (by folded path) with the final path the system would report, as a
// junction, a substituted drive or a short name would make it.
class FakeFacts final : public PathFacts {
public:
    // Fill it through exists(), which folds the key; final_path folds its argument the same way,
    // so a key in mixed case would not be found.
    std::map<std::string, std::string> finals;  // folded existing path -> final path
    std::vector<std::string> known;
    std::vector<std::string> windows{"C:\\Windows"};

    // C:\Work stands for the current folder, against which a relative path would be completed.
    std::string absolute(std::string_view path) override { return absolute_form(path, "C:\\Work"); }
    std::optional<std::string> final_path(const std::string& path) override {
        auto it = finals.find(fold_case(path));
        // nullopt makes comparable_form retry with the parent folder and keep the last component
        // for its tail.
        if (it == finals.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> protected_folders() override { return known; }
    std::vector<std::string> windows_dirs() override { return windows; }
    std::vector<std::string> local_names() override { return {"localhost", "127.0.0.1", "DESKTOP-K1"}; }

    void exists(const std::string& path, const std::string& final) { finals[fold_case(path)] = final; }
};

TEST(NormalSpelling, Table) {
    const std::vector<std::string> local{"localhost", "127.0.0.1", "DESKTOP-K1"};
    struct Case {
        const char* path;
        const char* normal;
    };
    // In the UNC row the prefix goes first, leaving "\\localhost\C$\Users\Me"; localhost is a
    // local name and C$ a drive letter with "$", so it becomes "C:\Users\Me" and is then folded.
    // If either test fails, as for otherhost or the plain share, the path stays a share.
    const Case cases[] = {
        {"C:\\Users\\Me\\Documents", "c:\\users\\me\\documents"},
        {"\\\\?\\C:\\Users\\Me\\Documents", "c:\\users\\me\\documents"},
        {"\\\\.\\C:\\Users\\Me\\Documents", "c:\\users\\me\\documents"},
        {"\\??\\C:\\Users\\Me", "c:\\users\\me"},
        {"\\\\?\\UNC\\localhost\\C$\\Users\\Me", "c:\\users\\me"},
        {"\\\\?\\unc\\server\\share\\x", "\\\\server\\share\\x"},
        {"\\\\localhost\\c$\\Users\\Me\\.", "c:\\users\\me"},
        {"\\\\127.0.0.1\\D$\\Data", "d:\\data"},
        {"\\\\desktop-k1\\C$", "c:\\"},
        {"\\\\otherhost\\C$\\Users", "\\\\otherhost\\c$\\users"},   // another machine stays a share
        {"\\\\localhost\\share\\x", "\\\\localhost\\share\\x"},     // not an administrative share
        {"C:/Users/Me/Documents/", "c:\\users\\me\\documents"},
        {"C:\\Users\\Me\\Documents. ", "c:\\users\\me\\documents"}, // Windows trims these
        {"C:\\Users\\Me\\x\\..\\Documents", "c:\\users\\me\\documents"},
        {"\\\\?\\C:\\", "c:\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(normal_spelling(c.path, local), c.normal) << c.path;
}

TEST(RootForm, Table) {
    EXPECT_TRUE(is_root_form("c:\\"));
    // A bare drive counts as a root too; "c:\x" is longer than three characters and does not.
    EXPECT_TRUE(is_root_form("c:"));
    EXPECT_TRUE(is_root_form("\\\\server\\share"));
    EXPECT_TRUE(is_root_form("\\\\server\\share\\"));
    EXPECT_FALSE(is_root_form("c:\\x"));
    EXPECT_FALSE(is_root_form("\\\\server\\share\\x"));
}

struct GuardCase {
    const char* path;
    bool forbidden;
};

class FolderGuard : public ::testing::Test {
protected:
    FakeFacts facts;
    void SetUp() override {
        // Of these the Windows folder is absent: it comes from windows_dirs, where everything
        // below is forbidden as well, while a folder listed here forbids just itself.
        facts.known = {"C:\\Users\\Me", "C:\\Users\\Me\\Documents", "D:\\Redirected\\Pictures", "C:\\Program Files"};
        // The final paths carry the "\\?\" prefix, so the guard has to strip spelling again after
        // resolving, not just before.
        facts.exists("C:\\", "\\\\?\\C:\\");
        facts.exists("C:\\Users", "\\\\?\\C:\\Users");
        facts.exists("C:\\Users\\Me", "\\\\?\\C:\\Users\\Me");
        facts.exists("C:\\Users\\Me\\Documents", "\\\\?\\C:\\Users\\Me\\Documents");
        facts.exists("C:\\Users\\Me\\DOCUME~1", "\\\\?\\C:\\Users\\Me\\Documents");   // short name
        facts.exists("C:\\Apps\\DocsLink", "\\\\?\\C:\\Users\\Me\\Documents");         // junction
        facts.exists("S:\\", "\\\\?\\C:\\Users\\Me\\Documents");                        // subst S:
        facts.exists("C:\\Apps\\RootLink", "\\\\?\\E:\\");                              // junction to a root
        // The link leads below the Windows folder, not to it, so a match needs the inside test and
        // not plain equality.
        facts.exists("C:\\Apps\\WinLink", "\\\\?\\C:\\Windows\\Temp");
        facts.exists("C:\\Apps", "\\\\?\\C:\\Apps");
        facts.exists("D:\\Redirected\\Pictures", "\\\\?\\D:\\Redirected\\Pictures");
    }
    void check(const std::vector<GuardCase>& cases) {
        for (const auto& c : cases) EXPECT_EQ(is_forbidden_dir(facts, c.path), c.forbidden) << c.path;
    }
};

// The allowed rows guard against widening the rule: Documents\Kestrune lies inside two protected
// folders and must still pass.
TEST_F(FolderGuard, EverySpellingOfAProtectedFolderIsRefused) {
    check({
        {"C:\\Users\\Me\\Documents", true},
        {"\\\\?\\C:\\Users\\Me\\Documents", true},
        {"\\\\?\\UNC\\localhost\\C$\\Users\\Me\\Documents", true},
        {"\\\\localhost\\C$\\Users\\Me\\Documents", true},
        {"\\\\127.0.0.1\\c$\\users\\me\\documents", true},
        {"C:\\Users\\Me\\Documents\\.", true},
        {"c:\\USERS\\me\\dOcUmEnTs", true},
        {"C:\\Users\\Me\\DOCUME~1", true},
        {"C:\\Apps\\DocsLink", true},
        {"S:\\", true},
        {"D:\\Redirected\\Pictures", true},          // a known folder away from the profile
        {"\\\\?\\D:\\Redirected\\Pictures\\", true},
        {"C:\\Users\\Me\\Documents\\Kestrune", false}, // below a protected folder is allowed
        {"\\\\?\\C:\\Users\\Me\\Documents\\Kestrune", false},
        {"C:\\Users\\Me\\Desktop", false},             // not in this double's list
    });
}

// Nothing is registered for Q:\, so the climb ends at the root itself and the text alone decides.
// RootLink looks like an ordinary folder until its final path turns it into "e:\".
TEST_F(FolderGuard, DriveRootsInAnySpellingAreRefused) {
    check({
        {"C:\\", true},
        {"\\\\?\\C:\\", true},
        {"\\\\?\\C:", true},
        {"\\\\localhost\\C$", true},
        {"\\\\localhost\\C$\\", true},
        {"\\\\server\\share", true},
        {"\\\\?\\UNC\\server\\share\\", true},
        {"Q:\\", true},                                // a drive that does not exist
        {"C:\\Apps\\RootLink", true},                  // a junction to a drive root
        {"\\\\server\\share\\Kestrune", false},
    });
}

// WinLink\Kestrune is missing, its parent resolves to C:\Windows\Temp, and the joined form
// "c:\windows\temp\kestrune" is inside. Windows2 shares the leading letters but is another
// component, so a bare prefix comparison would fail here.
TEST_F(FolderGuard, TheWindowsFolderAndBelowAreRefused) {
    check({
        {"C:\\Windows", true},
        {"C:\\WINDOWS\\System32\\x", true},
        {"\\\\?\\C:\\Windows\\Kestrune", true},
        {"C:\\Apps\\WinLink\\Kestrune", true},         // through a junction
        {"C:\\Windows2\\Kestrune", false},
        {"C:\\Apps\\Kestrune", false},
    });
}

TEST_F(FolderGuard, NoTextThatNamesNoFolderIsATarget) {
    EXPECT_TRUE(is_forbidden_dir(facts, ""));
    // The explicit length of 6 carries the NUL and the B along; built from the literal alone, the
    // view would end at "C:\A".
    EXPECT_TRUE(is_forbidden_dir(facts, std::string_view("C:\\A\0B", 6)));
}

// There and Not are set aside in that order until DocsLink resolves, then put back in reverse. The
// second path shows the share spelling turned into its drive before the lookup, which then finds
// C:\Apps.
TEST_F(FolderGuard, ComparableFormKeepsTheMissingTail) {
    auto c = comparable_form(facts, "C:\\Apps\\DocsLink\\Not\\There");
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, "c:\\users\\me\\documents\\not\\there");
    EXPECT_EQ(comparable_form(facts, "\\\\?\\UNC\\localhost\\C$\\Apps\\New"), "c:\\apps\\new");
}

}  // namespace
}  // namespace kes
