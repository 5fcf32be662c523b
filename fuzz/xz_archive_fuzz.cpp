// libFuzzer target: the input is opened as a compressed package (an .xz file
// of independent blocks): its index is read, every block decoded into a
// digest, and the ZIP inside listed and every member checked through a
// reader that decodes blocks on demand, reading backwards as well as forwards.
// Anything but ZipError escaping, a crash, a leak, a sanitizer report or a
// hang is a bug. Seeds: fuzz/corpus/xz_archive_fuzz/ (small packages written
// by tools/compress_payload.py).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "installer/engine/archive/xz_archive.h"

namespace {

struct Count : kes::DigestSink {
    std::uint64_t bytes = 0;
    void update(const void*, std::size_t n) override { bytes += n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kes::MemorySource file(data, size);
    try {
        kes::XzArchive archive(file, 8u << 20);
        Count all;
        kes::digest_xz_archive(archive, file, all);
        if (all.bytes != archive.size()) __builtin_trap();
        kes::XzArchiveSource source(archive, std::make_unique<kes::MemorySource>(data, size), nullptr);
        kes::ZipReader zip(source);
        for (std::size_t k = zip.entries().size(); k-- > 0;) {
            try {
                zip.verify(k);
            } catch (const kes::ZipError&) {
            }
        }
    } catch (const kes::ZipError&) {
    }
    return 0;
}
