// The wizard window's navigation: drawing a page (render), the order of Tab
// and the focus, access keys and the keyboard, the buttons, and Next, Back
// and Cancel. The set-up and the window procedure are in window_win.cpp.
#include "installer/wizard/window_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"
#include "installer/wizard/ask_win.h"
#include "installer/wizard/layout.h"
#include "installer/wizard/window_kit_win.h"
#include "installer/wizard/common_controls_win.h"
#include "installer/wizard/wizard.h"

namespace kes {

void WizardWindow::render() {
    HWND focus = ::GetFocus();
    int previous_id = focus && ::IsChild(hwnd_, focus) ? ::GetDlgCtrlID(focus) : 0;
    ::SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);

    for (HWND h : body_) {
        labels_.erase(h);
        hand_cursor_.erase(h);
        ::DestroyWindow(h);
    }
    body_.clear();
    bands_.clear();
    doc_view_ = note_label_ = note_btn_ = progress_bar_ = status_label_ = dir_error_ = nullptr;
    ring_of_.clear();
    box_of_.clear();
    note_fallback_ = false;
    next_text_id_ = ID_TEXT;

    ::SetWindowTextW(hwnd_, title().c_str());
    // The window itself is mirrored for a right-to-left language, title bar
    // included; its children keep their own direction (each mirrored where it
    // needs to be) and are placed through place().
    {
        const LONG_PTR mirror = WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT;
        LONG_PTR ex = ::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
        LONG_PTR want = rtl() ? (ex | mirror) : (ex & ~mirror);
        if (want != ex) {
            ::SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, want);
            ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        }
    }
    ::SetWindowTextW(error_label_, L"");
    // The footer follows the reading direction of the current language.
    DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(error_label_, GWL_EXSTYLE));
    ex = rtl() ? (ex | WS_EX_RTLREADING) : (ex & ~static_cast<DWORD>(WS_EX_RTLREADING));
    ::SetWindowLongPtrW(error_label_, GWL_EXSTYLE, static_cast<LONG_PTR>(ex));

    build_page(model_.page());

    fix_rtl();
    fix_label(error_label_);
    refresh_buttons();
    footer_height_ = 0;
    layout_footer();
    layout_body();

    order_tabs();
    ::SetPropW(hwnd_, WIZARD_PAGE_PROP, reinterpret_cast<HANDLE>(page_prop_value(model_.page())));

    ::SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    // The same page drawn again (a new language) keeps the focus where it was.
    focus_after_render(model_.page() == rendered_page_ ? previous_id : 0);
    rendered_page_ = model_.page();
}

void WizardWindow::order_tabs() {
    // Tab follows the reading order of the page, then Back, Next and Cancel.
    std::vector<HWND> controls;
    std::vector<ControlBox> boxes;
    for (HWND h : body_) {
        RECT r;
        ::GetWindowRect(h, &r);  // on the screen, which is never mirrored
        controls.push_back(h);
        boxes.push_back(ControlBox{std::min(r.left, r.right), r.top, std::max(r.left, r.right), r.bottom});
    }
    HWND after = HWND_TOP;
    for (std::size_t i : reading_order(boxes, rtl())) {
        ::SetWindowPos(controls[i], after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = controls[i];
    }
    for (HWND b : {btn_back_, btn_next_, btn_cancel_}) {
        ::SetWindowPos(b, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = b;
    }
}

void WizardWindow::focus_after_render(int previous_id) {
    HWND target = previous_id ? ::GetDlgItem(hwnd_, previous_id) : nullptr;
    if (!target) {
        int id = 0;
        switch (model_.first_focus()) {
        case FirstFocus::language: id = ID_LANG; break;
        case FirstFocus::document: id = note_shown_ && !note_fallback_ ? ID_NOTE_BUTTON : ID_DOC_VIEW; break;
        case FirstFocus::folder: id = ID_DIR; break;
        case FirstFocus::next: id = ID_NEXT; break;
        case FirstFocus::cancel: id = ID_CANCEL; break;
        case FirstFocus::none: break;
        }
        target = id ? ::GetDlgItem(hwnd_, id) : nullptr;
    }
    if (target && (!::IsWindowEnabled(target) || !::IsWindowVisible(target))) target = nullptr;
    // Never a disabled or hidden button; the window itself when nothing fits.
    for (HWND b : {btn_next_, btn_back_})
        if (!target && ::IsWindowEnabled(b) && ::IsWindowVisible(b)) target = b;
    ::SetFocus(target ? target : hwnd_);
    // The folder field opens with its text selected, to be typed over.
    if (target && ::GetDlgCtrlID(target) == ID_DIR && previous_id != ID_DIR)
        ::SendMessageW(target, EM_SETSEL, 0, -1);
    on_focus_change(last_focus_, ::GetFocus());
}

void WizardWindow::on_focus_change(HWND old_focus, HWND new_focus) {
    if (old_focus == new_focus) return;
    last_focus_ = new_focus;
    // A focused push button is the one Enter presses, and shows it; elsewhere Next is the default.
    HWND def = (new_focus && ::IsChild(hwnd_, new_focus) && is_push_button(new_focus)) ? new_focus : btn_next_;
    for (HWND b : body_)
        if (is_push_button(b) && b != def) ::SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    for (HWND b : {btn_back_, btn_next_, btn_cancel_})
        if (b != def) ::SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    if (def != btn_next_ || ::IsWindowVisible(btn_next_)) ::SendMessageW(def, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    for (HWND h : {old_focus, new_focus}) {
        if (!h || !::IsWindow(h)) continue;
        RECT ring = focus_ring_rect(h);
        if (ring.right > ring.left) {
            ::InflateRect(&ring, 2, 2);
            ::InvalidateRect(hwnd_, &ring, TRUE);
        }
    }
}

RECT WizardWindow::focus_ring_rect(HWND focus) const {
    RECT r{0, 0, 0, 0};
    auto it = ring_of_.find(focus);
    if (it == ring_of_.end() || !::IsWindowVisible(it->second)) return r;
    ::GetWindowRect(it->second, &r);
    ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    if (r.left > r.right) std::swap(r.left, r.right);
    ::InflateRect(&r, 3, 3);  // the ring lies just outside the control
    return r;
}

void WizardWindow::assign_access_keys() {
    std::vector<HWND> controls;
    const WizardModel::Footer shown = model_.footer();  // the window itself may not be shown yet
    for (auto [b, on] : {std::pair{btn_back_, shown.back}, {btn_next_, shown.next}, {btn_cancel_, shown.cancel}})
        if (on) controls.push_back(b);
    for (HWND h : body_) {
        const int id = ::GetDlgCtrlID(h);
        const bool link = hand_cursor_.count(h) && ring_of_.count(h);
        if (is_push_button(h) || id == ID_TAB_EULA || id == ID_TAB_AUP || id == ID_TAB_PRIVACY || box_of_.count(h) ||
            link || id == ID_LANG_LABEL || id == ID_DIR_LABEL)
            controls.push_back(h);
    }
    std::vector<std::string> captions;
    for (HWND h : controls) captions.push_back(without_access_key(narrow(window_text(h))));
    // None in a right-to-left language: the system underlines a joined
    // Arabic letter beside it, not under it, and the key would need an
    // Arabic keyboard layout.
    const std::vector<std::string> marked = rtl() ? captions : with_access_keys(captions);
    access_keys_.clear();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        HWND h = controls[i];
        const char32_t key = access_key_of(marked[i]);
        if (key && labels_.count(h))  // a label shows its key only without SS_NOPREFIX
            ::SetWindowLongPtrW(h, GWL_STYLE, ::GetWindowLongPtrW(h, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_NOPREFIX));
        if (narrow(window_text(h)) != marked[i]) ::SetWindowTextW(h, widen(marked[i]).c_str());
        if (key) access_keys_.emplace_back(key, h);
    }
}

bool WizardWindow::press_access_key(char32_t typed) {
    const char32_t key = access_key_folded(typed);
    for (const auto& [k, h] : access_keys_) {
        if (k != key || !::IsWindowVisible(h) || !::IsWindowEnabled(h)) continue;
        const int id = ::GetDlgCtrlID(h);
        if (id == ID_LANG_LABEL) {
            ::SetFocus(::GetDlgItem(hwnd_, ID_LANG));
        } else if (id == ID_DIR_LABEL) {  // the folder field, its text selected to be typed over
            HWND field = ::GetDlgItem(hwnd_, ID_DIR);
            ::SetFocus(field);
            ::SendMessageW(field, EM_SETSEL, 0, -1);
        } else if (auto row = box_of_.find(h); row != box_of_.end()) {
            ::SetFocus(row->second);
            ::SendMessageW(row->second, BM_CLICK, 0, 0);
        } else if (labels_.count(h)) {  // a link
            ::SetFocus(h);
            on_command(id, STN_CLICKED, h);
        } else if (is_push_button(h)) {
            on_command(id, BN_CLICKED, h);
        } else {  // a document tab
            ::SetFocus(h);
            ::SendMessageW(h, BM_CLICK, 0, 0);
        }
        return true;
    }
    return false;
}

bool WizardWindow::on_key(const MSG& msg) {
    if (msg.message == WM_SYSCHAR) {
        HWND focus = ::GetFocus();
        if (!focus || (focus != hwnd_ && !::IsChild(hwnd_, focus))) return false;  // a question's own keys
        return press_access_key(static_cast<char32_t>(msg.wParam));
    }
    // Escape on the uninstall confirmation asks first, as the setup's
    // Cancel does: a key pressed by mistake must not end the uninstall
    // unseen. The Cancel button itself closes at once.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && model_.uninstall_mode() &&
        model_.page() == Page::confirm) {
        HWND focus = ::GetFocus();
        if (!focus || (focus != hwnd_ && !::IsChild(hwnd_, focus))) return false;  // a question's own keys
        if (ask_user(_("Kaldırmadan çıkılsın mı? Hiçbir şey değiştirilmedi."), IDI_QUESTION,
                     {{IDYES, _("Evet")}, {IDNO, _("Hayır")}}, IDYES, IDNO) == IDYES) {
            outcome_.code = EXIT_BAD_ARGS;
            close_window();
        }
        return true;
    }
    // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp switch the document
    // tabs from anywhere on the page, as in any tabbed window.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_TAB || msg.wParam == VK_NEXT || msg.wParam == VK_PRIOR) &&
        (::GetKeyState(VK_CONTROL) & 0x8000) && ::GetDlgItem(hwnd_, ID_TAB_EULA)) {
        HWND focus = ::GetFocus();
        if (!focus || !::IsChild(hwnd_, focus)) return false;  // a question box handles its own keys
        const bool back = msg.wParam == VK_PRIOR || (msg.wParam == VK_TAB && (::GetKeyState(VK_SHIFT) & 0x8000));
        switch_doc(back ? -1 : 1);
        return true;
    }
    if (msg.message != WM_KEYDOWN || (msg.wParam != VK_RETURN && msg.wParam != VK_SPACE)) return false;
    HWND focus = ::GetFocus();
    if (!focus || !::IsChild(hwnd_, focus)) return false;  // a question box handles its own keys
    if (msg.wParam == VK_SPACE) {
        // A link takes Space like a button.
        if (hand_cursor_.count(focus) && ring_of_.count(focus)) {
            on_command(::GetDlgCtrlID(focus), STN_CLICKED, focus);
            return true;
        }
        return false;
    }
    wchar_t cls[32] = {};
    ::GetClassNameW(focus, cls, 32);
    if (_wcsicmp(cls, WC_COMBOBOXW) == 0 && ::SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0)) return false;
    if (hand_cursor_.count(focus) && ring_of_.count(focus)) {
        on_command(::GetDlgCtrlID(focus), STN_CLICKED, focus);
        return true;
    }
    // Enter presses the button shown as default: the focused push button, else Next.
    HWND target = is_push_button(focus) ? focus : btn_next_;
    if (::IsWindowVisible(target) && ::IsWindowEnabled(target))
        on_command(::GetDlgCtrlID(target), BN_CLICKED, target);
    return true;
}

void WizardWindow::refresh_buttons() {
    ::SetWindowTextW(btn_next_, widen(model_.next_label()).c_str());
    ::SetWindowTextW(btn_back_, widen(_("Geri")).c_str());
    ::SetWindowTextW(btn_cancel_, widen(model_.cancel_label()).c_str());
    const WizardModel::Footer enabled = model_.enabled_buttons();
    ::EnableWindow(btn_next_, enabled.next);
    ::EnableWindow(btn_back_, enabled.back);
    ::EnableWindow(btn_cancel_, enabled.cancel);
    const WizardModel::Footer shown = model_.footer();
    ::ShowWindow(btn_back_, shown.back ? SW_SHOW : SW_HIDE);
    ::ShowWindow(btn_next_, shown.next ? SW_SHOW : SW_HIDE);
    ::ShowWindow(btn_cancel_, shown.cancel ? SW_SHOW : SW_HIDE);
    assign_access_keys();
    if (footer_height_) layout_footer();  // captions change the button widths
}

void WizardWindow::set_error(const std::string& text) {
    if (dir_error_) {  // the folder page says what is wrong next to the field
        ::SetWindowTextW(dir_error_, widen(text).c_str());
        fix_label(dir_error_);
        if (footer_height_) layout_body();
        ::InvalidateRect(dir_error_, nullptr, TRUE);
        return;
    }
    ::SetWindowTextW(error_label_, widen(text).c_str());
    fix_label(error_label_);
    if (footer_height_) layout_footer();
    ::InvalidateRect(error_label_, nullptr, TRUE);
}

void WizardWindow::on_next() {
    // Enter reaches here even while Next is disabled; a second click queued
    // behind the first never starts anything twice.
    if (!::IsWindowEnabled(btn_next_) || (work_started_ && model_.page() != Page::finish)) return;
    fail_for_test();
    const Page page = model_.page();
    if (page == Page::finish) {
        if (model_.succeeded && !model_.uninstall_mode() && launch_ticked_ &&
            !svc_.launch_app(model_.install_dir())) {
            // The user expects the program to open: say that it did not, and
            // let Finish close the wizard the next time.
            launch_ticked_ = false;
            launch_failed_ = true;
            render();
            return;
        }
        close_window();
        return;
    }
    model_.install_dir_text = dir_text_;
    model_.desktop = desktop_ticked_;
    model_.terms_accepted = terms_ticked_;
    model_.outreach_accepted = outreach_ticked_;
    model_.map_services = maps_ticked_;
    auto [ok, reason] = model_.can_next();
    if (!ok) {
        set_error(reason);
        return;
    }
    if (page == Page::confirm) {
        model_.delete_user_data = wipe_ticked_;
        if (wipe_ticked_) {
            int answer = ask_user(
                _("Bütün firmalarınız, teklifleriniz ve ayarlarınız KALICI olarak silinecek. Emin misiniz?"),
                IDI_WARNING, {{IDYES, _("Evet")}, {IDNO, _("Hayır")}}, IDNO, IDNO);
            if (answer != IDYES) {
                model_.delete_user_data = false;
                wipe_ticked_ = false;
                ::CheckDlgButton(hwnd_, ID_WIPE, BST_UNCHECKED);
                return;
            }
        }
        start_work();
        return;
    }
    if (page == Page::folder) {
        if (auto previous = model_.previous_install()) {
            int answer = ask_user(tr("{name} şu anda başka bir klasörde kurulu:\n{path}\n\nKurulumdan sonra o "
                                     "klasördeki eski program dosyaları kaldırılsın mı? (Verileriniz etkilenmez.)",
                                     {{"path", *previous}}),
                                  IDI_QUESTION, {{IDYES, _("Evet")}, {IDNO, _("Hayır")}, {IDCANCEL, _("İptal")}},
                                  IDYES, IDCANCEL);
            if (answer == IDYES) model_.opts.keep_previous = false;
            else if (answer == IDNO) model_.opts.keep_previous = true;
            else return;  // Cancel or the close box: stay, start nothing
        }
        start_work();
        return;
    }
    model_.next();
    render();
}

void WizardWindow::on_back() {
    if (work_started_) return;
    model_.install_dir_text = dir_text_;
    model_.back();
    render();
}

void WizardWindow::on_cancel() {
    const Page page = model_.page();
    if (page == Page::progress) return;  // neither cancelled nor closed while the work runs
    if (page == Page::finish) {
        close_window();  // outcome as the work left it; no launch
        return;
    }
    if (model_.refusal) {  // nothing was begun: Close ends with the refusal's code
        close_window();
        return;
    }
    if (model_.uninstall_mode()) {
        outcome_.code = EXIT_BAD_ARGS;
        close_window();
        return;
    }
    if (ask_user(_("Kurulumdan çıkılsın mı?"), IDI_QUESTION, {{IDYES, _("Evet")}, {IDNO, _("Hayır")}}, IDYES, IDNO) ==
        IDYES) {
        outcome_.code = EXIT_BAD_ARGS;
        close_window();
    }
}

void WizardWindow::on_unexpected() {
    if (closing_ || (work_started_ && model_.page() == Page::progress)) return;
    show_unexpected_failure_window(model_.uninstall_mode());
    outcome_.code = EXIT_ERROR;
    close_window();
}

void WizardWindow::close_window() {
    if (closing_ || !hwnd_) return;
    closing_ = true;
    // Gone from the screen at once: an empty window region leaves nothing to
    // draw, and the run ends. The window is not hidden or destroyed control
    // by control here: hiding can wait for the window manager (two seconds
    // under Wine without one), and the system takes the window down with the
    // process anyway.
    ::SetWindowRgn(hwnd_, ::CreateRectRgn(0, 0, 0, 0), TRUE);  // the system owns the region now
    ::KillTimer(hwnd_, TIMER_PUMP);
    ::PostQuitMessage(0);
}

}  // namespace kes
