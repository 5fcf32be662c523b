// Test hooks, read from the environment: KES_WIZARD_PAGE opens a given page
// (with a made-up state for the progress and finish pages) or asks one of the
// wizard's questions over the first page (ask-cancel, ask-running), or shows
// the legal page as after a failed "Open in browser" (eula-offline), or the
// folder page after Next refused the folder given with --dir (folder-refused), KES_WIZARD_SHOT
// saves a picture of the window as a BMP file shortly after it is shown and
// then closes it, KES_WIZARD_FAIL makes Next fail unexpectedly (the last
// message box). Used by the screenshot tool and the GUI tests; a normal run
// sets none.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "installer/base/env.h"
#include "installer/base/utf.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"
#include "installer/wizard/window_win.h"

namespace kes {

void WizardWindow::apply_test_page() {
    shot_path_ = env_get("KES_WIZARD_SHOT").value_or("");
    test_failure_ = env_get("KES_WIZARD_FAIL").value_or("");
    std::string page = env_get("KES_WIZARD_PAGE").value_or("");
    if (page.empty()) return;
    auto go = [this](Page id) {
        for (size_t i = 0; i < model_.pages.size(); ++i)
            if (model_.pages[i] == id) model_.index = i;
    };
    const std::optional<Page> named = page_named(page);
    if (named == Page::progress) {
        go(Page::progress);
        work_started_ = true;  // the buttons behave as during real work
        progress_value_ = 0.42;
        status_text_ = model_.uninstall_mode()
                          ? _("Program dosyaları siliniyor…")
                          : tr("Dosyalar çıkarılıyor… ({done}/{total})", {{"done", "118"}, {"total", "281"}});
    } else if (named && named != Page::finish) {  // any other page of the road, as it opens
        go(*named);
    } else if (page == "finish-ok") {
        if (model_.uninstall_mode()) {
            UninstallResult r;
            r.install_dir = model_.install_dir_text;
            outcome_.result = r;
        }
        model_.finish(true);
    } else if (page == "ask-cancel" || page == "ask-running") {
        test_question_ = page.substr(4);  // asked once the window shows
    } else if (page == "folder-refused") {  // the folder page after Next refused its text (--dir)
        go(Page::folder);
        test_question_ = "refused";
    } else if (page == "eula-offline") {  // the legal page after the browser could not be opened
        go(Page::eula);
        test_question_ = "offline";
    } else if (page == "finish-fail") {
        model_.finish(false, package_damaged().what());
    }
}

void WizardWindow::fail_for_test() {
    if (test_failure_ == "exception") throw std::runtime_error("KES_WIZARD_FAIL");
    if (test_failure_ == "crash") ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

void WizardWindow::ask_test_question() {
    if (test_question_ == "offline") show_open_failed();
    if (test_question_ == "refused") {
        model_.install_dir_text = dir_text_;
        if (auto [ok, reason] = model_.can_next(); !ok) set_error(reason);
    }
    if (test_question_ == "cancel") on_cancel();
    if (test_question_ == "running")
        ask_user(tr("{name} şu anda çalışıyor. Devam etmek için programı kapatın, sonra “Yeniden dene”ye basın."),
                 IDI_WARNING, {{IDRETRY, _("Yeniden dene")}, {IDCANCEL, _("İptal")}}, IDRETRY, IDCANCEL);
}

void WizardWindow::take_screenshot(const std::string& path) {
    RECT r;
    if (!::GetWindowRect(hwnd_, &r)) return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = ::GetDC(nullptr);
    win::unique_memdc mem(::CreateCompatibleDC(screen));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;  // bottom-up, as BMP files store it
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    win::unique_hbitmap bmp(::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bmp && mem) {
        win::select_scope sel(mem.get(), bmp.get());
        ::BitBlt(mem.get(), 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        ::GdiFlush();
    }
    ::ReleaseDC(nullptr, screen);
    if (!bits) return;
    const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) / 4) * 4;
    const DWORD image = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + image;
    std::ofstream out(widen(path).c_str(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&fh), sizeof fh);
    out.write(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
    out.write(static_cast<const char*>(bits), image);
    if (!out) log("ekran görüntüsü yazılamadı: " + path);
}

}  // namespace kes
