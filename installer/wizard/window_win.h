// The wizard window: one main window whose body is rebuilt for every page.
// Internal to the wizard; run_wizard (wizard.h) is the public face.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "installer/consent/bidi.h"
#include "installer/wizard/control_ids.h"
#include "installer/wizard/gdi_win.h"
#include "installer/wizard/layout.h"
#include "installer/wizard/model.h"
#include "installer/wizard/window_kit_win.h"
#include "installer/wizard/work.h"

namespace kes {

// Next is the dialog manager's OK and Cancel its Cancel (control_ids.h).
static_assert(ID_NEXT == IDOK && ID_CANCEL == IDCANCEL);

enum class TextStyle { plain, muted, head, error, link, consent, note, bold };

// The text of a window or control.
std::wstring window_text(HWND h);

// A push button (not a check box, radio button or push-like box).
bool is_push_button(HWND h);

// LF -> CR LF for the multi-line edit control.
std::wstring crlf_text(std::string_view text);

// The document view's keyboard rules (see window_win.cpp), for SetWindowSubclass.
SUBCLASSPROC doc_view_subclass();

// A check box bound to a value of the window (pages_win.cpp).
struct CheckBoxRow;

// What the window's result is made of.
struct Outcome {
    int code = 0;
    std::variant<std::monostate, InstallResult, UninstallResult> result;
};

class WizardWindow {
public:
    WizardWindow(Options& opts, const std::optional<Package>& payload, const std::optional<std::string>& uninstall_dir,
                 const WizardServices& services);
    ~WizardWindow();
    WizardWindow(const WizardWindow&) = delete;
    WizardWindow& operator=(const WizardWindow&) = delete;

    int run();

private:
    struct LabelInfo {
        TextStyle style = TextStyle::plain;
        int wrap = 0;        // wrap length in pixels, 0 when none
        bool bound = false;  // text follows a bound value: never re-broken
    };
    // One horizontal band of the page (layout.h).
    using Band = LayoutBand;

    // The accent stripe along the top of the window (not a layout band).
    static constexpr int ACCENT_STRIPE_HEIGHT = 6;
    // The timer that brings the worker's progress to the window.
    static constexpr UINT_PTR TIMER_PUMP = 1;

    friend LRESULT CALLBACK object_window_proc<WizardWindow>(HWND, UINT, WPARAM, LPARAM);
    static constexpr const char* LOG_WHERE = "pencere";
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void paint();
    LRESULT static_colors(HDC dc, HWND ctl);
    void on_command(int id, int code, HWND ctl);

    // ---- window set-up (window_win.cpp)
    void create_window();
    std::string version_text() const;

    // ---- navigation (window_win.cpp)
    void render();
    void refresh_buttons();
    void set_error(const std::string& text);
    void on_next();
    void on_back();
    void on_cancel();
    void close_window();
    // An exception no handler expected: the last message box, and the run
    // ends with EXIT_ERROR (unless the work runs: its own end decides then).
    void on_unexpected();
    void focus_after_render(int previous_id);
    std::wstring title() const;
    int ask_user(const std::string& text, LPCWSTR icon, const std::vector<std::pair<int, std::string>>& buttons,
                 int default_id, int cancel_id);
    void order_tabs();
    void on_focus_change(HWND old_focus, HWND new_focus);
    bool on_key(const MSG& msg);
    RECT focus_ring_rect(HWND focus) const;
    // Alt and a letter: every caption of the page and the footer gets one
    // (layout.h with_access_keys); press_access_key acts on the key typed.
    void assign_access_keys();
    bool press_access_key(char32_t typed);
    void apply_language_choice();

    // ---- right-to-left (rtl_win.cpp)
    bool rtl() const;
    void fix_label(HWND label);
    void fix_button(HWND button);
    void fix_rtl();
    TextMeasure measure_for(HFONT font);

    // ---- widgets and layout (layout_win.cpp)
    // Moves a child of the window to x, y as seen on the screen (from the
    // left), also while the window is mirrored for a right-to-left language.
    void place(HWND child, int x, int y, int w, int h, BOOL repaint = FALSE);
    void create_fonts();
    void layout_footer();
    void layout_body();
    bool grow(int by);
    HFONT font_of(TextStyle s) const;
    HWND make(const wchar_t* cls, const std::string& text, DWORD style, int id, DWORD ex = 0);
    HWND make_label(const std::string& text, TextStyle st, int wrap, int id = 0, bool notify = false,
                    bool bound = false, std::optional<bool> right = std::nullopt);
    HWND make_button(const std::string& text, int id);
    HWND make_check(bool checked, int id);
    int label_height(HWND label, int width) const;
    int label_width(HWND label, int max_width) const;
    SIZE text_size(HFONT font, const std::string& text) const;
    SIZE button_size(HWND button) const;
    SIZE check_size(HWND box) const;
    int line_height(HFONT font) const;
    void band_label(HWND label, int above, int below, Band::Where where = Band::Where::top);
    void heading(const std::string& text, const std::string& sub);
    int next_text_id() { return next_text_id_++; }

    // ---- pages (pages_win.cpp)
    // Builds the widgets of `page` into the empty body.
    void build_page(Page page);
    void page_welcome();
    void page_eula();
    void page_folder();
    void page_confirm();
    void page_progress();
    void page_finish();
    void on_lang();
    int language_item_height() const;
    void draw_language_item(const DRAWITEMSTRUCT& item);
    void show_doc();
    // The next (1) or previous (-1) document tab, round the end; the focus
    // follows when it was on a tab.
    void switch_doc(int step);
    // What ticking a statement or the map services changes besides the box's value.
    void on_statement_ticked();
    void on_maps_ticked();
    void render_rich(const std::string& header, const std::string& title, const std::string& markdown,
                     bool right_to_left);
    void on_doc_link(const ENLINK& link);
    void open_browser();
    void show_open_failed();
    void browse();
    // A check box without a caption and its text as a label of its own beside
    // it (so that right-to-left text is broken and embedded like every label,
    // and the box is never mirrored): clicking the text clicks the box.
    Band check_row(HWND box, HWND label, std::vector<HWND> extra = {});
    // The check boxes bound to a value of the window are rows of one table
    // (check_box_row): the row of the box `box_id`, built from its value.
    Band check_row(int box_id);
    static const CheckBoxRow* check_box_row(int box_id);
    // A click on one of those boxes: its value follows the box. False for
    // any other control.
    bool on_check_click(int id, int code, HWND ctl);

    // ---- background work (worker_win.cpp)
    bool app_running_now(const std::string& target);
    void start_work();
    void pump();
    void join_worker();

    // ---- test hooks (hooks_win.cpp; no_hooks_win.cpp in shipped programs)
    void apply_test_page();
    void take_screenshot(const std::string& path);
    void ask_test_question();
    // KES_WIZARD_FAIL: Next fails as nothing in the setup expects, by an
    // exception ("exception") or an access violation ("crash").
    void fail_for_test();
    std::string test_question_;
    std::string test_failure_;

    const WizardServices& svc_;
    WizardModel model_;
    EventQueue events_;
    Outcome outcome_;
    std::thread worker_;
    bool work_started_ = false;
    bool closing_ = false;

    // bound values
    std::string lang_choice_;
    bool terms_ticked_ = false, outreach_ticked_ = false, maps_ticked_ = false;
    std::string doc_shown_;
    std::string dir_text_;
    bool desktop_ticked_ = true, launch_ticked_ = true, wipe_ticked_ = false;
    bool launch_failed_ = false;  // Finish could not start the program: the page says so
    double progress_value_ = 0.0;
    std::string status_text_;

    // metrics
    double scale_ = 1.0;
    int width_ = 620, height_ = 500, wrap_ = 560;
    int footer_height_ = 0;

    HWND hwnd_ = nullptr;
    HWND btn_next_ = nullptr, btn_back_ = nullptr, btn_cancel_ = nullptr, error_label_ = nullptr;
    std::vector<HWND> body_;  // every widget of the current page
    std::vector<Band> bands_;
    std::map<HWND, LabelInfo> labels_;
    std::set<HWND> hand_cursor_;
    HWND doc_view_ = nullptr, note_label_ = nullptr, note_btn_ = nullptr;
    HWND progress_bar_ = nullptr, status_label_ = nullptr;
    bool note_shown_ = false;
    bool note_fallback_ = false;
    bool rich_view_ = false;  // the document view is a rich text control
    struct DocLink {
        LONG start, end;
        std::string address;
    };
    std::vector<DocLink> doc_links_;  // the browser failed: the text is shown under the note
    HWND dir_error_ = nullptr;
    HWND last_focus_ = nullptr;
    std::optional<Page> rendered_page_;  // the page drawn last
    std::map<HWND, HWND> ring_of_;  // focusable control -> the label its focus ring surrounds
    std::map<HWND, HWND> box_of_;   // the text of a check row -> its box
    std::vector<std::pair<char32_t, HWND>> access_keys_;  // key -> the control whose caption shows it
    int next_text_id_ = ID_TEXT;

    win::unique_hfont font_base_, font_b_, font_h_, font_link_, font_consent_, font_note_, font_doc_;
    win::unique_hbrush brush_bg_, brush_white_, brush_accent_;
    win::unique_hicon icon_big_, icon_small_;
    std::map<HFONT, TextMeasure> measures_;

    std::string shot_path_;
};

}  // namespace kes
