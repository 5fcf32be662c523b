/*
 * Pins down how the ownership marker is written, parsed and turned into a list of owned entries.
 * Most tests build a folder in memory and pass it to the same rules that serve real folders, so
 * they run natively; the Windows-only tests at the end go through temporary folders on disk.
 * Expected lists are compared whole, so the order of entries is part of what is checked, above all
 * the closing group that removal must reach last.
 */
#include "installer/engine/core/marker.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "installer/foundation/identity.h"

#ifdef _WIN32
#include "installer/base/path_text.h"
#include "installer/base/fs_win.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#endif

namespace kes {
namespace {

// A folder in memory: files with their bytes (nullopt: present but unreadable) and folders.
struct MemFolder : FolderView {
    // The transparent comparator lets the string_view names of the interface be looked up without
    // building a std::string.
    std::map<std::string, std::optional<std::string>, std::less<>> files;
    std::set<std::string, std::less<>> dirs;

    bool is_file(std::string_view n) const override { return files.count(n) > 0; }
    bool is_dir(std::string_view n) const override { return dirs.count(n) > 0; }
    // Missing and unreadable both come out as nullopt, but an unreadable file still counts for
    // is_file, as a locked file on disk would.
    std::optional<std::string> read(std::string_view n) const override {
        auto it = files.find(n);
        return it == files.end() ? std::nullopt : it->second;
    }
};

// `extra` is pasted unescaped before the closing brace, so it brings its own leading comma: ",
// \"version\": \"b\"" gives {"app_id": "Kestrune", "version": "b"}. Nothing is validated, which
// lets tests build damaged markers on purpose.
std::string marker_json(std::string_view app_id, std::string_view extra = "") {
    return std::string("{\"app_id\": \"") + std::string(app_id) + "\"" + std::string(extra) + "}";
}

using Names = std::vector<std::string>;

TEST(MarkerText, GoldenBytes) {
    // Tag left out, own name added, duplicates dropped, code-point order (upper
    // case, underscore, lower case; U+FF21 before U+1F600, unlike UTF-16 order),
    // non-ASCII as itself, CR LF, no final line break.
    std::string text = marker_text(
        {"uninstall.exe", STAGING_TAG, "alpha", "_internal", "Zeta", "Kestrune.exe", "Kestrune.exe",
         "\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "Müller notları"},
        "8.2.0");
    // The last two names show the byte order: U+FF21 starts with EF and U+1F600 with F0, so the
    // former sorts first, while in UTF-16 the surrogate D83D would come before FF21.
    EXPECT_EQ(text,
              "{\r\n"
              "  \"app_id\": \"Kestrune\",\r\n"
              "  \"name\": \"Kestrune\",\r\n"
              "  \"version\": \"8.2.0\",\r\n"
              "  \"entries\": [\r\n"
              "    \".kestrune-install.json\",\r\n"
              "    \"Kestrune.exe\",\r\n"
              "    \"Müller notları\",\r\n"
              "    \"Zeta\",\r\n"
              "    \"_internal\",\r\n"
              "    \"alpha\",\r\n"
              "    \"uninstall.exe\",\r\n"
              "    \"\xEF\xBC\xA1\",\r\n"
              "    \"\xF0\x9F\x98\x80\"\r\n"
              "  ]\r\n"
              "}");
}

TEST(MarkerText, SpecialCharactersStayOneLineAndReadBack) {
    std::string text = marker_text({"a\nb"}, "1.0 \"beta\"\n");
    auto parsed = parse_marker(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["version"], "1.0 \"beta\"\n");
    // The writer keeps "a\nb" although it can't be a Windows file name; such names are filtered
    // only when owned_entries takes them from a marker.
    EXPECT_EQ((*parsed)["entries"], nlohmann::json::array({".kestrune-install.json", "a\nb"}));
    // Every line break in the file is CR LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looking one byte back is in range because the text starts with "{", so no line break
        // sits at index 0.
        if (text[i] == '\n') {
            EXPECT_EQ(text[i - 1], '\r') << i;
        }
    }
}

TEST(ParseMarker, Cases) {
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    // The encoding cases fail before the parser runs: C3 opens a two-byte sequence that 28 cannot
    // continue, and FF never occurs in UTF-8. Blanks around the object are plain JSON whitespace
    // and pass, whereas any other trailing text makes the whole document invalid.
    const Case cases[] = {
        {"current id", marker_json("Kestrune"), true},
        {"legacy id", marker_json("Tindrelux"), true},
        {"id in lower case", marker_json("kestrune"), false},
        {"other product", marker_json("Otherapp"), false},
        {"id not a text", "{\"app_id\": 1}", false},
        {"no id", "{\"entries\": []}", false},
        {"not an object", "[\"Kestrune\"]", false},
        {"byte-order mark", "\xEF\xBB\xBF" + marker_json("Kestrune"), false},
        {"invalid UTF-8 in a value", marker_json("Kestrune", ", \"name\": \"\xC3\x28\""), false},
        {"invalid UTF-8 outside strings", marker_json("Kestrune") + " \xFF", false},
        {"trailing text", marker_json("Kestrune") + " x", false},
        {"truncated", "{\"app_id\": \"Kestrune\"", false},
        {"empty", "", false},
        {"blank around", " \r\n" + marker_json("Kestrune") + "\r\n", true},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_marker(c.bytes).has_value(), c.accepted) << c.what;
}

TEST(ReadMarker, TriesEachNameInOrder) {
    MemFolder f;
    // Any of the three names may carry any accepted identifier.
    f.files[LEGACY_MARKER_NAMES[0]] = marker_json("Kestrune", ", \"version\": \"b\"");
    auto m = read_marker(f);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["version"], "b");

    // A damaged or foreign current marker gives way to a valid legacy one.
    f.files.clear();
    // Cut off after the comma, so it does not parse, and the search moves on to the next name
    // instead of stopping at the first file found.
    f.files[MARKER_NAME] = "{\"app_id\": \"Kestrune\", ";
    f.files[LEGACY_MARKER_NAMES[1]] = marker_json("Brenvoll", ", \"version\": \"t\"");
    m = read_marker(f);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["version"], "t");

    // Valid JSON this time, but with a foreign identifier. The legacy marker with version "t" is
    // still in place from the step above and has to be found again.
    f.files[MARKER_NAME] = marker_json("Otherapp");
    f.files[LEGACY_MARKER_NAMES[0]] = std::nullopt;  // present but unreadable
    m = read_marker(f);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["version"], "t");

    // The current name wins when it is valid.
    f.files[MARKER_NAME] = marker_json("Kestrune", ", \"version\": \"k\"");
    // The legacy marker with "t" is still valid here, so getting "k" proves the order of the
    // search.
    EXPECT_EQ((*read_marker(f))["version"], "k");

    EXPECT_FALSE(read_marker(MemFolder{}));
}

TEST(LooksInstalled, Cases) {
    struct Case {
        const char* what;
        Names files;
        Names dirs;
        bool installed;
    };
    // No case holds a marker, so the answer rests on the fallback alone: the support folder must
    // be a directory and a current or legacy executable must be a regular file.
    const Case cases[] = {
        {"empty", {}, {}, false},
        {"only the uninstaller", {"uninstall.exe"}, {}, false},
        {"uninstaller and support folder", {"uninstall.exe"}, {"_internal"}, false},
        {"executable without support folder", {"Kestrune.exe"}, {}, false},
        {"executable and support folder", {"Kestrune.exe"}, {"_internal"}, true},
        {"legacy executable and support folder", {"Brenvoll.exe"}, {"_internal"}, true},
        {"support folder is a file", {"Kestrune.exe", "_internal"}, {}, false},
        {"executable is a folder", {}, {"Kestrune.exe", "_internal"}, false},
    };
    for (const auto& c : cases) {
        MemFolder f;
        for (const auto& n : c.files) f.files[n] = "";
        for (const auto& n : c.dirs) f.dirs.insert(n);
        EXPECT_EQ(looks_installed(f), c.installed) << c.what;
    }

    // Without a support folder the marker alone decides, so changing its identifier flips the
    // answer.
    MemFolder marked;
    marked.files[LEGACY_MARKER_NAMES[1]] = marker_json("Kestrune");
    EXPECT_TRUE(looks_installed(marked));
    marked.files[LEGACY_MARKER_NAMES[1]] = marker_json("Otherapp");
    EXPECT_FALSE(looks_installed(marked));
}

TEST(OwnedEntries, WithoutMarker) {
    // The four fixed names are listed even for an empty folder, so a caller must cope with entries
    // that do not exist. Legacy names appear only when the file is there.
    EXPECT_EQ(owned_entries(MemFolder{}),
              (Names{"Kestrune.exe", "_internal", "uninstall.exe", ".kestrune-install.json"}));

    MemFolder legacy;
    legacy.files["Tindrelux.exe"] = "";
    // A legacy marker file is owned because it exists; its content need not parse.
    legacy.files[".tindrelux-install.json"] = "not json";
    EXPECT_EQ(owned_entries(legacy), (Names{"Kestrune.exe", "_internal", "Tindrelux.exe", "uninstall.exe",
                                            ".tindrelux-install.json", ".kestrune-install.json"}));
}

TEST(OwnedEntries, MarkerEntriesFilteredAndClosingGroupLast) {
    MemFolder f;
    // Only "extra" and "notes.txt" add something. The executable and support folder are already in
    // the list, the uninstaller and the marker's own name are moved to the closing group, and the
    // rest are dots and blanks or hold a separator or colon.
    f.files[MARKER_NAME] = marker_json(
        "Kestrune",
        ", \"entries\": [\".kestrune-install.json\", \"Kestrune.exe\", \"_internal\", \"uninstall.exe\","
        " \"extra\", \"..\", \"a/b\", \"x:y\", \"notes.txt\", \" . \"]");
    f.files[".brenvoll-install.json"] = "{}";
    EXPECT_EQ(owned_entries(f), (Names{"Kestrune.exe", "_internal", "extra", "notes.txt", "uninstall.exe",
                                       ".brenvoll-install.json", ".kestrune-install.json"}));
}

TEST(OwnedEntries, RefusesNamesThatAreNotPlainEntryNames) {
    MemFolder f;
    // The doubled backslashes leave escapes for the JSON parser, so the rules see a real NUL and a
    // real tab. Of "keep me" and "KEEP ME" the first spelling stays.
    f.files[MARKER_NAME] = marker_json(
        "Kestrune",
        ", \"entries\": [\"\", \".\", \"...\", \" \", \"a\\\\b\", \"a*\", \"a?\", \"a\\\"\", \"a<\", \"a>\","
        " \"a|\", \"\\u0000\", \"a\\u0000b\", \"tab\\there\", 7, null, [\"x\"], {\"n\": \"y\"},"
        " \"keep me\", \".config\", \"KEEP ME\", \"KESTRUNE.EXE\", \".KESTRUNE-INSTALL.JSON\"]");
    // Entry names are one entry whatever their letter case: a marker listing
    // its own name in capitals must still leave the marker for last.
    EXPECT_EQ(owned_entries(f),
              (Names{"Kestrune.exe", "_internal", "keep me", ".config", "uninstall.exe", ".kestrune-install.json"}));
}

// A marker of tens of thousands of names (a damaged or planted one) costs
// n log n, and names past the cap are not taken.
TEST(OwnedEntries, ALongListIsCheckedQuicklyAndCapped) {
    std::string list;
    // Gives "n0", "N0", "n1", "N1" and so on: 40000 names, 20000 of them distinct once case is
    // folded.
    for (int i = 0; i < 20000; ++i) list += (i ? ", \"n" : "\"n") + std::to_string(i) + "\", \"N" + std::to_string(i) + "\"";
    MemFolder f;
    f.files[MARKER_NAME] = marker_json("Kestrune", ", \"entries\": [" + list + "]");
    const Names owned = owned_entries(f);
    // The executable and support folder, 4096 names from the marker, then the uninstaller and the
    // marker: 4100. It is an ASSERT because the lines below index into the list.
    ASSERT_EQ(owned.size(), 2 + MAX_MARKER_ENTRIES + 2);
    EXPECT_EQ(owned[2], "n0");  // the capital duplicate is one entry with it
    EXPECT_EQ(owned[3], "n1");
    // Index 4097 holds "n4095": skipped duplicates do not use up the cap.
    EXPECT_EQ(owned[2 + MAX_MARKER_ENTRIES - 1], "n" + std::to_string(MAX_MARKER_ENTRIES - 1));
    EXPECT_EQ(owned.back(), MARKER_NAME);
}

TEST(OwnedEntries, EntriesThatAreNotAListNameNothing) {
    MemFolder f;
    // The marker itself stays valid; only its "entries" value is ignored.
    f.files[MARKER_NAME] = marker_json("Kestrune", ", \"entries\": \"extra\"");
    EXPECT_EQ(owned_entries(f), (Names{"Kestrune.exe", "_internal", "uninstall.exe", ".kestrune-install.json"}));
}

TEST(AcceptableEntryName, Cases) {
    // Surrounding blanks and dots are accepted as they stand, as long as something else is left.
    for (const char* ok : {"a", ".a", "a.", " a ", "..a..", "Kestrune.exe", "ü"}) EXPECT_TRUE(acceptable_entry_name(ok)) << ok;
    for (const char* bad : {"", ".", "..", " . ", "a/b", "a\\b", "C:", "*", "?", "\"", "<", ">", "|", "\x7F", "\x1F"})
        EXPECT_FALSE(acceptable_entry_name(bad)) << bad;
    // Needs the explicit length: as a C string it would end at the NUL and test the empty name
    // again.
    EXPECT_FALSE(acceptable_entry_name(std::string_view("\0", 1)));
}

#ifdef _WIN32

TEST(MarkerOnDisk, WriteListsTheFolderAndReadsBack) {
    testing::TempDir t;
    std::string dir = t.make_dir("inst");
    win::write_file(join_path(dir, STAGING_TAG), APP_ID);
    win::write_file(join_path(dir, "Kestrune.exe"), "MZ");
    win::write_file(join_path(dir, "uninstall.exe"), "MZ");
    win::create_dirs(join_path(dir, "_internal"));
    // The listing finds this file too, yet the marker's name must appear only once in the result.
    win::write_file(join_path(dir, MARKER_NAME), "old marker, replaced");

    write_marker(dir, "8.2.0");

    EXPECT_EQ(win::read_file(join_path(dir, MARKER_NAME)),
              "{\r\n  \"app_id\": \"Kestrune\",\r\n  \"name\": \"Kestrune\",\r\n  \"version\": \"8.2.0\",\r\n"
              "  \"entries\": [\r\n    \".kestrune-install.json\",\r\n    \"Kestrune.exe\",\r\n"
              "    \"_internal\",\r\n    \"uninstall.exe\"\r\n  ]\r\n}");
    EXPECT_TRUE(looks_installed(dir));
    EXPECT_EQ((*read_marker(dir))["version"], "8.2.0");
    EXPECT_EQ(owned_entries(dir), (Names{"Kestrune.exe", "_internal", "uninstall.exe", ".kestrune-install.json"}));
}

TEST(MarkerOnDisk, RealFolderRules) {
    testing::TempDir t;
    std::string dir = t.make_dir("plain");
    win::write_file(join_path(dir, "uninstall.exe"), "MZ");
    EXPECT_FALSE(looks_installed(dir));
    // A folder of the marker's name is no marker.
    win::create_dirs(join_path(dir, MARKER_NAME));
    // Reading a directory fails, and that failure must count as no marker rather than reach the
    // caller.
    EXPECT_FALSE(read_marker(dir));

    std::string old = t.make_dir("old");
    win::write_file(join_path(old, "Brenvoll.exe"), "MZ");
    win::create_dirs(join_path(old, "_internal"));
    EXPECT_TRUE(looks_installed(old));
    EXPECT_EQ(owned_entries(old),
              (Names{"Kestrune.exe", "_internal", "Brenvoll.exe", "uninstall.exe", ".kestrune-install.json"}));
}

TEST(MarkerOnDisk, WriteErrorsReachTheCaller) {
    testing::TempDir t;
    // Listing comes before writing, so a missing folder must not pass for an empty one.
    EXPECT_ANY_THROW(write_marker(join_path(t.root(), "missing"), "1"));
}

TEST(MarkerOnDisk, AMarkerBeyondTheReadLimitCountsAsDamaged) {
    // A valid marker padded with blanks: parsed whole it would be accepted.
    const std::string valid = "{\"app_id\": \"Kestrune\", \"entries\": [\"notes.txt\"]}";
    struct Case {
        std::uint64_t size;
        bool read;
    };
    // Exactly at the limit and one byte past it, each in a fresh folder.
    for (const Case& c : {Case{win::OWN_FILE_LIMIT, true}, Case{win::OWN_FILE_LIMIT + 1, false}}) {
        testing::TempDir t;
        std::string dir = t.make_dir("inst");
        std::string text = valid;
        // Trailing blanks are valid JSON, so size is the only thing that differs between the two
        // cases.
        text.resize(static_cast<std::size_t>(c.size), ' ');
        win::write_file(join_path(dir, MARKER_NAME), text);
        EXPECT_EQ(read_marker(dir).has_value(), c.read) << c.size;
        EXPECT_EQ(looks_installed(dir), c.read) << c.size;
    }
}

TEST(MarkerOnDisk, LongFolderPath) {
    testing::TempDir t;
    // 300 characters lie beyond the classic MAX_PATH of 260.
    std::string dir = t.root();
    while (dir.size() < 300) dir = join_path(dir, "a-rather-long-folder-name-0123456789");
    win::create_dirs(dir);
    write_marker(dir, "1");
    EXPECT_TRUE(looks_installed(dir));
}

#endif

}  // namespace
}  // namespace kes
