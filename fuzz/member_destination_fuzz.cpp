// libFuzzer target: a package member name, mapped to where the extractor
// would write it. Whatever the name, an accepted destination lies strictly
// below the extraction folder (compared case-folded) and has no "." or ".."
// component; anything else, a crash or a sanitizer report is a bug.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/base/path_text.h"
#include "installer/engine/ops/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string root = "C:\\Users\\İsmail\\AppData\\Local\\Programs\\Kestrune.~kesetup-new";
    std::string_view name(reinterpret_cast<const char*>(data), size);
    auto dest = kes::member_destination(root, name);
    if (!dest) return 0;
    const std::string folded = kes::fold_case(*dest);
    const std::string prefix = kes::fold_case(root) + "\\";
    if (folded.size() <= prefix.size() || folded.compare(0, prefix.size(), prefix) != 0) __builtin_trap();
    std::string_view rest(*dest);
    rest.remove_prefix(root.size() + 1);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos ||
            part.find(':') != std::string_view::npos)
            __builtin_trap();
        start = end + 1;
    }
    return 0;
}
