/*
 * Runs the real page writing and address list against scratch folders, with openers that record
 * what they are given instead of starting a browser. TempFolder has to be declared before
 * UserFolders, which points TEMP into it; the variables are then restored before the folder object
 * is destroyed.
 */
#include "installer/consent/win/legal_browser.h"

#include <gtest/gtest.h>

#include "installer/base/path_text.h"
#include "installer/consent/win/win_testing.h"

namespace kes {
namespace {

using testing::TempFolder;
using testing::UserFolders;

TEST(LegalBrowserWin, OpensTheLocalPageAsFileUri) {
    TempFolder dir;
    UserFolders folders(dir);
    // Only English exists, so the request for ar below has to fall back.
    dir.write("docs\\legal\\eula.en.md", "---\ntitle: Licence\nversion: EULA-3\n---\n# Licence\n\nText\n");
    dir.write("temp\\Kestrune-legal\\keep.txt", "the folder of the former fixed name");

    std::vector<std::string> tried;
    const UrlOpener accept = [&](const std::string& a) {
        tried.push_back(a);
        return true;
    };
    const std::string opened = open_legal_in_browser("eula", "ar", dir / "docs", accept);
    // Stops the test here if nothing was tried, since tried[0] is read next.
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(opened, tried[0]);
    // The page of the document actually read (English), in a folder of this
    // process's own: TEMP\Kestrune-legal-<random>, never a folder already there.
    const std::string planted = dir / "temp\\Kestrune-legal";
    const std::string page = legal_pages_dir() + "\\eula.en.html";
    EXPECT_EQ(parent_path(parent_path(page)), dir / "temp");
    EXPECT_EQ(base_name(parent_path(page)).rfind("Kestrune-legal-", 0), 0u) << page;
    EXPECT_FALSE(system_files().is_file(planted + "\\eula.en.html"));
    EXPECT_EQ(opened, file_uri(page));
    EXPECT_EQ(opened.rfind("file:///", 0), 0u);
    const std::string bytes = system_files().read(page).value_or("");
    // Language and direction follow the document read, not the Arabic asked for.
    EXPECT_NE(bytes.find("<html lang=\"en\" dir=\"ltr\">\r\n"), std::string::npos);
}

TEST(LegalBrowserWin, FallsBackToTheWebsite) {
    TempFolder dir;
    UserFolders folders(dir);
    dir.write("docs\\legal\\aup.tr.md", "---\ntitle: KEK\n---\nMetin\n");

    std::vector<std::string> tried;
    const UrlOpener refuse_files = [&](const std::string& a) {
        tried.push_back(a);
        // Refuses file addresses only, so the local page is tried first and the website second.
        return a.rfind("file:", 0) != 0;
    };
    // The page was Turkish, the last fallback, yet the website address keeps the ar that was asked
    // for.
    EXPECT_EQ(open_legal_in_browser("aup", "ar", dir / "docs", refuse_files), legal_url("aup", "ar"));
    EXPECT_EQ(tried.size(), 2u);

    // No document at all: only the website is tried; nothing opens: "".
    tried.clear();
    EXPECT_EQ(open_legal_in_browser("privacy", "de", dir / "docs", [&](const std::string& a) {
        tried.push_back(a);
        return false;
    }),
              "");
    EXPECT_EQ(tried, std::vector<std::string>{legal_url("privacy", "de")});
}

}  // namespace
}  // namespace kes
