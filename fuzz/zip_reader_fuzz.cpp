// libFuzzer target: the input is opened as an archive and every member is
// extracted into a discarding sink, with its name checked as the extractor
// would. Anything but ZipError escaping, a crash, a leak, a sanitizer report
// or a hang is a bug. Seeds: fuzz/corpus/zip_reader_fuzz/ (copies of small
// fixtures from installer/engine/archive/testdata/zip/good/, which fuzz/run.sh picks
// up); the other fixtures make good seeds too. Dictionary: fuzz/zip_reader.dict.
#include <cstddef>
#include <cstdint>

#include "installer/engine/archive/zip_names.h"
#include "installer/engine/archive/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kes::MemorySource src(data, size);
    try {
        kes::ZipReader zip(src);
        for (std::size_t i = 0; i < zip.entries().size(); ++i) {
            const kes::ZipEntry& e = zip.entries()[i];
            (void)kes::safe_member_path(e.name);
            try {
                kes::DiscardSink sink;
                zip.extract(i, sink);
                // What was extracted is what the directory declared.
                if (sink.bytes != e.uncompressed_size) __builtin_trap();
            } catch (const kes::ZipError&) {
                // A damaged member; the others are still tried.
            }
        }
    } catch (const kes::ZipError&) {
    }
    return 0;
}
