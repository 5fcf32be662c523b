/*
 * Runs the browser functions on real files in a Sandbox, with lambdas as openers so that no
 * browser starts. The openers record the addresses they are offered, and their results decide
 * whether the next one is tried. The expected paths rely on temp_dir() being the sandbox's temp
 * folder. As legal_pages_dir keeps its folder between calls, each test needs its own sandbox to
 * have a new folder made.
 */
#include "installer/consent/legal_browser.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/consent/testing/consent_testing.h"
#include "tests/support/sandbox_win.h"

namespace kes {
namespace {

using testing::Sandbox;

TEST(LegalBrowserWin, OpensTheLocalPageAsFileUri) {
    Sandbox dir;
    dir.write("docs\\legal\\eula.en.md", "---\ntitle: Licence\nversion: EULA-3\n---\n# Licence\n\nText\n");
    // A folder with the bare name stands ready, so that the check further down can show that no
    // page is written into it.
    dir.write("temp\\Kestrune-legal\\keep.txt", "the folder of the former fixed name");

    std::vector<std::string> tried;
    const UrlOpener accept = [&](const std::string& a) {
        tried.push_back(a);
        return true;
    };
    // Arabic is asked for but just the English document exists, so the page must be named and
    // marked as English.
    const std::string opened = open_legal_in_browser("eula", "ar", dir / "docs", accept);
    // The first address was accepted, so the website must not be offered.
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(opened, tried[0]);
    // The page of the document actually read (English), in a folder of this
    // process's own: TEMP\Kestrune-legal-<random>, never a folder already there.
    const std::string planted = dir / "temp\\Kestrune-legal";
    // Calling this again gives the folder the page was written to, since the temporary folder is
    // unchanged and the folder still exists.
    const std::string page = legal_pages_dir() + "\\eula.en.html";
    EXPECT_EQ(parent_path(parent_path(page)), dir / "temp");
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(base_name(parent_path(page)).rfind("Kestrune-legal-", 0), 0u) << page;
    EXPECT_FALSE(system_files().is_file(planted + "\\eula.en.html"));
    EXPECT_EQ(opened, file_uri(page));
    EXPECT_EQ(opened.rfind("file:///", 0), 0u);
    const std::string bytes = system_files().read(page).value_or("");
    EXPECT_NE(bytes.find("<html lang=\"en\" dir=\"ltr\">\r\n"), std::string::npos);
}

// Page folders of earlier runs go once they are a day old, with their pages
// only; anything else keeps its folder.
TEST(LegalBrowserWin, OldPageFoldersOfEarlierRunsGo) {
    Sandbox dir;
    const struct {
        const char* folder;
        const char* file;
        double age_hours;
        bool folder_stays;
        bool file_stays;
    } cases[] = {
        {"Kestrune-legal-a1b2c3d4e5", "eula.tr.html", 30, false, false},
        {"Kestrune-legal-f6g7h8i9j0", "eula.tr.html", 2, true, true},   // a browser may still show it
        {"Kestrune-legal-k1l2m3n4o5", "notes.txt", 30, true, true},     // not a page of ours
        {"Kestrune-legal", "eula.tr.html", 30, true, true},             // not a folder of this kind
        {"Kestrune-legal-x.y", "eula.tr.html", 30, true, true},
    };
    for (const auto& c : cases) {
        // The file is written before the folder is dated, because adding a file would set the
        // folder's write time to now again.
        dir.write(std::string("temp\\") + c.folder + "\\" + c.file, "x");
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
        // Hours become 100-nanosecond steps: 30 hours are 108000 seconds, or 1.08e12 steps taken
        // off the current time.
        t.QuadPart -= static_cast<ULONGLONG>(c.age_hours * 3600 * 1e7);
        const FILETIME when{t.LowPart, t.HighPart};
        // Setting a folder's time needs a handle to it, which CreateFileW gives only with
        // FILE_FLAG_BACKUP_SEMANTICS.
        win::unique_file h(::CreateFileW(win::long_path(dir / (std::string("temp\\") + c.folder)).c_str(),
                                         FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        // Just the last write time is set, the one the clean-up reads; the null arguments leave
        // the other two as they are.
        ASSERT_TRUE(h && ::SetFileTime(h.get(), nullptr, nullptr, &when)) << c.folder;
    }
    // Making the folder is what starts the clean-up, so this call has to come after the old
    // folders are in place and dated.
    const std::string made = legal_pages_dir();
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(widen(made)))) << made;
    // Folder and file are checked apart, so a folder that rightly stays but has lost its file
    // would still fail.
    for (const auto& c : cases) {
        const std::string folder = dir / (std::string("temp\\") + c.folder);
        EXPECT_EQ(std::filesystem::exists(std::filesystem::path(widen(folder))), c.folder_stays) << c.folder;
        EXPECT_EQ(system_files().is_file(folder + "\\" + c.file), c.file_stays) << c.folder;
    }
}

TEST(LegalBrowserWin, FallsBackToTheWebsite) {
    Sandbox dir;
    // Only a Turkish document exists while Arabic is asked for. The local page is made from the
    // Turkish text, yet the website address must keep the Arabic that was asked for.
    dir.write("docs\\legal\\aup.tr.md", "---\ntitle: KEK\n---\nMetin\n");

    std::vector<std::string> tried;
    const UrlOpener refuse_files = [&](const std::string& a) {
        tried.push_back(a);
        // Turns down file addresses and accepts others, which forces the step from the local page
        // to the website.
        return a.rfind("file:", 0) != 0;
    };
    EXPECT_EQ(open_legal_in_browser("aup", "ar", dir / "docs", refuse_files), legal_url("aup", "ar"));
    // Two addresses show that the local page was offered first and not skipped.
    EXPECT_EQ(tried.size(), 2u);

    // No document at all: only the website is tried; nothing opens: "".
    tried.clear();
    // This opener refuses everything, so the empty result comes from running out of addresses.
    EXPECT_EQ(open_legal_in_browser("privacy", "de", dir / "docs", [&](const std::string& a) {
        tried.push_back(a);
        return false;
    }),
              "");
    EXPECT_EQ(tried, std::vector<std::string>{legal_url("privacy", "de")});
}

}  // namespace
}  // namespace kes
