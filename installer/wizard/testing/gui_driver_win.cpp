// Drives a running wizard window from outside with window messages, for the
// end-to-end test. Takes a list of steps on its command line, runs them in
// order and ends with 0, or with 1 and a line on stderr at the first step
// that fails. Steps:
//   page NAME              wait until the wizard shows the page of that name (page.h: welcome,
//                          eula, folder, confirm, progress, finish)
//   click ID               press the control (BM_CLICK, so a disabled one does nothing;
//                          a mouse click for a label)
//   enabled ID 0|1         the control's enabled state
//   check ID 0|1           tick or untick a check box by clicking it when needed
//   checked ID 0|1         the check box's state
//   lang INDEX             choose an entry of the language list
//   settext ID TEXT        replace the text of an entry
//   text ID SUBSTR         the control's text contains SUBSTR
//   notext ID              the control's text is (or becomes) empty
//   seen ID SUBSTR         the control's text contains SUBSTR at some moment before the wizard
//                          shows the finish page (read every few milliseconds): a passing status
//   readonly ID 0|1        the entry is read-only
//   absent ID              the page has no control ID
//   boxtext SUBSTR         a question of the wizard (a message box or its own question panel)
//                          is open and its text contains SUBSTR
//   box BUTTON             press BUTTON (yes, no, cancel, retry, ok) of the open message box
//   nobox                  no message box opens within a second and a half
//   footer ltr|rtl         the order of Cancel, Next and Back on the footer row
//   key NAME               press a key in the control that has the keyboard focus:
//                          escape, enter, tab, space, down, pagedown; shift+tab is typed
//                          through the system's input queue (the wizard comes to the front),
//                          and so are ctrl+tab, ctrl+pagedown and ctrl+pageup
//   droplang 1|0           open or close the language list
//   focus ID               the control with the keyboard focus is ID
//   default ID             ID is the push button shown as default (and the only one)
//   shown ID 0|1           the control is visible
//   apart ID ID            both controls are shown and their rectangles do not overlap
//   abovefooter ID         the control is shown and ends above the footer's buttons
//   selected ID            the whole text of the entry is selected
//   browse PATH|cancel     in the open folder chooser, choose PATH (typed into its name field) or cancel
//   gone                   wait until the wizard window has closed
//   closetime ID|yes       press ID (or Yes in the open question) and print the milliseconds
//                          until the window is off the screen
//   alt LETTER             press Alt and LETTER through the system's input queue (an access key)
//   mirrored 0|1           the wizard window is laid out right to left, title bar included
//   minheight ID PX        the control is at least PX pixels high
//   snapthumb ID           remember how the top of the control's vertical scroll bar looks
//   samethumb ID           the top of its scroll bar looks as remembered (the thumb is where it was)
// Captions are compared without their access-key mark ("&Next" reads "Next").
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer/wizard/control_ids.h"
#include "installer/wizard/page.h"

namespace {

using kes::ID_BACK;
using kes::ID_CANCEL;
using kes::ID_LANG;
using kes::ID_NEXT;
const wchar_t* const WINDOW_CLASS = kes::WIZARD_WINDOW_CLASS;
const wchar_t* const PAGE_PROP = kes::WIZARD_PAGE_PROP;

std::wstring widen(const std::string& s) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "gui_driver: %s\n", what.c_str());
    std::exit(1);
}

template <typename F>
bool wait_for(F cond, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

HWND wizard() { return ::FindWindowW(WINDOW_CLASS, nullptr); }

HWND need_wizard() {
    HWND w = nullptr;
    if (!wait_for([&] { return (w = wizard()) != nullptr; }, 60000)) fail("no wizard window");
    return w;
}

HWND control(int id) {
    HWND c = nullptr;
    if (!wait_for([&] { return (c = ::GetDlgItem(need_wizard(), id)) != nullptr; }, 10000))
        fail("no control " + std::to_string(id));
    return c;
}

std::wstring text_of(HWND h) {
    wchar_t buf[4096] = {};
    ::SendMessageTimeoutW(h, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, nullptr);
    return buf;
}

std::wstring plain(std::wstring s) {  // without the embedding marks, line breaks and access-key marks
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        wchar_t c = s[i];
        if (c == 0x202B || c == 0x202C || c == L'\r') continue;
        if (c == L'&' && !(i + 1 < s.size() && s[i + 1] == L'&')) continue;
        if (c == L'&') ++i;
        out += c == L'\n' ? L' ' : c;
    }
    return out;
}

// Holds `modifier` while pressing `key`, through the system's input queue
// (the wizard comes to the front first).
void press_chord(WORD modifier, WORD key) {
    ::SetForegroundWindow(need_wizard());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    INPUT in[4] = {};
    const WORD keys[4] = {modifier, key, key, modifier};
    for (int k = 0; k < 4; ++k) {
        in[k].type = INPUT_KEYBOARD;
        in[k].ki.wVk = keys[k];
        in[k].ki.dwFlags = k >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    ::SendInput(4, in, sizeof(INPUT));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// The pixels just below the up arrow of a control's vertical scroll bar (at
// its right edge), read from the screen: where the thumb's top shows.
std::vector<COLORREF> thumb_top(HWND c) {
    RECT r;
    ::GetWindowRect(c, &r);
    const int bar = ::GetSystemMetrics(SM_CXVSCROLL), arrow = ::GetSystemMetrics(SM_CYVSCROLL);
    const int x = r.right - 1 - bar / 2;
    HDC screen = ::GetDC(nullptr);
    std::vector<COLORREF> out;
    for (int y = r.top + 1 + arrow; y < r.top + 1 + arrow + 8; ++y) out.push_back(::GetPixel(screen, x, y));
    ::ReleaseDC(nullptr, screen);
    return out;
}

HWND message_box() {
    struct Find {
        HWND owner;
        HWND found = nullptr;
    } f{wizard()};
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            wchar_t cls[16] = {};
            ::GetClassNameW(h, cls, 16);
            DWORD pid = 0, owner_pid = 0;
            ::GetWindowThreadProcessId(h, &pid);
            if (f->owner) ::GetWindowThreadProcessId(f->owner, &owner_pid);
            // The wizard's questions, and the last box of a run that failed (no owner then).
            const HWND owner = ::GetWindow(h, GW_OWNER);
            if (wcscmp(cls, L"#32770") == 0 && ::IsWindowVisible(h) &&
                (owner == f->owner || (!owner && f->owner && pid == owner_pid))) {
                f->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    // The wizard asks its questions in a panel inside its own window.
    if (!f.found && f.owner)
        for (HWND c = ::FindWindowExW(f.owner, nullptr, L"#32770", nullptr); c;
             c = ::FindWindowExW(f.owner, c, L"#32770", nullptr))
            if (::IsWindowVisible(c)) return c;
    return f.found;
}

int button_id(const std::string& name) {
    if (name == "yes") return IDYES;
    if (name == "no") return IDNO;
    if (name == "cancel") return IDCANCEL;
    if (name == "retry") return IDRETRY;
    if (name == "ok") return IDOK;
    fail("unknown button " + name);
}

HWND focused() {
    HWND w = need_wizard();
    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(w, nullptr), &gti);
    return gti.hwndFocus;
}

bool is_default_button(HWND h) {
    wchar_t cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    return _wcsicmp(cls, L"Button") == 0 &&
           (static_cast<DWORD>(::GetWindowLongPtrW(h, GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// The page the wizard shows, from its window property.
std::optional<kes::Page> page() {
    return kes::page_of_prop_value(reinterpret_cast<INT_PTR>(::GetPropW(need_wizard(), PAGE_PROP)));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    // Arguments arrive in the ANSI code page; take the real ones from the wide command line.
    int wargc = 0;
    LPWSTR* wargv = ::CommandLineToArgvW(::GetCommandLineW(), &wargc);
    if (wargv && wargc == argc)
        for (int i = 1; i < wargc; ++i) a[static_cast<size_t>(i - 1)] = narrow(wargv[i]);
    auto arg = [&](size_t& i) -> std::string {
        if (i + 1 >= a.size()) fail("missing argument after " + a[i]);
        return a[++i];
    };
    std::vector<COLORREF> thumb;  // snapthumb
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string step = a[i];
        if (step == "page") {
            const std::string name = arg(i);
            const std::optional<kes::Page> want = kes::page_named(name);
            if (!want) fail("unknown page " + name);
            if (!wait_for([&] { return page() == want; }, 180000)) {
                const std::optional<kes::Page> shown = page();
                fail("page " + (shown ? std::string(kes::page_name(*shown)) : std::string("(none)")) + " instead of " +
                     name);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        } else if (step == "click") {
            HWND c = control(std::atoi(arg(i).c_str()));
            wchar_t cls[16] = {};
            ::GetClassNameW(c, cls, 16);
            if (_wcsicmp(cls, L"Static") == 0) {  // a clickable label: a mouse click on it
                ::PostMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
                ::PostMessageW(c, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
            } else {
                ::PostMessageW(c, BM_CLICK, 0, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else if (step == "enabled") {
            HWND c = control(std::atoi(arg(i).c_str()));
            bool want = arg(i) == "1";
            if (!wait_for([&] { return (::IsWindowEnabled(c) != FALSE) == want; }, 3000))
                fail(a[i - 2] + " " + a[i - 1] + ": enabled is " + std::to_string(::IsWindowEnabled(c) != FALSE));
        } else if (step == "check" || step == "checked") {
            HWND c = control(std::atoi(arg(i).c_str()));
            bool want = arg(i) == "1";
            auto state = [&] { return ::SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED; };
            if (step == "check" && state() != want) {
                ::PostMessageW(c, BM_CLICK, 0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            if (!wait_for([&] { return state() == want; }, 3000)) fail(step + " " + a[i - 1] + ": state differs");
        } else if (step == "lang") {
            HWND c = control(ID_LANG);
            int index = std::atoi(arg(i).c_str());
            ::SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            ::PostMessageW(need_wizard(), WM_COMMAND, MAKEWPARAM(ID_LANG, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else if (step == "settext") {
            HWND c = control(std::atoi(arg(i).c_str()));
            std::wstring w = widen(arg(i));
            ::SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()), SMTO_ABORTIFHUNG, 5000,
                                  nullptr);
        } else if (step == "text") {
            HWND c = control(std::atoi(arg(i).c_str()));
            std::wstring want = widen(arg(i));
            if (!wait_for([&] { return plain(text_of(c)).find(want) != std::wstring::npos; }, 5000))
                fail("text of " + a[i - 1] + " is \"" + narrow(text_of(c)) + "\", wanted \"" + a[i] + "\"");
        } else if (step == "seen") {
            const int id = std::atoi(arg(i).c_str());
            const std::wstring want = widen(arg(i));
            std::wstring last;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
            for (;;) {
                // The control comes with its page and goes with it.
                if (HWND c = ::GetDlgItem(need_wizard(), id)) {
                    last = plain(text_of(c));
                    if (last.find(want) != std::wstring::npos) break;
                }
                if (page() == kes::Page::finish || std::chrono::steady_clock::now() > end)
                    fail("text of " + a[i - 1] + " never held \"" + a[i] + "\"; last \"" + narrow(last) + "\"");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (step == "readonly") {
            HWND c = control(std::atoi(arg(i).c_str()));
            const bool want = arg(i) == "1";
            if (((::GetWindowLongPtrW(c, GWL_STYLE) & ES_READONLY) != 0) != want)
                fail(a[i - 1] + ": read-only is not " + a[i]);
        } else if (step == "absent") {
            const std::string id = arg(i);
            if (::GetDlgItem(need_wizard(), std::atoi(id.c_str()))) fail("control " + id + " is there");
        } else if (step == "notext") {
            HWND c = control(std::atoi(arg(i).c_str()));
            if (!wait_for([&] { return plain(text_of(c)).empty(); }, 3000))
                fail("text of " + a[i] + " is \"" + narrow(text_of(c)) + "\", wanted none");
        } else if (step == "box") {
            int id = button_id(arg(i));
            HWND box = nullptr;
            if (!wait_for([&] { return (box = message_box()) != nullptr; }, 20000)) fail("no message box");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, id)));
            if (!wait_for([&] { return !::IsWindow(box); }, 10000)) fail("message box stays open");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else if (step == "boxtext") {
            std::wstring want = widen(arg(i));
            HWND box = nullptr;
            if (!wait_for([&] { return (box = message_box()) != nullptr; }, 20000)) fail("no message box");
            std::wstring text = plain(text_of(::GetDlgItem(box, 0xFFFF)));
            if (text.find(want) == std::wstring::npos)
                fail("message box says \"" + narrow(text) + "\", wanted \"" + a[i] + "\"");
        } else if (step == "nobox") {
            if (wait_for([] { return message_box() != nullptr; }, 1500)) fail("unexpected message box");
        } else if (step == "footer") {
            bool want_rtl = arg(i) == "rtl";
            RECT c, n, b;
            ::GetWindowRect(control(ID_CANCEL), &c);
            ::GetWindowRect(control(ID_NEXT), &n);
            ::GetWindowRect(control(ID_BACK), &b);
            bool is_rtl = c.left < n.left && n.left < b.left;
            bool is_ltr = b.left < n.left && n.left < c.left;
            if (want_rtl ? !is_rtl : !is_ltr) fail("footer order is not " + a[i]);
        } else if (step == "key") {
            std::string name = arg(i);
            if (name == "shift+tab") {
                press_chord(VK_SHIFT, VK_TAB);
                continue;
            }
            if (name == "ctrl+tab" || name == "ctrl+pagedown" || name == "ctrl+pageup") {
                press_chord(VK_CONTROL, name == "ctrl+tab" ? VK_TAB : name == "ctrl+pagedown" ? VK_NEXT : VK_PRIOR);
                continue;
            }
            WPARAM vk = name == "escape"     ? VK_ESCAPE
                        : name == "enter"    ? VK_RETURN
                        : name == "tab"      ? VK_TAB
                        : name == "space"    ? VK_SPACE
                        : name == "down"     ? VK_DOWN
                        : name == "pagedown" ? VK_NEXT
                                             : 0;
            if (!vk) fail("unknown key " + name);
            HWND w = need_wizard();
            GUITHREADINFO gti{};
            gti.cbSize = sizeof gti;
            ::GetGUIThreadInfo(::GetWindowThreadProcessId(w, nullptr), &gti);
            HWND target = gti.hwndFocus ? gti.hwndFocus : w;
            ::PostMessageW(target, WM_KEYDOWN, vk, 1);
            ::PostMessageW(target, WM_KEYUP, vk, 1 | (1u << 30) | (1u << 31));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else if (step == "droplang") {
            HWND c = control(ID_LANG);
            ::SetForegroundWindow(need_wizard());
            ::PostMessageW(c, CB_SHOWDROPDOWN, arg(i) == "1" ? TRUE : FALSE, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else if (step == "focus") {
            int want = std::atoi(arg(i).c_str());
            if (!wait_for([&] { return focused() && ::GetDlgCtrlID(focused()) == want; }, 3000))
                fail("focus is on " + std::to_string(focused() ? ::GetDlgCtrlID(focused()) : 0) + ", wanted " + a[i]);
        } else if (step == "default") {
            int want = std::atoi(arg(i).c_str());
            HWND w = need_wizard();
            if (!wait_for([&] { return is_default_button(control(want)); }, 3000)) fail(a[i] + " is not the default");
            for (HWND c = ::GetWindow(w, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
                if (::GetDlgCtrlID(c) != want && ::IsWindowVisible(c) && is_default_button(c))
                    fail("a second default button: " + std::to_string(::GetDlgCtrlID(c)));
        } else if (step == "shown") {
            HWND c = control(std::atoi(arg(i).c_str()));
            bool want = arg(i) == "1";
            if (!wait_for([&] { return (::IsWindowVisible(c) != FALSE) == want; }, 3000))
                fail(a[i - 1] + ": visible is " + std::to_string(::IsWindowVisible(c) != FALSE));
        } else if (step == "closetime") {
            HWND w = need_wizard();
            std::string what = arg(i);
            HWND box = nullptr;
            if (what == "yes") {
                if (!wait_for([&] { return (box = message_box()) != nullptr; }, 20000)) fail("no message box");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            HWND c = box ? ::GetDlgItem(box, IDYES) : control(std::atoi(what.c_str()));
            auto start = std::chrono::steady_clock::now();
            if (box) ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(c));
            else ::PostMessageW(c, BM_CLICK, 0, 0);
            std::printf("clicked\n");
            std::fflush(stdout);
            auto limit = start + std::chrono::seconds(60);
            auto on_screen = [w] {  // shown, and its region (if any) not empty
                if (!::IsWindow(w) || !::IsWindowVisible(w)) return false;
                HRGN rgn = ::CreateRectRgn(0, 0, 0, 0);
                int kind = ::GetWindowRgn(w, rgn);
                ::DeleteObject(rgn);
                return kind != NULLREGION;
            };
            while (on_screen() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (on_screen()) fail("the wizard stays on the screen");
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            std::printf("closetime %lld ms\n", static_cast<long long>(ms.count()));
            std::fflush(stdout);
        } else if (step == "alt") {
            std::string letter = arg(i);
            press_chord(VK_MENU, static_cast<WORD>(::VkKeyScanW(static_cast<wchar_t>(letter.at(0))) & 0xFF));
        } else if (step == "mirrored") {
            bool want = arg(i) == "1";
            HWND w = need_wizard();
            auto mirrored = [w] { return (::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0; };
            if (!wait_for([&] { return mirrored() == want; }, 3000)) fail("the window's mirroring is not " + a[i]);
        } else if (step == "minheight") {
            HWND c = control(std::atoi(arg(i).c_str()));
            int want = std::atoi(arg(i).c_str());
            RECT r;
            ::GetWindowRect(c, &r);
            std::printf("height of %s: %ld\n", a[i - 1].c_str(), static_cast<long>(r.bottom - r.top));
            std::fflush(stdout);
            if (r.bottom - r.top < want)
                fail(a[i - 1] + " is " + std::to_string(r.bottom - r.top) + " pixels high, wanted " + a[i]);
        } else if (step == "snapthumb") {
            thumb = thumb_top(control(std::atoi(arg(i).c_str())));
        } else if (step == "samethumb") {
            HWND c = control(std::atoi(arg(i).c_str()));
            if (!wait_for([&] { return thumb_top(c) == thumb; }, 3000)) fail("the scroll bar's thumb has moved");
        } else if (step == "apart") {
            HWND c1 = control(std::atoi(arg(i).c_str()));
            HWND c2 = control(std::atoi(arg(i).c_str()));
            RECT r1, r2, both;
            ::GetWindowRect(c1, &r1);
            ::GetWindowRect(c2, &r2);
            if (!::IsWindowVisible(c1) || !::IsWindowVisible(c2)) fail(a[i - 1] + " or " + a[i] + " is hidden");
            if (::IntersectRect(&both, &r1, &r2))
                fail(a[i - 1] + " and " + a[i] + " overlap: top " + std::to_string(r1.top) + "-" +
                     std::to_string(r1.bottom) + " and " + std::to_string(r2.top) + "-" + std::to_string(r2.bottom));
        } else if (step == "abovefooter") {
            HWND c = control(std::atoi(arg(i).c_str()));
            RECT r, next;
            ::GetWindowRect(c, &r);
            ::GetWindowRect(control(ID_NEXT), &next);
            if (!::IsWindowVisible(c) || r.bottom > next.top)
                fail(a[i] + " ends at " + std::to_string(r.bottom) + ", the footer's buttons start at " +
                     std::to_string(next.top));
        } else if (step == "selected") {
            HWND c = control(std::atoi(arg(i).c_str()));
            DWORD from = 0, to = 0;
            ::SendMessageW(c, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
            const DWORD length = static_cast<DWORD>(text_of(c).size());
            if (from != 0 || to != length || length == 0)
                fail("selection of " + a[i] + " is " + std::to_string(from) + "-" + std::to_string(to) + " of " +
                     std::to_string(length));
        } else if (step == "browse") {
            const std::string what = arg(i);
            HWND chooser = nullptr;
            if (!wait_for([&] { return (chooser = message_box()) != nullptr; }, 20000)) fail("no folder chooser");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (what != "cancel") {
                struct Find {
                    HWND edit = nullptr;
                } f;
                ::EnumChildWindows(
                    chooser,
                    [](HWND h, LPARAM p) -> BOOL {
                        wchar_t cls[16] = {};
                        ::GetClassNameW(h, cls, 16);
                        if (_wcsicmp(cls, L"Edit") != 0 || !::IsWindowVisible(h)) return TRUE;
                        reinterpret_cast<Find*>(p)->edit = h;
                        return FALSE;
                    },
                    reinterpret_cast<LPARAM>(&f));
                if (!f.edit) fail("the folder chooser has no name field");
                std::wstring w = widen(what);
                ::SendMessageTimeoutW(f.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()), SMTO_ABORTIFHUNG,
                                      5000, nullptr);
            }
            const int id = what == "cancel" ? IDCANCEL : IDOK;
            ::PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(chooser, id)));
            if (!wait_for([&] { return !::IsWindow(chooser) || !::IsWindowVisible(chooser); }, 10000))
                fail("the folder chooser stays open");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else if (step == "gone") {
            if (!wait_for([] { return wizard() == nullptr; }, 60000)) fail("the wizard did not close");
        } else {
            fail("unknown step " + step);
        }
    }
    return 0;
}
