#include "installer/engine/archive/lzma_patch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kes {
namespace {

// A 32-byte digest for the tests, which must build natively too (the setup
// hands in CNG's SHA-256): FNV-1a under four seeds. Any change of the bytes
// changes it, which is all the checks need here.
std::string test_digest(std::string_view bytes) {
    std::string out;
    for (std::uint64_t seed : {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x1234567887654321ull, 0x0f0f0f0ff0f0f0f0ull}) {
        std::uint64_t h = seed;
        for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(h >> (8 * i)));
    }
    return out;
}

// Program-like bytes: words, numbers and runs, compressible but not trivial.
std::string program_like(std::size_t size, std::uint32_t seed) {
    std::string s;
    std::uint32_t x = seed;
    while (s.size() < size) {
        x = x * 1664525u + 1013904223u;
        s += "fn_" + std::to_string(x % 997) + "(" + std::to_string(x >> 20) + ");";
        if (x % 7 == 0) s += std::string(x % 40, static_cast<char>(x >> 24));
    }
    s.resize(size);
    return s;
}

// The base with a few spans changed, one inserted and one removed: the next
// version of a program, or its twin with other resources.
std::string edited(std::string base) {
    base.replace(1000, 16, "sixteen new byte");
    base.insert(base.size() / 2, "an inserted span of bytes");
    base.erase(base.size() - 5000, 300);
    return base;
}

std::string patch_of(std::string_view base, std::string_view result) {
    return lzma_patch_header(base.size(), test_digest(base), result.size(), test_digest(result)) +
           encode_lzma_patch(base, result);
}

TEST(LzmaPatch, RoundTripsAndStaysSmall) {
    const std::string base = program_like(200000, 1);
    struct Case {
        const char* name;
        std::string base, result;
    } cases[] = {
        {"edited copy", base, edited(base)},
        {"same bytes", base, base},
        {"empty base", "", program_like(5000, 2)},
        {"empty result", base, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string patch = patch_of(c.base, c.result);
        EXPECT_EQ(apply_lzma_patch(c.base, patch, 1 << 20, test_digest), c.result);
        EXPECT_EQ(patch, patch_of(c.base, c.result)) << "the same input gives the same bytes";
    }
    // Against its base a near-copy costs a few hundred bytes.
    EXPECT_LT(patch_of(base, edited(base)).size(), 600u);
}

TEST(LzmaPatch, RefusesWhatDoesNotFitItsBaseOrItsDeclaredResult) {
    const std::string base = program_like(200000, 3);
    const std::string result = edited(base);
    const std::string stream = encode_lzma_patch(base, result);
    const std::string good = patch_of(base, result);
    std::string other_base = base;
    other_base[100000] ^= 0x01;
    std::string digest_changed = good;
    digest_changed[8 + 8 + 32 + 8] ^= 0x01;  // first byte of the result's digest
    auto with_sizes = [&](std::uint64_t base_size, std::uint64_t result_size) {
        return lzma_patch_header(base_size, test_digest(base), result_size, test_digest(result)) + stream;
    };
    const std::string header = lzma_patch_header(base.size(), test_digest(base), result.size(), test_digest(result));
    struct Case {
        const char* name;
        std::string base, patch;
        std::uint64_t limit = 1 << 20;
    } cases[] = {
        {"another base of the same size", other_base, good},
        {"a shorter base", base.substr(1), good},
        {"stream cut short", base, good.substr(0, good.size() - 10)},
        {"stream cut to its header", base, header},
        {"bytes after the stream", base, good + "tail"},
        {"declared one byte short", base, with_sizes(base.size(), result.size() - 1)},
        {"declared one byte long", base, with_sizes(base.size(), result.size() + 1)},
        {"result digest changed", base, digest_changed},
        {"garbage stream", base, header + program_like(3000, 9)},
        {"no header", base, stream},
        {"header cut short", base, header.substr(0, 40)},
        {"empty", base, ""},
        {"sizes beyond the limit", base, good, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(apply_lzma_patch(c.base, c.patch, c.limit, test_digest), LzmaPatchError);
    }
    // A caller that hashed the base itself: its digest is what is checked.
    // The buffer it decodes into is reused: larger or smaller than the
    // result before, it ends as exactly the result.
    for (std::string into : {std::string(), std::string(result.size() * 2, 'x'), std::string(7, 'y')}) {
        apply_lzma_patch(base, test_digest(base), good, 1 << 20, test_digest, into);
        EXPECT_EQ(into, result);
    }
    std::string into;
    EXPECT_THROW(apply_lzma_patch(base, test_digest(other_base), good, 1 << 20, test_digest, into), LzmaPatchError);
}

// The codec alone does not notice another base of the right size: it decodes
// to other bytes, which only the result's digest refuses.
TEST(LzmaPatch, AnotherBaseDecodesToOtherBytesWithoutTheDigest) {
    const std::string base = program_like(200000, 4);
    const std::string result = edited(base);
    std::string other_base = base;
    for (std::size_t i = 0; i < other_base.size(); i += 4096) other_base[i] ^= 0x20;
    const std::string stream = encode_lzma_patch(base, result);
    std::string decoded;
    try {
        decoded = decode_lzma_patch(other_base, stream, result.size());
    } catch (const LzmaPatchError&) {
        return;  // refused outright: also fine
    }
    EXPECT_NE(decoded, result);
}

TEST(LzmaPatch, DecodesIntoTheDeclaredSizeOnly) {
    const std::string base = program_like(50000, 5);
    const std::string result = edited(base);
    const std::string stream = encode_lzma_patch(base, result);
    EXPECT_EQ(decode_lzma_patch(base, stream, result.size()), result);
    for (std::uint64_t declared : {std::uint64_t{0}, std::uint64_t{result.size() - 1}, std::uint64_t{result.size() + 1}}) {
        SCOPED_TRACE(declared);
        EXPECT_THROW(decode_lzma_patch(base, stream, declared), LzmaPatchError);
    }
}

// A file too large to hold with its base: segments, each against the base's
// bytes around its own place.
std::string windowed_patch_of(std::string_view base, std::string_view result, std::uint32_t segment,
                              std::uint32_t margin) {
    return lzma_patch_header(base.size(), test_digest(base), result.size(), test_digest(result), true) +
           encode_windowed_lzma_patch(base, result, segment, margin);
}

TEST(LzmaPatch, WindowedPatchesRoundTripSegmentBySegment) {
    const std::string base = program_like(700000, 6);
    // Changed in a few places, and shifted: 3 KB inserted early (well within
    // the margin), 2 KB cut late.
    std::string result = base;
    result.insert(20000, program_like(3000, 7));
    result.replace(400000, 64, std::string(64, '#'));
    result.erase(600000, 2000);
    struct Case {
        const char* name;
        std::string base, result;
    } cases[] = {
        {"changed and shifted", base, result},
        {"grown by a third (the windows scale)", base, base.substr(0, 350000) + program_like(230000, 8) + base.substr(350000)},
        {"empty result", base, ""},
        {"empty base", "", program_like(150000, 9)},
        {"one segment exactly", base.substr(0, LZMA_WINDOW_MIN), edited(base.substr(0, LZMA_WINDOW_MIN))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string patch = windowed_patch_of(c.base, c.result, LZMA_WINDOW_MIN, LZMA_WINDOW_MIN);
        EXPECT_TRUE(parse_lzma_patch(patch).windowed);
        EXPECT_EQ(apply_lzma_patch(c.base, patch, 1 << 20, test_digest), c.result);
    }
    // Each segment finds its bytes in its window: a few KB for 700 KB.
    EXPECT_LT(windowed_patch_of(base, result, LZMA_WINDOW_MIN, LZMA_WINDOW_MIN).size(), 8000u);
}

TEST(LzmaPatch, AWindowStaysInsideTheBaseAroundItsSegmentsPlace) {
    struct Case {
        std::uint64_t base, result, index;
        std::uint64_t result_offset, result_size, base_offset, base_size;  // what the window must be
    } cases[] = {
        {1000000, 1000000, 0, 0, 100000, 0, 150000},              // the first: nothing before the base's start
        {1000000, 1000000, 3, 300000, 100000, 250000, 200000},    // inside: the margin on both sides
        {1000000, 1000000, 9, 900000, 100000, 850000, 150000},    // the last: nothing after the base's end
        {1000000, 1050000, 10, 1000000, 50000, 902380, 97620},    // a shorter last segment, the place scaled
        {2000000, 1000000, 5, 500000, 100000, 950000, 200000},    // a base twice as large: the place doubles
        {0, 250000, 2, 200000, 50000, 0, 0},                      // no base at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const LzmaWindow w = lzma_patch_window(c.base, c.result, 100000, 50000, c.index);
        EXPECT_EQ(w.result_offset, c.result_offset);
        EXPECT_EQ(w.result_size, c.result_size);
        EXPECT_EQ(w.base_offset, c.base_offset);
        EXPECT_EQ(w.base_size, c.base_size);
    }
}

TEST(LzmaPatch, RefusesAWindowedPatchThatDoesNotFitItsHeader) {
    const std::string base = program_like(300000, 10);
    const std::string result = edited(base);
    const std::string good = windowed_patch_of(base, result, LZMA_WINDOW_MIN, LZMA_WINDOW_MIN);
    const std::string header = good.substr(0, LZMA_PATCH_HEADER_SIZE);
    const std::string body = good.substr(LZMA_PATCH_HEADER_SIZE);
    auto le = [](std::uint64_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        return out;
    };
    auto with_layout = [&](std::uint32_t segment, std::uint32_t margin) {
        return header + le(segment, 4) + le(margin, 4) + body.substr(8);
    };
    // Declares a result of 2^40 bytes: millions of segments, and far fewer bytes.
    const std::string huge = lzma_patch_header(base.size(), test_digest(base), 1ull << 40, test_digest(result), true) + body;
    struct Case {
        const char* name;
        std::string patch;
        std::uint64_t limit = 1 << 20;
    } cases[] = {
        {"segment below its bound", with_layout(LZMA_WINDOW_MIN - 1, LZMA_WINDOW_MIN)},
        {"segment above its bound", with_layout(LZMA_WINDOW_MAX + 1, LZMA_WINDOW_MIN)},
        {"margin above its bound", with_layout(LZMA_WINDOW_MIN, LZMA_WINDOW_MAX + 1)},
        {"another margin (other windows)", with_layout(LZMA_WINDOW_MIN, LZMA_WINDOW_MIN * 2)},
        {"the last segment cut short", good.substr(0, good.size() - 10)},
        {"a segment missing", good.substr(0, good.size() - 200)},
        {"bytes after the last segment", good + "tail"},
        {"no layout", header},
        {"more segments declared than carried", huge, 1ull << 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(apply_lzma_patch(base, c.patch, c.limit, test_digest), LzmaPatchError);
    }
}

}  // namespace
}  // namespace kes
