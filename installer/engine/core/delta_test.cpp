/*
 * Checks parse_delta_manifest and delta_base_files against one sound description held as a JSON
 * document. good_manifest builds it afresh, a test changes a field or two, and dump() gives the
 * text that the parser takes together with the size of delta.bin. The first test reads the fields
 * and the list of bases back, the second pins letter case in digests, and the last expects
 * DeltaManifestError for a table of changes. The sizes, offsets and digests in good_manifest fit
 * together, so an edit there shifts what the table proves.
 */
#include "installer/engine/core/delta.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace kes {
namespace {

// Digests of the right length. In good_manifest C belongs to the base of both patches and B to
// their result, while A serves the file taken as it is.
const std::string A(64, 'a');
const std::string B(64, 'b');
const std::string C(64, 'c');

// The two patches fill a delta.bin of 10 bytes exactly: bytes 0 to 6, then 7 to 9. Their base is
// spelled core.dll and CORE.dll but carries one size and one digest, as a single installed file
// must.
nlohmann::json good_manifest() {
    return {{"format", 1},
            {"base_version", "1.0.0"},
            {"version", "1.1.0"},
            {"files",
             {{{"name", "Kestrune.exe"}, {"size", 10}, {"sha256", A}, {"from", "same"},
               {"base", "Kestrune.exe"}, {"base_size", 10}, {"base_sha256", A}},
              {{"name", "_internal/core.dll"}, {"size", 20}, {"sha256", B}, {"from", "patch"},
               {"base", "_internal/core.dll"}, {"base_size", 18}, {"base_sha256", C},
               {"patch_offset", 0}, {"patch_size", 7}},
              {{"name", "_internal/new.txt"}, {"size", 5}, {"sha256", B}, {"from", "whole"}},
              // Two new files made from one installed file.
              {{"name", "_internal/copy.dll"}, {"size", 20}, {"sha256", B}, {"from", "patch"},
               {"base", "_internal/CORE.dll"}, {"base_size", 18}, {"base_sha256", C},
               {"patch_offset", 7}, {"patch_size", 3}}}}};
}

TEST(DeltaManifest, ReadsEveryKindOfFileAndItsBasesOnce) {
    DeltaManifest m = parse_delta_manifest(good_manifest().dump(), 10);
    EXPECT_EQ(m.base_version, "1.0.0");
    EXPECT_EQ(m.version, "1.1.0");
    ASSERT_EQ(m.files.size(), 4u);
    EXPECT_EQ(m.files[0].from, DeltaSource::same);
    EXPECT_EQ(m.files[1].from, DeltaSource::patch);
    EXPECT_EQ(m.files[1].patch_size, 7u);
    EXPECT_EQ(m.files[2].from, DeltaSource::whole);
    EXPECT_EQ(m.files[2].base, "");

    std::vector<DeltaBaseFile> bases = delta_base_files(m);
    ASSERT_EQ(bases.size(), 2u);  // _internal/core.dll in either letter case is one file
    EXPECT_EQ(bases[0].name, "Kestrune.exe");
    // The spelling kept is that of the first entry naming the base, files[1], not the CORE.dll of
    // files[3].
    EXPECT_EQ(bases[1].name, "_internal/core.dll");
    EXPECT_EQ(bases[1].sha256, C);

    // Below the top, the setup's own names are ordinary files.
    nlohmann::json doc = good_manifest();
    // At the top the name is reserved: the table below refuses UNINSTALL.EXE as a base there.
    doc["files"][2]["name"] = "_internal/uninstall.exe";
    EXPECT_NO_THROW(parse_delta_manifest(doc.dump(), 10));
}

TEST(DeltaManifest, DigestsInCapitalsAreTheSameDigest) {
    nlohmann::json doc = good_manifest();
    doc["files"][0]["sha256"] = std::string(64, 'A');
    // The two digests of a "same" entry must agree, so both change and letter case stays the one
    // thing tested.
    doc["files"][0]["base_sha256"] = std::string(64, 'A');
    EXPECT_EQ(parse_delta_manifest(doc.dump(), 10).files[0].sha256, A);
}

// Every way a description can be broken or hostile is refused as a whole.
TEST(DeltaManifest, RefusesWhatDescribesNoSafeDelta) {
    // change is a plain function pointer, so the lambdas can capture nothing; they reach A and B
    // because those live at namespace scope.
    struct Case {
        const char* what;
        void (*change)(nlohmann::json&);
        std::uint64_t patches = 10;
    };
    // files[3] starts at byte 7: with 4 bytes it would end at 11, past the 10 there are, and moved
    // to offset 5 it runs into files[1]. The last case leaves the text alone and claims an empty
    // delta.bin instead.
    const Case cases[] = {
        {"another format", [](nlohmann::json& d) { d["format"] = 2; }},
        {"no base version", [](nlohmann::json& d) { d.erase("base_version"); }},
        {"an empty version", [](nlohmann::json& d) { d["version"] = ""; }},
        {"files not a list", [](nlohmann::json& d) { d["files"] = nlohmann::json::object(); }},
        {"a name that climbs out", [](nlohmann::json& d) { d["files"][2]["name"] = "../evil.dll"; }},
        {"an absolute name", [](nlohmann::json& d) { d["files"][2]["name"] = "C:/Windows/evil.dll"; }},
        {"a base that climbs out", [](nlohmann::json& d) { d["files"][0]["base"] = "_internal/../../x"; }},
        {"a base on another drive", [](nlohmann::json& d) { d["files"][1]["base"] = "\\\\server\\share\\x"; }},
        {"a stream as base", [](nlohmann::json& d) { d["files"][0]["base"] = "Kestrune.exe:secret"; }},
        {"a device as name", [](nlohmann::json& d) { d["files"][2]["name"] = "_internal/NUL.txt"; }},
        {"a directory as name", [](nlohmann::json& d) { d["files"][2]["name"] = "_internal/"; }},
        {"the marker as a file", [](nlohmann::json& d) { d["files"][2]["name"] = ".kestrune-install.json"; }},
        {"the uninstaller as a base", [](nlohmann::json& d) { d["files"][0]["base"] = "UNINSTALL.EXE"; }},
        {"the marker as a base", [](nlohmann::json& d) { d["files"][0]["base"] = ".Kestrune-Install.json"; }},
        {"one name twice, in two letter cases", [](nlohmann::json& d) { d["files"][2]["name"] = "KESTRUNE.EXE"; }},
        {"an unknown source", [](nlohmann::json& d) { d["files"][2]["from"] = "download"; }},
        {"a short digest", [](nlohmann::json& d) { d["files"][2]["sha256"] = "abc"; }},
        {"a digest that is no hex", [](nlohmann::json& d) { d["files"][2]["sha256"] = std::string(64, 'g'); }},
        {"a negative size", [](nlohmann::json& d) { d["files"][2]["size"] = -1; }},
        {"a size as text", [](nlohmann::json& d) { d["files"][2]["size"] = "5"; }},
        {"same with another digest", [](nlohmann::json& d) { d["files"][0]["sha256"] = B; }},
        {"one base with two digests", [](nlohmann::json& d) { d["files"][3]["base_sha256"] = A; }},
        {"a patch past the end", [](nlohmann::json& d) { d["files"][3]["patch_size"] = 4; }},
        {"a patch of no bytes", [](nlohmann::json& d) { d["files"][1]["patch_size"] = 0; }},
        {"a patch whose end wraps around",
         [](nlohmann::json& d) { d["files"][1]["patch_size"] = UINT64_MAX; }},
        {"two patches that overlap", [](nlohmann::json& d) { d["files"][3]["patch_offset"] = 5; }},
        {"a patch file too large for any patch",
         [](nlohmann::json& d) { d["files"][1]["size"] = DELTA_WINDOWED_FILE_LIMIT + 1; }},
        {"no delta.bin for its patches", [](nlohmann::json&) {}, 0},
    };
    for (const Case& c : cases) {
        // Starting from a fresh document keeps the change of one case from causing the refusal of
        // the next.
        nlohmann::json doc = good_manifest();
        c.change(doc);
        EXPECT_THROW(parse_delta_manifest(doc.dump(), c.patches), DeltaManifestError) << c.what;
    }
    // "" and "{" are not JSON at all, "[]" and "null" are JSON but no object. All four must
    // surface as DeltaManifestError, not as an exception of the JSON library.
    for (const char* text : {"", "[]", "{", "null"})
        EXPECT_THROW(parse_delta_manifest(text, 10), DeltaManifestError) << text;
}

}  // namespace
}  // namespace kes
