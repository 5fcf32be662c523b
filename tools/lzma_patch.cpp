// lzma_patch [--windowed SEGMENT MARGIN] BASE RESULT OUT: writes RESULT as a
// raw LZMA2 stream with BASE as its preset dictionary, or (--windowed) as the
// segments of a windowed patch, each against its window of BASE
// (installer/engine/archive/lzma_patch.h, the settings the setup decodes
// with). tools/stage_package.py runs it for the uninstaller against the
// setup's program image, tools/build_delta.py for a delta's patches; they put
// the header (sizes and SHA-256 digests) in front. Native: linked against Debian's liblzma-dev, whose
// version fixes the bytes, so the same input gives the same patch.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "installer/engine/archive/lzma_patch.h"

namespace {

std::string read_all(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error(std::string("cannot read ") + path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main(int argc, char** argv) {
    // lzma_patch [--windowed SEGMENT MARGIN] BASE RESULT OUT
    bool windowed = false;
    unsigned long segment = 0, margin = 0;
    if (argc == 7 && std::string(argv[1]) == "--windowed") {
        windowed = true;
        segment = std::stoul(argv[2]);
        margin = std::stoul(argv[3]);
        argv += 3;
        argc -= 3;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: lzma_patch [--windowed SEGMENT MARGIN] BASE RESULT OUT\n");
        return 2;
    }
    try {
        const std::string base = read_all(argv[1]);
        const std::string result = read_all(argv[2]);
        const std::string stream =
            windowed ? kes::encode_windowed_lzma_patch(base, result, static_cast<std::uint32_t>(segment),
                                                       static_cast<std::uint32_t>(margin))
                     : kes::encode_lzma_patch(base, result);
        // Checked before it is written: what the setup will do with it.
        kes::LzmaPatchHeader h;
        h.windowed = windowed;
        h.base_size = base.size();
        h.result_size = result.size();
        h.stream = stream;
        std::string decoded;
        if (windowed) {
            for (const kes::LzmaWindow& w : kes::lzma_patch_windows(h))
                decoded += kes::decode_lzma_patch(std::string_view(base).substr(w.base_offset, w.base_size), w.stream,
                                                  w.result_size);
        } else {
            decoded = kes::decode_lzma_patch(base, stream, result.size());
        }
        if (decoded != result) throw std::runtime_error("the patch does not decode to the result");
        const std::string tmp = std::string(argv[3]) + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
            if (!out.flush()) throw std::runtime_error("cannot write " + tmp);
        }
        if (std::rename(tmp.c_str(), argv[3]) != 0) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lzma_patch: %s\n", e.what());
        return 1;
    }
    return 0;
}
