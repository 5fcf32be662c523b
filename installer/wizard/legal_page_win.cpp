// The legal page: the documents in a view with a tab row, the statement to
// tick, the optional map services, and opening a document in the browser.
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

namespace {

const char* const MSG_DOCS_MISSING =
    "Sözleşme metinleri kurulum paketinde bulunamadı. Kurulum dosyasını yeniden indirin.";

struct Tab {
    const char* doc;
    const char* caption;
    int id;
};
constexpr Tab TABS[] = {
    {"eula", "Lisans Sözleşmesi", ID_TAB_EULA},
    {"aup", "Kabul Edilebilir Kullanım", ID_TAB_AUP},
    {"privacy", "Gizlilik Bildirimi", ID_TAB_PRIVACY},
};

// The rich text control, loaded at run time from the system folder only (it
// is no KnownDLL, so a copy beside the setup must never be picked up).
bool rich_text_available() {
    static const bool loaded = [] {
        return ::LoadLibraryExW(L"msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr;
    }();
    return loaded;
}

// The least height of the document view, in lines of its text.
constexpr int DOC_MIN_LINES = 10;

constexpr COLORREF DOC_INK = RGB(0x1C, 0x1B, 0x19);
constexpr COLORREF DOC_MUTED = RGB(0x4A, 0x46, 0x3F);
constexpr COLORREF DOC_LINK = RGB(0x1F, 0x5F, 0xBF);

}  // namespace

// ---------------------------------------------------------------- legal page

WizardWindow::Band WizardWindow::check_row(HWND box, HWND label, std::vector<HWND> extra) {
    ring_of_[box] = label;
    box_of_[label] = box;
    Band b;
    auto text_width = [this](int w, HWND box_) {
        int cb = check_size(box_).cx;
        return std::min<int>(wrap_ - static_cast<int>(30 * scale_), w - cb - 6);
    };
    // A note under the text keeps clear of the focus ring around the text
    // (3 pixels outside it), so that the ring is drawn whole.
    constexpr int RING_ROOM = 5;
    b.height = [this, box, label, extra, text_width](int w) {
        int tw = text_width(w, box);
        int h = label_height(label, tw);
        for (HWND e : extra) h += RING_ROOM + label_height(e, tw);
        return std::max<int>(h, check_size(box).cy);
    };
    b.place = [this, box, label, extra, text_width](int x, int y, int w, int) {
        SIZE cb = check_size(box);
        int tw = text_width(w, box);
        // The box sits level with the first line of the text.
        int first_line = line_height(reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
        int box_y = y + std::max(0, (first_line - static_cast<int>(cb.cy)) / 2);
        int tx = rtl() ? x + w - cb.cx - 6 - tw : x + cb.cx + 6;
        place(box, rtl() ? x + w - cb.cx : x, box_y, cb.cx, cb.cy, FALSE);
        int ty = y;
        for (HWND h : std::vector<HWND>{label}) {
            int lh = label_height(h, tw);
            place(h, tx, ty, tw, lh, FALSE);
            ty += lh;
        }
        for (HWND e : extra) {
            ty += RING_ROOM;
            int lh = label_height(e, tw);
            place(e, tx, ty, tw, lh, FALSE);
            ty += lh;
        }
    };
    return b;
}

void WizardWindow::page_eula() {
    // Head row: the heading at the reading-start edge, the browser link opposite.
    HWND head = make_label(_("Sözleşmeler"), TextStyle::head, 0, ID_HEADING);
    HWND link = make_label(_("Tarayıcıda aç"), TextStyle::link, 0, ID_OPEN_LINK, true);
    ::SetWindowLongPtrW(link, GWL_STYLE, ::GetWindowLongPtrW(link, GWL_STYLE) | WS_TABSTOP);
    ring_of_[link] = link;
    {
        Band b;
        b.height = [this, head, link](int w) {
            return std::max(label_height(head, w / 2), label_height(link, w / 2) + 3);
        };
        b.place = [this, head, link](int x, int y, int w, int h) {
            int hw = label_width(head, w * 2 / 3), lw = label_width(link, w / 3);
            int hh = label_height(head, hw), lh = label_height(link, lw);
            place(head, rtl() ? x + w - hw : x, y, hw, hh, FALSE);
            place(link, rtl() ? x : x + w - lw, y + h - 3 - lh, lw, lh, FALSE);
        };
        bands_.push_back(std::move(b));
    }

    // Tab row: three toggle buttons from the reading-start edge.
    std::vector<HWND> tabs;
    for (const Tab& t : TABS) {
        DWORD style = BS_AUTORADIOBUTTON | BS_PUSHLIKE | (tabs.empty() ? (WS_GROUP | WS_TABSTOP) : 0);
        HWND h = make(L"BUTTON", _(t.caption), style, t.id, rtl() ? WS_EX_RTLREADING : 0);
        ::SendMessageW(h, BM_SETCHECK, doc_shown_ == t.doc ? BST_CHECKED : BST_UNCHECKED, 0);
        ring_of_[h] = h;  // a pressed tab hides the button's own focus rectangle
        tabs.push_back(h);
    }
    {
        Band b;
        b.above = 8;
        b.below = 4;
        b.height = [this, tabs](int) { return button_size(tabs[0]).cy; };
        b.place = [this, tabs](int x, int y, int w, int h) {
            int pos = 0;
            for (HWND t : tabs) {
                HFONT font = reinterpret_cast<HFONT>(::SendMessageW(t, WM_GETFONT, 0, 0));
                int tw = text_size(font, narrow(window_text(t))).cx + static_cast<int>(std::lround(18 * scale_));
                tw = std::min(tw, w - pos);
                place(t, rtl() ? x + w - pos - tw : x + pos, y, tw, h, FALSE);
                pos += tw + 4;
            }
        };
        bands_.push_back(std::move(b));
    }

    // From the bottom upward: map services, privacy line, the two statements.
    auto at_bottom = [this](Band row, int above) {
        row.where = Band::Where::bottom;
        row.above = above;
        bands_.push_back(std::move(row));
    };
    at_bottom(check_row(ID_MAPS_BOX), 10);

    HWND privacy = make_label(_("Kişisel verilerinizin nasıl işlendiği Gizlilik Bildirimi'nde anlatılır "
                                "(bilgilendirmedir, onay istenmez)."),
                              TextStyle::link, wrap_, ID_PRIVACY_LINE, true);
    ::SetWindowLongPtrW(privacy, GWL_STYLE, ::GetWindowLongPtrW(privacy, GWL_STYLE) | WS_TABSTOP);
    ring_of_[privacy] = privacy;
    band_label(privacy, 6, 0, Band::Where::bottom);

    at_bottom(check_row(ID_OUTREACH_BOX), 6);
    at_bottom(check_row(ID_TERMS_BOX), 6);

    // The document area takes what is left: the view, or the note panel.
    DWORD view_ex = rtl() ? WS_EX_LEFTSCROLLBAR : 0;
    // Formatted text when the rich text control is there, plain text else;
    // and plain text in a right-to-left language: Wine's rich text control
    // ends the process with an access violation while it lays out Arabic
    // text (inside the system's ScriptPlace, as it breaks a run into lines;
    // seen at 144 DPI, with the text merely loaded into the hidden view),
    // while the plain edit control shapes and shows the same text.
    rich_view_ = rich_text_available() && !rtl();
    doc_view_ = make(rich_view_ ? MSFTEDIT_CLASS : L"EDIT", "",
                     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, ID_DOC_VIEW,
                     view_ex);
    if (rich_view_) {
        ::SendMessageW(doc_view_, EM_SETBKGNDCOLOR, 0, RGB(0xFF, 0xFF, 0xFF));
        ::SendMessageW(doc_view_, EM_SETEVENTMASK, 0, ENM_LINK);
    }
    ::SendMessageW(doc_view_, WM_SETFONT, reinterpret_cast<WPARAM>(font_doc_.get()), FALSE);
    win::set_window_subclass(doc_view_, doc_view_subclass(), 1, 0);
    ring_of_[doc_view_] = doc_view_;  // a caret alone hardly shows where the focus is
    note_label_ = make_label("", TextStyle::plain, wrap_ - static_cast<int>(40 * scale_), ID_NOTE_LABEL);
    note_btn_ = make_button(_("Metni tarayıcıda aç"), ID_NOTE_BUTTON);
    {
        Band b;
        b.where = Band::Where::fill;
        // Never fewer than DOC_MIN_LINES lines of the document: the window
        // grows for long statements (German, French) rather than the text.
        b.min_height = DOC_MIN_LINES * line_height(font_doc_.get()) + 2 * 8 + 2;
        b.height = [](int) { return 0; };
        b.place = [this](int x, int y, int w, int h) {
            // Note panel: inner margins 12 left, 14 top, 12 right, 10 bottom.
            int nx = x + 12, nw = w - 24, ny = y + 14;
            int lw = std::min(labels_[note_label_].wrap, nw);
            int lh = label_height(note_label_, lw);
            place(note_label_, rtl() ? nx + nw - lw : nx, ny, lw, lh, FALSE);
            SIZE bs = button_size(note_btn_);
            place(note_btn_, rtl() ? nx + nw - bs.cx : nx, ny + lh + 10, bs.cx, bs.cy, FALSE);
            if (note_fallback_) {  // the text itself below the note, since the browser failed
                int top = ny + lh + 10 + (::IsWindowVisible(note_btn_) ? bs.cy + 10 : 0);
                h = std::max(0, y + h - top);
                y = top;
            }
            place(doc_view_, x, y, w, h, FALSE);
            RECT inner;
            ::GetClientRect(doc_view_, &inner);
            inner.top += 8;
            inner.bottom -= 8;
            inner.left += 10;
            inner.right -= 10;
            ::SendMessageW(doc_view_, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&inner));
        };
        bands_.push_back(std::move(b));
    }
    show_doc();
    if (!model_.missing_docs().empty()) set_error(model_.can_next().second);
}

void WizardWindow::switch_doc(int step) {
    const int count = static_cast<int>(std::size(TABS));
    int at = 0;
    for (int i = 0; i < count; ++i)
        if (doc_shown_ == TABS[i].doc) at = i;
    at = (at + step % count + count) % count;
    HWND focus = ::GetFocus();
    const int focused = focus ? ::GetDlgCtrlID(focus) : 0;
    doc_shown_ = TABS[at].doc;
    show_doc();
    if (focused == ID_TAB_EULA || focused == ID_TAB_AUP || focused == ID_TAB_PRIVACY)
        ::SetFocus(::GetDlgItem(hwnd_, TABS[at].id));
}

void WizardWindow::show_doc() {
    model_.doc = doc_shown_;
    for (const Tab& t : TABS) ::CheckDlgButton(hwnd_, t.id, doc_shown_ == t.doc ? BST_CHECKED : BST_UNCHECKED);
    LegalDoc d = model_.doc_text(model_.doc);
    const bool has_text = !d.body.empty();
    note_fallback_ = false;
    if (model_.doc_is_rtl(model_.doc) || (rtl() && !has_text)) {
        // Right-to-left documents go to the browser: the view cannot order
        // a right-to-left paragraph with Latin words correctly.
        ::ShowWindow(doc_view_, SW_HIDE);
        LabelInfo& info = labels_[note_label_];
        if (has_text) {
            info.style = TextStyle::plain;
            ::SetWindowTextW(note_label_, widen(_("Bu metni doğru görüntülemek için tarayıcınızda açın.")).c_str());
            ::ShowWindow(note_btn_, SW_SHOW);
        } else {
            info.style = TextStyle::error;
            ::SetWindowTextW(note_label_, widen(_(MSG_DOCS_MISSING)).c_str());
            ::ShowWindow(note_btn_, SW_HIDE);
        }
        fix_label(note_label_);
        fix_button(note_btn_);
        ::ShowWindow(note_label_, SW_SHOW);
        note_shown_ = true;
    } else {
        ::ShowWindow(note_label_, SW_HIDE);
        ::ShowWindow(note_btn_, SW_HIDE);
        ::ShowWindow(doc_view_, SW_SHOW);
        note_shown_ = false;
    }
    std::string content;
    if (has_text) {
        std::string header = legal_header_line(d.meta);
        content = header.empty() ? d.body : header + "\n\n" + d.body;
    } else {
        content = _(MSG_DOCS_MISSING);
    }
    // Right-to-left documents stay plain: Wine's rich text control fails on
    // formatted Arabic runs (an access violation) and misplaces punctuation
    // next to Latin words, so those are read in the browser and shown here
    // only when the browser cannot be opened.
    LegalDoc source = rich_view_ && has_text ? model_.doc_source(model_.doc) : LegalDoc{};
    if (!source.body.empty() && !has_rtl_chars(source.body)) {
        auto title = source.meta.find("title");
        render_rich(legal_header_line(source.meta), title != source.meta.end() ? title->second : std::string(),
                    source.body, false);
    } else {
        ::SetWindowTextW(doc_view_, crlf_text(content).c_str());
    }
    ::SendMessageW(doc_view_, EM_SETSEL, 0, 0);
    ::SendMessageW(doc_view_, WM_VSCROLL, SB_TOP, 0);
    // The thumb goes to the top with the text: the view does not move it
    // while its drawing is switched off, and the frame holds the scroll bar.
    ::SetScrollPos(doc_view_, SB_VERT, 0, TRUE);
    ::RedrawWindow(doc_view_, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
    if (footer_height_) layout_body();
}

void WizardWindow::render_rich(const std::string& header, const std::string& title, const std::string& markdown,
                               bool right_to_left) {
    doc_links_.clear();
    ::SendMessageW(doc_view_, WM_SETREDRAW, FALSE, 0);
    ::SetWindowTextW(doc_view_, L"");
    auto length = [this] {
        GETTEXTLENGTHEX q{GTL_NUMCHARS | GTL_PRECISE, 1200};
        return static_cast<LONG>(::SendMessageW(doc_view_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&q), 0));
    };
    auto append = [&](const std::string& text, int points, bool bold, COLORREF color, const std::string& link) {
        LONG at = length();
        ::SendMessageW(doc_view_, EM_SETSEL, static_cast<WPARAM>(at), at);
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof cf;
        cf.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_COLOR | CFM_LINK | CFM_UNDERLINE;
        wcsncpy(cf.szFaceName, L"Segoe UI", LF_FACESIZE - 1);
        cf.yHeight = points * 20;
        cf.dwEffects = (bold ? CFE_BOLD : 0) | (link.empty() ? 0 : (CFE_LINK | CFE_UNDERLINE));
        cf.crTextColor = color;
        ::SendMessageW(doc_view_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
        std::wstring w = widen(text);
        ::SendMessageW(doc_view_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(w.c_str()));
        if (!link.empty()) doc_links_.push_back(DocLink{at, length(), link});
    };
    // A bullet or number stands at the indent and its text at a tab stop
    // `hanging` further in, where the wrapped lines start too.
    auto paragraph = [&](LONG indent_twips, LONG space_before, LONG space_after, LONG hanging = 0) {
        PARAFORMAT2 pf{};
        pf.cbSize = sizeof pf;
        pf.dwMask = PFM_ALIGNMENT | PFM_STARTINDENT | PFM_OFFSET | PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_TABSTOPS;
        pf.wAlignment = right_to_left ? PFA_RIGHT : PFA_LEFT;
        pf.wEffects = right_to_left ? PFE_RTLPARA : 0;
        pf.dxStartIndent = indent_twips;
        pf.dxOffset = hanging;
        pf.cTabCount = hanging ? 1 : 0;
        pf.rgxTabs[0] = indent_twips + hanging;
        pf.dySpaceBefore = space_before;
        pf.dySpaceAfter = space_after;
        ::SendMessageW(doc_view_, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    };
    if (!header.empty()) {
        paragraph(0, 0, 120);
        append(header + "\r", 8, false, DOC_MUTED, "");
    }
    std::vector<DocBlock> blocks = markdown_blocks(markdown);
    // The header line already names the document: a first heading that only
    // repeats the title is left out, as on the browser page.
    if (!blocks.empty() && blocks.front().kind == DocBlock::Kind::heading) {
        std::string first;
        for (const DocRun& r : blocks.front().runs) first += r.text;
        if (!title.empty() && first == title) blocks.erase(blocks.begin());
    }
    for (const DocBlock& b : blocks) {
        int points = 9;
        bool bold = false;
        COLORREF color = DOC_INK;
        std::string lead;
        switch (b.kind) {
        case DocBlock::Kind::heading:
            points = b.level <= 2 ? 12 : 10;
            bold = true;
            paragraph(0, 180, 60);
            break;
        case DocBlock::Kind::bullet:
            paragraph(360, 0, 40, 280);
            lead = "•\t";
            break;
        case DocBlock::Kind::numbered:
            paragraph(360, 0, 40, 280);
            lead = std::to_string(b.number) + ".\t";
            break;
        case DocBlock::Kind::quote:
            paragraph(360, 60, 60);
            color = DOC_MUTED;
            break;
        case DocBlock::Kind::paragraph:
            paragraph(0, 0, 120);
            break;
        }
        if (!lead.empty()) append(lead, points, false, color, "");
        for (const DocRun& r : b.runs)
            append(r.text, points, bold || r.bold, r.link.empty() ? color : DOC_LINK, r.link);
        append("\r", points, false, color, "");
    }
    ::SendMessageW(doc_view_, EM_SETSEL, 0, 0);
    ::SendMessageW(doc_view_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(doc_view_, nullptr, TRUE);
}

void WizardWindow::on_doc_link(const ENLINK& link) {
    if (link.msg != WM_LBUTTONUP) return;
    for (const DocLink& l : doc_links_)
        if (link.chrg.cpMin >= l.start && link.chrg.cpMin < l.end) {
            // Only http, https and mailto addresses ever become links.
            ::ShellExecuteW(hwnd_, L"open", widen(l.address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return;
        }
}

void WizardWindow::on_statement_ticked() {
    model_.terms_accepted = terms_ticked_;
    model_.outreach_accepted = outreach_ticked_;
    set_error("");
    refresh_buttons();
}

void WizardWindow::on_maps_ticked() { model_.map_services = maps_ticked_; }

void WizardWindow::open_browser() {
    if (!model_.open_in_browser().empty()) return;
    show_open_failed();
}

void WizardWindow::show_open_failed() {
    const std::string message =
        tr("Metin açılamadı. Web sitesinde okuyabilirsiniz:\n{url}", {{"url", legal_url(model_.doc, model_.lang)}});
    if (!note_shown_ || !doc_view_) {
        set_error(message);
        return;
    }
    // Offline, the text must stay readable here: the note says what failed
    // and the document itself is shown below it.
    LabelInfo& info = labels_[note_label_];
    info.style = TextStyle::error;
    ::SetWindowTextW(note_label_, widen(message).c_str());
    fix_label(note_label_);
    note_fallback_ = true;
    if (DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(doc_view_, GWL_EXSTYLE)); rtl())
        ::SetWindowLongPtrW(doc_view_, GWL_EXSTYLE, static_cast<LONG_PTR>(ex | WS_EX_RTLREADING | WS_EX_RIGHT));
    ::ShowWindow(doc_view_, SW_SHOW);
    layout_body();
    ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

}  // namespace kes
