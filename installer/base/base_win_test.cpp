#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/sha256_win.h"
#include "tests/support/temp_dir.h"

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

class FileIoTest : public ::testing::Test {
protected:
    testing::TempDir dir;

    win::unique_file open(const std::string& path, DWORD access, DWORD disposition) {
        win::unique_file h(CreateFileW(win::long_path(path).c_str(), access, 0, nullptr, disposition,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(static_cast<bool>(h)) << path;
        return h;
    }
};

// What write_all writes, read_exactly reads back whole, also past the size of
// one system call; reading past the end fails, naming the call and the file.
TEST_F(FileIoTest, WriteAllAndReadExactlyAgree) {
    const std::string path = dir / "data.bin";
    std::string bytes((17u << 20) + 5, '\0');  // larger than one ReadFile or WriteFile is given
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 13));
    {
        win::unique_file out = open(path, GENERIC_WRITE, CREATE_NEW);
        win::write_all(out.get(), bytes, path);
    }
    win::unique_file in = open(path, GENERIC_READ, OPEN_EXISTING);
    std::string back(bytes.size(), '\0');
    win::read_exactly(in.get(), back.data(), back.size(), path);
    EXPECT_TRUE(back == bytes);
    char more = 0;
    try {
        win::read_exactly(in.get(), &more, 1, path);
        ADD_FAILURE() << "read past the end";
    } catch (const win::OsError& e) {
        EXPECT_EQ(e.code(), static_cast<DWORD>(ERROR_HANDLE_EOF));
        EXPECT_EQ(e.context().call, "ReadFile");
        EXPECT_EQ(e.context().path, path);
    }
}

TEST_F(FileIoTest, AFailedWriteNamesTheCallAndTheFile) {
    const std::string path = dir.write("read-only.bin", "x");
    win::unique_file in = open(path, GENERIC_READ, OPEN_EXISTING);  // not open for writing
    try {
        win::write_all(in.get(), "bytes", path);
        ADD_FAILURE() << "wrote through a handle without write access";
    } catch (const win::OsError& e) {
        EXPECT_EQ(e.code(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(e.context().call, "WriteFile");
        EXPECT_EQ(e.context().path, path);
    }
}

}  // namespace
}  // namespace kes
