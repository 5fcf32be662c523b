// The names of the setup's own folders beside an installation, and their tag.
#include "installer/engine/core/sibling_tag.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "installer/foundation/identity.h"
#include "tests/support/temp_dir.h"
#endif

namespace kes {
namespace {

TEST(Sibling, IsTheFolderNameWithTheSuffixInTheSameParent) {
    EXPECT_EQ(sibling("C:\\Apps\\Kestrune", ".~kesetup-old"), "C:\\Apps\\Kestrune.~kesetup-old");
    EXPECT_EQ(sibling("C:\\Apps\\Kestrune\\", ".~kesetup-new"), "C:\\Apps\\Kestrune.~kesetup-new");
    EXPECT_EQ(sibling("\\\\srv\\share\\K", ".~kesetup-new"), "\\\\srv\\share\\K.~kesetup-new");
}

#ifdef _WIN32

// Only a real folder that holds the tag as a file is tagged: not an empty
// folder, nor one whose tag is a folder, nor a file where the folder belongs.
// (Wine cannot create a link; the refusal of one rests on win::is_real_dir.)
TEST(TaggedSibling, OnlyARealFolderHoldingTheTagFile) {
    testing::TempDir t;
    t.write("tagged\\" + STAGING_TAG, APP_ID);
    t.write("tagged\\Kestrune.exe", "exe");
    t.make_dir("empty");
    t.write("foreign\\notes.txt", "mine");
    t.make_dir("tag_is_a_folder\\" + STAGING_TAG);
    t.write("a_file", "x");
    struct Case {
        const char* name;
        bool tagged;
    };
    const Case cases[] = {
        {"tagged", true}, {"empty", false}, {"foreign", false}, {"tag_is_a_folder", false},
        {"a_file", false}, {"missing", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_tagged_sibling(t.path(c.name)), c.tagged) << c.name;
}

#endif

}  // namespace
}  // namespace kes
