// RAII owners for Win32 handles and COM pointers. Windows build only.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace kes::win {

// One owner template, one traits type per kind of handle (each knows its
// invalid value and how to close it).
template <typename Traits>
class unique_any {
public:
    using T = typename Traits::type;
    unique_any() = default;
    explicit unique_any(T h) : h_(h) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& o) noexcept : h_(std::exchange(o.h_, Traits::invalid())) {}
    unique_any& operator=(unique_any&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Traits::invalid()));
        return *this;
    }
    ~unique_any() { reset(); }

    T get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::invalid(); }
    T release() { return std::exchange(h_, Traits::invalid()); }
    void reset(T h = Traits::invalid()) {
        if (h_ != Traits::invalid()) Traits::close(h_);
        h_ = h;
    }
    T* put() {
        reset();
        return &h_;
    }

private:
    T h_ = Traits::invalid();
};

namespace detail {
struct file_traits {
    using type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { ::CloseHandle(h); }
};
struct handle_traits {
    using type = HANDLE;
    static HANDLE invalid() { return nullptr; }
    static void close(HANDLE h) { ::CloseHandle(h); }
};
struct find_traits {
    using type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { ::FindClose(h); }
};
struct change_traits {
    using type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { ::FindCloseChangeNotification(h); }
};
struct hkey_traits {
    using type = HKEY;
    static HKEY invalid() { return nullptr; }
    static void close(HKEY k) { ::RegCloseKey(k); }
};
struct hlocal_traits {
    using type = HLOCAL;
    static HLOCAL invalid() { return nullptr; }
    static void close(HLOCAL p) { ::LocalFree(p); }
};
}  // namespace detail

// CreateFileW, FindFirstFileW and CreateToolhelp32Snapshot report failure with INVALID_HANDLE_VALUE.
using unique_file = unique_any<detail::file_traits>;
// OpenProcess, CreateMutexW, OpenMutexW, CreateEventW, threads report failure with NULL.
using unique_handle = unique_any<detail::handle_traits>;
using unique_find = unique_any<detail::find_traits>;
// FindFirstChangeNotificationW reports failure with INVALID_HANDLE_VALUE.
using unique_change_notification = unique_any<detail::change_traits>;
using unique_hkey = unique_any<detail::hkey_traits>;
using unique_hlocal = unique_any<detail::hlocal_traits>;

// Minimal COM smart pointer.
template <typename I>
class com_ptr {
public:
    com_ptr() = default;
    com_ptr(const com_ptr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    com_ptr& operator=(com_ptr o) noexcept { std::swap(p_, o.p_); return *this; }
    ~com_ptr() { if (p_) p_->Release(); }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    I** put() { reset(); return &p_; }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() { if (p_) { p_->Release(); p_ = nullptr; } }
    template <typename J>
    com_ptr<J> query() const {
        com_ptr<J> out;
        if (p_) p_->QueryInterface(__uuidof(J), out.put_void());
        return out;
    }

private:
    I* p_ = nullptr;
};

// COM on the calling thread for a scope; tolerates a thread where COM is already
// initialised (then nothing is undone at the end).
class com_scope {
public:
    explicit com_scope(DWORD model = COINIT_APARTMENTTHREADED) {
        HRESULT hr = ::CoInitializeEx(nullptr, model);
        owns_ = SUCCEEDED(hr);  // S_OK or S_FALSE; RPC_E_CHANGED_MODE means someone else owns it
    }
    com_scope(const com_scope&) = delete;
    com_scope& operator=(const com_scope&) = delete;
    ~com_scope() { if (owns_) ::CoUninitialize(); }

private:
    bool owns_ = false;
};

// BSTR owner.
class unique_bstr {
public:
    unique_bstr() = default;
    explicit unique_bstr(const wchar_t* s) : b_(::SysAllocString(s)) {}
    unique_bstr(const unique_bstr&) = delete;
    unique_bstr& operator=(const unique_bstr&) = delete;
    ~unique_bstr() { ::SysFreeString(b_); }
    BSTR get() const { return b_; }
    BSTR* put() { ::SysFreeString(b_); b_ = nullptr; return &b_; }

private:
    BSTR b_ = nullptr;
};

}  // namespace kes::win
