// The few CNG calls the package check makes, bound at run time to bcrypt.dll
// from the system folder (installer/base/system_dll_win.h says why). They keep
// the names and signatures of <bcrypt.h>, so callers are written as usual and
// the program is linked without the bcrypt import library.
#include <windows.h>
#include <bcrypt.h>

#include "installer/base/system_dll_win.h"

namespace {

constexpr NTSTATUS DLL_NOT_FOUND = static_cast<NTSTATUS>(0xC0000135L);

template <typename Fn>
Fn bcrypt_proc(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(kes::win::system_proc(L"bcrypt.dll", name)));
}

}  // namespace

// Each function looks its target up once; a missing DLL or entry fails the
// call honestly, as a failing CNG call would.
#define KES_BCRYPT_FORWARD(name, params, args)                                  \
    extern "C" NTSTATUS WINAPI name params {                                    \
        using Fn = NTSTATUS(WINAPI*) params;                                    \
        static const Fn fn = bcrypt_proc<Fn>(#name);                            \
        return fn ? fn args : DLL_NOT_FOUND;                                    \
    }

KES_BCRYPT_FORWARD(BCryptOpenAlgorithmProvider,
                   (BCRYPT_ALG_HANDLE * phAlgorithm, LPCWSTR pszAlgId, LPCWSTR pszImplementation, ULONG dwFlags),
                   (phAlgorithm, pszAlgId, pszImplementation, dwFlags))
KES_BCRYPT_FORWARD(BCryptCloseAlgorithmProvider, (BCRYPT_ALG_HANDLE hAlgorithm, ULONG dwFlags), (hAlgorithm, dwFlags))
KES_BCRYPT_FORWARD(BCryptCreateHash,
                   (BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE* phHash, PUCHAR pbHashObject, ULONG cbHashObject,
                    PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags),
                   (hAlgorithm, phHash, pbHashObject, cbHashObject, pbSecret, cbSecret, dwFlags))
KES_BCRYPT_FORWARD(BCryptHashData, (BCRYPT_HASH_HANDLE hHash, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags),
                   (hHash, pbInput, cbInput, dwFlags))
KES_BCRYPT_FORWARD(BCryptFinishHash, (BCRYPT_HASH_HANDLE hHash, PUCHAR pbOutput, ULONG cbOutput, ULONG dwFlags),
                   (hHash, pbOutput, cbOutput, dwFlags))
KES_BCRYPT_FORWARD(BCryptDestroyHash, (BCRYPT_HASH_HANDLE hHash), (hHash))
