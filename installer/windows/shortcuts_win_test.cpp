/*
 * Runs the shortcut functions against folders inside a sandbox and checks the resulting .lnk files
 * through the shell's own link object. write_link plants links as another program might have left
 * them, read_link reads back what create_shortcuts saved, and remove_shortcuts is judged by its
 * returned paths and by what remains on disk. The fixture passes its own folders explicitly, which
 * keeps the real Start menu and desktop untouched. The last test asks the shell for the real
 * folders but just inspects the paths.
 */
#include "installer/windows/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "tests/support/sandbox_win.h"

namespace kes {
namespace {

using testing::Sandbox;

struct LinkData {
    std::string target, work_dir, icon, description, arguments;
    // Starts at a value no test expects, so a failed read cannot pass for icon 0.
    int icon_index = -1;
};

// Reads a .lnk back through the shell's link object.
LinkData read_link(const std::string& path) {
    // Declared before the link pointer and therefore destroyed after it: the link object must be
    // released while COM is still initialised.
    win::com_scope com;
    win::com_ptr<IShellLinkW> link;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW), link.put_void()));
    EXPECT_HRESULT_SUCCEEDED(link.query<IPersistFile>()->Load(widen(path).c_str(), STGM_READ));
    wchar_t buf[MAX_PATH * 2] = {};
    LinkData d;
    link->GetPath(buf, MAX_PATH * 2, nullptr, 0);
    d.target = narrow(buf);
    // The buffer is shared by all the reads. Emptying it in between makes a property that could
    // not be read come out empty instead of repeating the previous one.
    buf[0] = 0;
    link->GetWorkingDirectory(buf, MAX_PATH * 2);
    d.work_dir = narrow(buf);
    buf[0] = 0;
    link->GetIconLocation(buf, MAX_PATH * 2, &d.icon_index);
    d.icon = narrow(buf);
    buf[0] = 0;
    link->GetDescription(buf, MAX_PATH * 2);
    d.description = narrow(buf);
    buf[0] = 0;
    link->GetArguments(buf, MAX_PATH * 2);
    d.arguments = narrow(buf);
    return d;
}

// A link written by someone else: `target` empty leaves it without one.
void write_link(const std::string& path, const std::string& target, const std::string& arguments = {}) {
    // Starts from a fresh link object and never loads an existing file, so nothing of an earlier
    // link at the same path is carried over, unlike in create_shortcuts.
    win::com_scope com;
    win::com_ptr<IShellLinkW> link;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW), link.put_void()));
    if (!target.empty()) link->SetPath(widen(target).c_str());
    if (!arguments.empty()) link->SetArguments(widen(arguments).c_str());
    // The fixture's shortcut folders do not exist at first, and Save does not create them.
    win::create_dirs(parent_path(path));
    ASSERT_HRESULT_SUCCEEDED(link.query<IPersistFile>()->Save(widen(path).c_str(), TRUE));
}

// The members are initialised in the order they are declared, and later ones use earlier ones: box
// must come first, folders before the two link paths, and dir before exe. The installation folder
// is really created, while the executable is just a path.
class Shortcuts : public ::testing::Test {
protected:
    Sandbox box;
    // Folders that do not exist yet: creating a shortcut makes them.
    ShortcutFolders folders{box.path("profile\\Start Menu\\Programs"), box.path("profile\\Desktop")};
    std::string dir = box.make_dir("Apps\\My Kestrune");
    std::string exe = join_path(dir, "Kestrune.exe");
    std::string start_lnk = join_path(folders.programs, "Kestrune.lnk");
    std::string desktop_lnk = join_path(folders.desktop, "Kestrune.lnk");
};

TEST_F(Shortcuts, CreatesBothWithTheFourProperties) {
    // The order matters: the Start-menu path comes first, as shortcut_paths lists it.
    EXPECT_EQ(create_shortcuts(dir, true, folders), (std::vector<std::string>{start_lnk, desktop_lnk}));
    for (const auto& lnk : {start_lnk, desktop_lnk}) {
        const LinkData d = read_link(lnk);
        // Paths are compared without regard to letter case, the description and arguments exactly.
        EXPECT_TRUE(same_text_ci(d.target, exe)) << d.target;
        EXPECT_TRUE(same_text_ci(d.work_dir, dir)) << d.work_dir;
        EXPECT_TRUE(same_text_ci(d.icon, exe)) << d.icon;
        EXPECT_EQ(d.icon_index, 0);
        EXPECT_EQ(d.description, "Kestrune");
        EXPECT_EQ(d.arguments, "");
    }
}

TEST_F(Shortcuts, WithoutDesktopOnlyTheStartMenuButRemovalLooksAtBoth) {
    EXPECT_EQ(create_shortcuts(dir, false, folders), std::vector<std::string>{start_lnk});
    EXPECT_FALSE(win::exists(desktop_lnk));
    write_link(desktop_lnk, exe);  // made by an earlier installation with the desktop box ticked
    EXPECT_EQ(remove_shortcuts(dir, folders), (std::vector<std::string>{start_lnk, desktop_lnk}));
    EXPECT_FALSE(win::exists(start_lnk));
    EXPECT_FALSE(win::exists(desktop_lnk));
}

TEST_F(Shortcuts, ReinstallRewritesTargetAndKeepsOtherProperties) {
    // The planted link differs from the new one in its target and carries arguments.
    // create_shortcuts loads the existing file and sets no arguments, so these must survive while
    // the target changes.
    write_link(desktop_lnk, box.path("Old\\Kestrune.exe"), "--minimized");
    create_shortcuts(dir, true, folders);
    const LinkData d = read_link(desktop_lnk);
    EXPECT_TRUE(same_text_ci(d.target, exe)) << d.target;
    EXPECT_EQ(d.arguments, "--minimized");
}

TEST_F(Shortcuts, RemovalKeepsOnlyShortcutsThatPointElsewhere) {
    struct Case {
        const char* what;
        std::string target;  // "" = no target; "garbage" = not a link at all
        bool removed;
    };
    // The sibling case guards against a plain prefix comparison: "My Kestrune2" starts with the
    // text "My Kestrune" but is another folder. The last two cases reach the fallback in
    // points_into: a link with neither target nor working folder, and a file that does not load as
    // a link, both count as ours.
    const Case cases[] = {
        {"the executable", exe, true},
        {"a file in a subfolder", join_path(dir, "_internal\\helper.exe"), true},
        {"another letter case", fold_case(exe), true},
        {"another installation", box.path("Other\\Kestrune.exe"), false},
        {"a sibling that begins alike", box.path("Apps\\My Kestrune2\\Kestrune.exe"), false},
        {"no target", "", true},
        {"unreadable", "garbage", true},
    };
    for (const auto& c : cases) {
        // Written anew in each round because the previous round removed it. It points into dir and
        // so goes every time, which makes the expected count 2 when the desktop link goes too and
        // 1 when it stays.
        write_link(start_lnk, exe);
        if (c.target == "garbage") {
            win::write_file(desktop_lnk, "not a shell link");
        } else {
            write_link(desktop_lnk, c.target);
        }
        const auto removed = remove_shortcuts(dir, folders);
        EXPECT_EQ(win::exists(desktop_lnk), !c.removed) << c.what;
        EXPECT_EQ(removed.size(), c.removed ? 2u : 1u) << c.what;
        EXPECT_FALSE(win::exists(start_lnk)) << c.what;
        ::DeleteFileW(win::long_path(desktop_lnk).c_str());
    }
}

// Folders whose paths pass MAX_PATH, as an earlier setup could make them:
// the shortcuts into the folder go (the link object reads no target for
// them), those into another long folder stay.
TEST_F(Shortcuts, RemovalJudgesShortcutsIntoFoldersOfAnyLength) {
    std::string long_dir = box.path("L");
    // Each name has 31 characters, so eight of them with separators add 256, and the final
    // "\Kestrune" adds 9 more. The sandbox path supplies the rest needed to pass the 280 asserted
    // below.
    for (int i = 0; i < 8; ++i) long_dir = join_path(long_dir, "Verzeichnis_mit_langem_Namen_0" + std::to_string(i));
    // Taken before long_dir gets its last part, so the two folders lie side by side and neither
    // contains the other.
    const std::string other = join_path(long_dir, "Other\\Kestrune");
    long_dir = join_path(long_dir, "Kestrune");
    ASSERT_GT(long_dir.size(), 280u);
    win::create_dirs(long_dir);
    win::create_dirs(other);
    create_shortcuts(long_dir, true, folders);
    EXPECT_EQ(remove_shortcuts(long_dir, folders), (std::vector<std::string>{start_lnk, desktop_lnk}));

    // The harder half: if the link object gives no target, the working folder must show that these
    // links belong elsewhere. Without that step points_into would find neither place and claim
    // them for long_dir.
    create_shortcuts(other, true, folders);
    EXPECT_TRUE(remove_shortcuts(long_dir, folders).empty());
    EXPECT_TRUE(win::exists(start_lnk));
    EXPECT_TRUE(win::exists(desktop_lnk));
    EXPECT_EQ(remove_shortcuts(other, folders).size(), 2u);
}

TEST_F(Shortcuts, WithoutFolderBothGoWhateverTheyPointTo) {
    write_link(start_lnk, box.path("Other\\Kestrune.exe"));
    write_link(desktop_lnk, "C:\\Elsewhere\\Kestrune.exe");
    // Without an install folder, points_into is not consulted at all, so targets outside the
    // installation do not protect the links.
    EXPECT_EQ(remove_shortcuts(std::nullopt, folders), (std::vector<std::string>{start_lnk, desktop_lnk}));
}

TEST_F(Shortcuts, NothingThereNothingRemoved) {
    // Sits exactly at desktop_lnk, so the removal has to tell a folder from a file before it tries
    // to delete.
    box.make_dir("profile\\Desktop\\Kestrune.lnk");  // a folder of that name is no shortcut
    EXPECT_TRUE(remove_shortcuts(dir, folders).empty());
    EXPECT_TRUE(win::is_dir(desktop_lnk));
}

TEST_F(Shortcuts, UndeletableShortcutIsLoggedAndTheOtherStillGoes) {
    create_shortcuts(dir, true, folders);
    // DeleteFileW refuses a read-only file. The attribute is reset at the end so that the file can
    // be deleted again.
    ASSERT_TRUE(::SetFileAttributesW(win::long_path(desktop_lnk).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(remove_shortcuts(dir, folders), std::vector<std::string>{start_lnk});
    EXPECT_TRUE(win::exists(desktop_lnk));
    const auto log = box.log_messages();
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 tests for a prefix. The system's error text that follows is left open.
    EXPECT_EQ(log[0].rfind("kısayol silinemedi " + desktop_lnk + ": ", 0), 0u) << log[0];
    ::SetFileAttributesW(win::long_path(desktop_lnk).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Shortcuts, CreateFailureIsThrownAndEarlierShortcutsStay) {
    // A file takes the name of the desktop folder, so that folder cannot be created. The
    // Start-menu shortcut is handled first and is already saved by then.
    box.write("profile\\Desktop", "a file where the desktop folder should be");
    EXPECT_THROW(create_shortcuts(dir, true, folders), std::exception);
    EXPECT_TRUE(win::is_file(start_lnk));
}

// A plain TEST without the sandbox, since the real folders are what is asked for. The one-argument
// shortcut_paths builds paths from them and creates nothing.
TEST(ShellShortcutFolders, NamesAbsoluteFolders) {
    // Only looked at: tests never write into the real profile.
    const ShortcutFolders f = shell_shortcut_folders();
    EXPECT_TRUE(is_absolute(f.programs)) << f.programs;
    EXPECT_TRUE(is_absolute(f.desktop)) << f.desktop;
    const auto paths = shortcut_paths(true);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], join_path(f.programs, "Kestrune.lnk"));
    EXPECT_EQ(shortcut_paths(false).size(), 1u);
}

}  // namespace
}  // namespace kes
