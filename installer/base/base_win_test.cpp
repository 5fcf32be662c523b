#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "installer/base/error_win.h"
#include "installer/base/sha256_win.h"

namespace kes {
namespace {

// Known digests (FIPS 180-2's examples and the empty input), whole and fed in
// uneven pieces: the pieces must add up to the same digest.
TEST(Sha256, KnownDigestsWholeAndInPieces) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::sha256_hex(c.bytes), c.hex) << c.bytes.size();
        EXPECT_EQ(win::sha256(c.bytes).size(), 32u);
        win::Sha256 pieces;
        for (std::size_t at = 0, step = 1; at < c.bytes.size(); at += step, step = step * 3 + 1)
            pieces.update(c.bytes.data() + at, std::min(step, c.bytes.size() - at));
        EXPECT_EQ(pieces.finish_hex(), c.hex) << c.bytes.size();
    }
}

// A failed native call carries its call, its path and the NTSTATUS itself,
// while its code and text are those of the Win32 error it stands for.
TEST(StatusError, KeepsTheStatusForTheLogAndTheWin32ErrorForCallers) {
    const LONG dll_not_found = static_cast<LONG>(0xC0000135L);
    const win::OsError e = win::status_error(dll_not_found, "BCryptOpenAlgorithmProvider", "C:\\p\\payload.zip");
    EXPECT_EQ(e.code(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(std::string(e.what()), win::error_text(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(e.context().log_suffix(), " [çağrı: BCryptOpenAlgorithmProvider; yol: C:\\p\\payload.zip; kod: 0xC0000135]");
}

}  // namespace
}  // namespace kes
