// The page builders: each is called by render() with an empty body, reads the
// bound values and the model, and adds the page's widgets as bands. The legal
// page is in legal_page_win.cpp.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/consent/doc_runs.h"
#include "installer/consent/legal_html.h"
#include "installer/engine/core/validate.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/wizard/common_controls_win.h"
#include "installer/wizard/window_win.h"

namespace kes {

// A check box bound to a value of the window: the box and the label of its
// text, the value, the text (a msgid) and its style, a note under the text
// (0 and nullptr when none), and what else a click changes (nullptr: the
// value alone).
struct CheckBoxRow {
    using Then = void (WizardWindow::*)();
    int box_id;
    int label_id;
    bool WizardWindow::*ticked;
    const char* msgid;
    TextStyle style;
    int note_id;
    const char* note_msgid;
    Then then;
};

const CheckBoxRow* WizardWindow::check_box_row(int box_id) {
    static constexpr CheckBoxRow ROWS[] = {
        {ID_TERMS_BOX, ID_TERMS_LABEL, &WizardWindow::terms_ticked_,
         "Lisans Sözleşmesi'ni ve Kabul Edilebilir Kullanım Politikası'nı okudum, kabul ediyorum.",
         TextStyle::consent, 0, nullptr, &WizardWindow::on_statement_ticked},
        {ID_OUTREACH_BOX, ID_OUTREACH_LABEL, &WizardWindow::outreach_ticked_,
         "Firmalarla iletişime geçmeden önce gerekli izin veya hukuki dayanağın bulunmasından ve ilgili mevzuata "
         "(İYS/ETK, KVKK ve yurt dışında yerel kurallar) uymaktan yalnızca benim sorumlu olduğumu kabul ediyorum.",
         TextStyle::consent, 0, nullptr, &WizardWindow::on_statement_ticked},
        {ID_MAPS_BOX, ID_MAPS_LABEL, &WizardWindow::maps_ticked_,
         "Google, Bing ve Yandex haritalarını da kaynak olarak kullan", TextStyle::consent, ID_MAPS_NOTE,
         "Bu servislerin verileri kendi kullanım koşullarına tabidir.", &WizardWindow::on_maps_ticked},
        {ID_DESKTOP, ID_DESKTOP_LABEL, &WizardWindow::desktop_ticked_, "Masaüstü kısayolu oluştur", TextStyle::plain,
         0, nullptr, nullptr},
        {ID_WIPE, ID_WIPE_LABEL, &WizardWindow::wipe_ticked_,
         "Kullanıcı verilerimi de sil (firmalar, teklifler, ayarlar, yedekler)", TextStyle::plain, 0, nullptr,
         nullptr},
        {ID_LAUNCH, ID_LAUNCH_LABEL, &WizardWindow::launch_ticked_, "Şimdi başlat", TextStyle::plain, 0, nullptr,
         nullptr},
    };
    for (const CheckBoxRow& row : ROWS)
        if (row.box_id == box_id) return &row;
    return nullptr;
}

WizardWindow::Band WizardWindow::check_row(int box_id) {
    const CheckBoxRow& row = *check_box_row(box_id);
    HWND box = make_check(this->*row.ticked, row.box_id);
    const int text_wrap = wrap_ - static_cast<int>(30 * scale_);
    HWND label = make_label(_(row.msgid), row.style, text_wrap, row.label_id, true);
    std::vector<HWND> extra;
    if (row.note_msgid) extra.push_back(make_label(_(row.note_msgid), TextStyle::note, text_wrap, row.note_id));
    return check_row(box, label, extra);
}

bool WizardWindow::on_check_click(int id, int code, HWND ctl) {
    const CheckBoxRow* row = check_box_row(id);
    if (!row) return false;
    if (code == BN_CLICKED) {
        this->*row->ticked = ::SendMessageW(ctl, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (row->then) (this->*row->then)();
    }
    return true;
}

void WizardWindow::build_page(Page page) {
    switch (page) {
    case Page::welcome: page_welcome(); break;
    case Page::eula: page_eula(); break;
    case Page::folder: page_folder(); break;
    case Page::confirm: page_confirm(); break;
    case Page::progress: page_progress(); break;
    case Page::finish: page_finish(); break;
    }
}

// ---------------------------------------------------------------- welcome

void WizardWindow::page_welcome() {
    auto [welcome_head, welcome_text] = model_.welcome_texts();
    if (model_.refusal) {
        // A delta that cannot update what it finds: why, and nothing to
        // choose (the language list would only suggest a way on).
        heading(welcome_head, "");
        band_label(make_label(welcome_text, TextStyle::plain, wrap_, ID_SUBTEXT), 6, 12);
        return;
    }
    heading(welcome_head, welcome_text);
    band_label(make_label(_("Dil"), TextStyle::bold, 0, ID_LANG_LABEL), 8, 4);

    // Drawn by the window (draw_language_item): the wizard's font, and room
    // between the names and the list's border.
    HWND combo = make(WC_COMBOBOXW, "", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
                      ID_LANG, rtl() ? (WS_EX_LAYOUTRTL | WS_EX_RTLREADING) : 0);
    int selected = -1;
    for (size_t i = 0; i < LANGUAGES.size(); ++i) {
        ::SendMessageW(combo, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(widen(LANGUAGES[i].display_name).c_str()));
        if (LANGUAGES[i].display_name == lang_choice_) selected = static_cast<int>(i);
    }
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    Band b;
    b.above = b.below = 0;
    b.height = [combo](int) {
        RECT r;
        ::GetWindowRect(combo, &r);
        return static_cast<int>(r.bottom - r.top);
    };
    b.place = [this, combo](int x, int y, int w, int) {
        // 24 characters wide, at the reading-start edge.
        TEXTMETRICW tm{};
        {
            win::window_dc dc(hwnd_);
            win::select_scope sel(dc.get(), font_base_.get());
            ::GetTextMetricsW(dc.get(), &tm);
        }
        int cw = std::min<int>(24 * tm.tmAveCharWidth + ::GetSystemMetrics(SM_CXVSCROLL) + 8, w);
        place(combo, rtl() ? x + w - cw : x, y, cw, 240);
    };
    bands_.push_back(std::move(b));

    band_label(make_label(_("Seçtiğiniz dil programın arayüz dili olarak da ayarlanır (sonradan Ayarlar'dan "
                            "değiştirilebilir)."),
                          TextStyle::muted, wrap_),
               8, 0);
}

int WizardWindow::language_item_height() const {
    return line_height(font_base_.get()) + static_cast<int>(std::lround(8 * scale_));
}

void WizardWindow::draw_language_item(const DRAWITEMSTRUCT& item) {
    if (item.itemID >= LANGUAGES.size()) return;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    RECT r = item.rcItem;
    ::FillRect(item.hDC, &r, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    win::select_scope sel(item.hDC, font_base_.get());
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    if (item.itemState & ODS_FOCUS) ::DrawFocusRect(item.hDC, &item.rcItem);
    std::wstring name = widen(LANGUAGES[item.itemID].display_name);
    ::InflateRect(&r, -static_cast<int>(std::lround(6 * scale_)), 0);
    // The text is drawn unmirrored, right-aligned in a right-to-left list:
    // text in a mirrored device context runs off its edge under Wine.
    const DWORD layout = ::GetLayout(item.hDC);
    if (layout != GDI_ERROR && (layout & LAYOUT_RTL)) {
        HWND drawn = ::WindowFromDC(item.hDC);
        RECT client{};
        ::GetClientRect(drawn ? drawn : item.hwndItem, &client);
        ::SetLayout(item.hDC, 0);
        r = RECT{client.right - r.right, r.top, client.right - r.left, r.bottom};
    }
    ::DrawTextW(item.hDC, name.c_str(), -1, &r,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (rtl() ? (DT_RIGHT | DT_RTLREADING) : DT_LEFT));
    if (layout != GDI_ERROR && (layout & LAYOUT_RTL)) ::SetLayout(item.hDC, layout);
}

void WizardWindow::apply_language_choice() {
    HWND combo = ::GetDlgItem(hwnd_, ID_LANG);
    if (!combo || model_.page() != Page::welcome) return;
    int sel = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    if (sel < 0 || sel >= static_cast<int>(LANGUAGES.size())) return;
    std::string chosen(LANGUAGES[static_cast<size_t>(sel)].display_name);
    if (chosen == lang_choice_) return;
    lang_choice_ = chosen;
    on_lang();
}

void WizardWindow::on_lang() {
    std::string code = model_.lang;
    for (const Language& l : LANGUAGES)
        if (l.display_name == lang_choice_) {
            code = std::string(l.code);
            break;
        }
    model_.set_language(code);
    render();  // the whole window at once, in the new language and direction
}

// ---------------------------------------------------------------- folder page

void WizardWindow::page_folder() {
    auto [folder_head, folder_text] = model_.folder_texts();
    heading(folder_head, folder_text);
    // The field's own caption: its access key reaches the field.
    band_label(make_label(_("Klasör:"), TextStyle::plain, 0, ID_DIR_LABEL), 0, 4);
    // The path row reads left to right in every language. A delta's folder
    // is shown read-only (it can still be selected and copied), without Browse.
    const bool fixed = model_.folder_fixed();
    HWND entry = make(L"EDIT", fixed ? model_.install_dir() : dir_text_,
                      ES_AUTOHSCROLL | WS_TABSTOP | (fixed ? ES_READONLY : 0), ID_DIR, WS_EX_CLIENTEDGE);
    HWND browse_btn = fixed ? nullptr : make_button(_("Gözat…"), ID_BROWSE);
    {
        Band b;
        // As high as a button, with Browse beside it or not.
        b.height = [this, browse_btn](int) {
            return browse_btn ? button_size(browse_btn).cy
                              : line_height(font_base_.get()) + static_cast<int>(std::lround(10 * scale_));
        };
        b.place = [this, entry, browse_btn](int x, int y, int w, int h) {
            if (!browse_btn) {
                place(entry, x, y, w, h, FALSE);
                return;
            }
            SIZE bs = button_size(browse_btn);
            place(entry, x, y, w - bs.cx - 8, h, FALSE);
            place(browse_btn, x + w - bs.cx, y, bs.cx, h, FALSE);
        };
        bands_.push_back(std::move(b));
    }
    // What is wrong with the folder is said right under it, in a band kept
    // two lines high so that nothing moves when a short message comes or
    // goes; a longer one takes the lines it needs.
    dir_error_ = make_label("", TextStyle::error, wrap_, ID_DIR_ERROR);
    {
        Band b;
        b.above = 4;
        b.height = [this](int w) {
            return std::max(2 * line_height(font_base_.get()), label_height(dir_error_, std::min(wrap_, w)));
        };
        b.place = [this](int x, int y, int w, int h) {
            int lw = std::min(wrap_, w);
            place(dir_error_, rtl() ? x + w - lw : x, y, lw, h, FALSE);
        };
        bands_.push_back(std::move(b));
    }
    std::uint64_t need = model_.payload ? svc_.need_bytes(*model_.payload) : 0;
    std::uint64_t free = svc_.free_bytes(fixed ? model_.install_dir() : dir_text_);
    band_label(make_label(tr("Gereken alan: {need} · Boş alan: {free}",
                             {{"need", display_size(static_cast<std::int64_t>(need))},
                              {"free", display_size(static_cast<std::int64_t>(free))}}),
                          TextStyle::muted, wrap_, ID_SPACE),
               2, 14);
    if (!model_.opts.no_shortcuts)
        bands_.push_back(check_row(ID_DESKTOP));
}

void WizardWindow::browse() {
    // The chooser takes the focus away; it comes back to Browse however the
    // chooser ends, so that a control always shows it.
    struct FocusBack {
        WizardWindow* self;
        ~FocusBack() {
            if (HWND button = ::GetDlgItem(self->hwnd_, ID_BROWSE)) {
                ::SetFocus(button);
                self->on_focus_change(self->last_focus_, ::GetFocus());
            }
        }
    } focus_back{this};
    win::com_ptr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                                  dialog.put_void())))
        return;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(widen(_("Kurulum klasörünü seçin")).c_str());
    std::string start = parent_path(win::absolute(clean_dir_text(dir_text_)));
    win::com_ptr<IShellItem> folder;
    if (!start.empty() && SUCCEEDED(::SHCreateItemFromParsingName(widen(start).c_str(), nullptr,
                                                                   __uuidof(IShellItem), folder.put_void())))
        dialog->SetFolder(folder.get());
    if (dialog->Show(hwnd_) != S_OK) return;  // cancelled: nothing changes
    win::com_ptr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return;
    std::string chosen = narrow(path);
    ::CoTaskMemFree(path);
    dir_text_ = propose_install_folder(chosen);
    model_.literal_dir_text = dir_text_;  // a real folder, not typed text
    ::SetDlgItemTextW(hwnd_, ID_DIR, widen(dir_text_).c_str());
}

// ---------------------------------------------------------------- uninstall confirmation

void WizardWindow::page_confirm() {
    heading(tr("{name} Kaldırma"), tr("{name} bu bilgisayardan kaldırılacak."));
    // A folder too long for the line is shortened in its middle, so that the
    // one line shows where it starts and which folder it ends in.
    const auto line_with = [this](std::string_view folder) {
        return static_cast<double>(
            text_size(font_base_.get(), tr("Program klasörü: {path}", {{"path", std::string(folder)}})).cx);
    };
    const std::string folder = shorten_middle(model_.install_dir_text, 0.94 * wrap_, line_with);
    band_label(make_label(tr("Program klasörü: {path}", {{"path", folder}}), TextStyle::plain, wrap_), 0, 16);
    bands_.push_back(check_row(ID_WIPE));
    band_label(make_label(tr("İşaretlemezseniz verileriniz korunur: {path}", {{"path", svc_.user_data_dir()}}),
                          TextStyle::muted, wrap_),
               6, 0);
}

// ---------------------------------------------------------------- progress

void WizardWindow::page_progress() {
    heading(model_.uninstall_mode() ? _("Kaldırılıyor…") : _("Kuruluyor…"), "");
    // In a right-to-left language the bar fills from the right.
    progress_bar_ = make(PROGRESS_CLASSW, "", PBS_SMOOTH, ID_PROGRESS, rtl() ? WS_EX_LAYOUTRTL : 0);
    ::SendMessageW(progress_bar_, PBM_SETRANGE32, 0, 1000);
    ::SendMessageW(progress_bar_, PBM_SETPOS, static_cast<WPARAM>(std::lround(progress_value_ * 1000)), 0);
    {
        Band b;
        b.above = 18;
        b.below = 8;
        b.height = [this](int) { return static_cast<int>(std::lround(18 * scale_)); };
        b.place = [this](int x, int y, int w, int h) {
            place(progress_bar_, x, y, std::max(w, std::min(wrap_, w)), h, FALSE);
        };
        bands_.push_back(std::move(b));
    }
    // Follows status_text_: never re-broken for right to left.
    status_label_ = make_label(status_text_, TextStyle::muted, wrap_, ID_STATUS, false, true);
    {
        Band b;
        b.height = [this](int w) { return std::max(line_height(font_base_.get()), label_height(status_label_, w)); };
        b.place = [this](int x, int y, int w, int h) {
            int lw = std::min(wrap_, w);
            place(status_label_, rtl() ? x + w - lw : x, y, lw, h, FALSE);
        };
        bands_.push_back(std::move(b));
    }
}

// ---------------------------------------------------------------- finish

void WizardWindow::page_finish() {
    const bool uninstalling = model_.uninstall_mode();
    if (!model_.succeeded) {
        heading(uninstalling ? _("Kaldırma başarısız") : _("Kurulum başarısız"), "");
        band_label(make_label(model_.error, TextStyle::plain, wrap_, ID_TEXT + 50), 4, 12);
        band_label(make_label(tr("Ayrıntılar günlük dosyasında: {path}", {{"path", svc_.log_path()}}),
                              TextStyle::muted, wrap_),
                   0, 0);
        return;
    }
    if (uninstalling) {
        const UninstallResult* result = std::get_if<UninstallResult>(&outcome_.result);
        bool deleted = result && result->user_data_deleted;
        // What became of the data is the page's subtitle, in the colour and
        // spacing of every other page's.
        heading(tr("{name} kaldırıldı"),
                deleted ? _("Kullanıcı verileriniz silindi.")
                        : tr("Kullanıcı verileriniz korundu: {path}", {{"path", svc_.user_data_dir()}}));
        if (result) {
            const std::string& leftovers = result->leftovers;
            std::string note;
            if (!leftovers.empty())
                note = tr("Bazı dosyalar silinemedi (kullanımda olabilir): {path}", {{"path", leftovers}});
            else if (result->kept_user_files)
                note = tr("Program klasöründe size ait dosyalar bulundu; bunlara dokunulmadı: {path}",
                          {{"path", result->install_dir}});
            if (!note.empty()) band_label(make_label(note, TextStyle::muted, wrap_), 10, 0);
        }
        return;
    }
    auto [done_head, done_text] = model_.finish_texts();
    heading(done_head, done_text);
    Band launch = check_row(ID_LAUNCH);
    launch.above = 8;
    bands_.push_back(std::move(launch));
    if (launch_failed_)
        band_label(make_label(tr("{name} başlatılamadı. Ayrıntılar günlük dosyasında: {path}",
                                 {{"path", svc_.log_path()}}),
                              TextStyle::error, wrap_, ID_LAUNCH_ERROR),
                   12, 0);
}

}  // namespace kes
