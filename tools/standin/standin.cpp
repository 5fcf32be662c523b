// Kestrune.exe as the setup's tests install it: a small stand-in for the
// application that behaves, towards the setup, like the real one.
//
//   Kestrune.exe                     shows a small window (version, folder) and holds
//                                    the mutex "Local\Kestrune.App" until it is closed
//   Kestrune.exe --stay-ms N         the same, closing itself after N milliseconds
//                                    (also: environment variable KESTRUNE_STANDIN_STAY_MS)
//   Kestrune.exe --register-task NAME [--hidden]
//                                    registers the scheduled task \Kestrune\NAME whose
//                                    action runs this executable, reads it back, then exits
//   Kestrune.exe --dump-state FILE   writes what it finds of its user data (consent.json,
//                                    user_settings.json, HKCU\Software\Kestrune\Consent)
//                                    to FILE as JSON, then exits
//   Kestrune.exe --scheduled-search NAME
//                                    what a registered task runs; exits at once
//
// Like the real application it needs its runtime folder _internal beside it and
// ignores an inherited BRENVOLL_USER_DIR. Exit codes: 0 done, 1 a step failed
// (the reason goes to the standard error), 2 bad arguments, 3 no _internal,
// 4 the task was registered but its action could not be confirmed (Wine's Task
// Scheduler stores no actions of a task registered from XML and cannot list them).
// Without a desktop (no window can be created) it still holds the mutex for
// the time it was told to stay.
#include <windows.h>
#include <oleauto.h>
#include <shellapi.h>
#include <taskschd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/brand.h"
#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/program/res/resource_ids.h"

namespace {

using kes::narrow;
using kes::widen;
using json = nlohmann::ordered_json;

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_RUNTIME = 3;
constexpr int EXIT_ACTION_LOST = 4;

// Consulted by parse_args only when --stay-ms is not given.
const std::string STAY_ENV = "KESTRUNE_STANDIN_STAY_MS";
const std::string RUNTIME_VERSION_FILE = "version.txt";  // in _internal

// A windowed program may be started without a standard error; the handle is then null or invalid
// and the text is dropped. The line goes out as the UTF-8 bytes it is, without conversion to a
// console code page.
void print_error(const std::string& text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (!err || err == INVALID_HANDLE_VALUE) return;
    std::string line = "Kestrune: " + text + "\n";
    DWORD put = 0;
    WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
}

// Gives the system's text followed by the code, such as "(0x80070005)" for access denied. Ten
// characters and the null fit in hex.
std::string hresult_text(HRESULT hr) {
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(hr));
    return kes::win::error_text(static_cast<DWORD>(hr)) + " (" + hex + ")";
}

// Not derived from std::exception, so the handler of wWinMain does not catch it: code that calls
// check() must run inside a try that catches ComError, as in register_task.
struct ComError {
    std::string what;
};

// Only failure codes throw; S_FALSE and other success codes pass.
void check(HRESULT hr, const char* call) {
    if (FAILED(hr)) throw ComError{std::string(call) + ": " + hresult_text(hr)};
}

// ---- arguments

struct Args {
    // Empty means that the window stays until it is closed.
    std::optional<std::uint32_t> stay_ms;
    std::optional<std::string> register_task;
    // Has an effect only together with register_task.
    bool hidden = false;
    std::optional<std::string> dump_state;
    bool scheduled_search = false;
};

// Takes decimal digits only, with no sign or blank. The limit of nine digits keeps the largest
// value, 999999999, well inside 32 bits, so the sum below cannot overflow. "250" goes 2, 25, 250.
std::optional<std::uint32_t> parse_ms(const std::string& s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

// Returns nullopt for anything it does not know, which wWinMain turns into the usage text and exit
// code 2. Element 0 is the program's name and is skipped.
std::optional<Args> parse_args(const std::vector<std::string>& argv) {
    Args a;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& k = argv[i];
        // An option that lacks its value matches no branch below and ends in the last else, so
        // "--stay-ms" as the final word is a usage error.
        bool has_value = i + 1 < argv.size();
        if (k == "--stay-ms" && has_value) {
            a.stay_ms = parse_ms(argv[++i]);
            if (!a.stay_ms) return std::nullopt;
        } else if (k == "--register-task" && has_value && !argv[i + 1].empty()) {
            a.register_task = argv[++i];
        } else if (k == "--hidden") {
            a.hidden = true;
        } else if (k == "--dump-state" && has_value && !argv[i + 1].empty()) {
            a.dump_state = argv[++i];
        } else if (k == "--scheduled-search" && has_value) {
            a.scheduled_search = true;
            // The name is stepped over without being kept; otherwise the next turn would refuse it
            // as an unknown option.
            ++i;
        } else {
            return std::nullopt;
        }
    }
    // The switch wins over the variable. An empty variable counts as unset, but a malformed one is
    // refused like a bad argument, even in a run that shows no window.
    if (!a.stay_ms) {
        if (auto v = kes::env_get(STAY_ENV); v && !v->empty()) {
            a.stay_ms = parse_ms(*v);
            if (!a.stay_ms) return std::nullopt;
        }
    }
    return a;
}

// Splits the full command line, because the string handed to wWinMain lacks the program's name
// that parse_args expects at index 0. A failed split gives an empty list, which parses as no
// options.
std::vector<std::string> command_line() {
    int argc = 0;
    LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // CommandLineToArgvW returns one block for the array and its strings; it must live until the
    // loop has converted them all.
    kes::win::unique_hlocal owner(wargv);
    std::vector<std::string> out;
    for (int i = 0; wargv && i < argc; ++i) out.push_back(narrow(wargv[i]));
    return out;
}

// ---- where it lives

struct Home {
    std::string exe;
    std::string dir;
    std::string version;
};

// Strips line ends and spaces at the end but only spaces at the start: " 1.2.3\r\n" becomes
// "1.2.3".
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

// The runtime folder must be there; its version file, when present, names the
// version of the package (so an update test can tell two packages apart).
std::optional<Home> find_home() {
    Home h;
    h.exe = kes::win::module_path();
    h.dir = kes::parent_path(h.exe);
    const std::string internal = kes::join_path(h.dir, kes::INTERNAL_DIR);
    if (!kes::win::is_dir(internal)) return std::nullopt;
    // The built-in version is the fallback: a version file that is missing, unreadable, blank or
    // not UTF-8 leaves it in place and does not stop the program.
    h.version = std::string(brand::APP_VERSION);
    const std::string vfile = kes::join_path(internal, RUNTIME_VERSION_FILE);
    if (kes::win::is_file(vfile)) {
        try {
            std::string v = trimmed(kes::win::read_file(vfile));
            if (!v.empty() && kes::is_valid_utf8(v)) h.version = v;
        } catch (const std::exception&) {
        }
    }
    return h;
}

// ---- --dump-state

json file_state(const std::string& path) {
    json out;
    out["path"] = path;
    out["exists"] = kes::win::is_file(path);
    // Stays null both for a missing file and for one that cannot be read or parsed; "exists" and
    // "error" tell the two apart.
    out["json"] = nullptr;
    if (!out["exists"].get<bool>()) return out;
    try {
        std::string text = kes::win::read_file(path);
        out["json"] = json::parse(text);
    } catch (const std::exception& e) {
        out["error"] = e.what();
    }
    return out;
}

// Describes one key with its values. "exists" turns true as soon as the key opens, so a key whose
// details cannot be queried shows up as existing with no values.
json registry_state(const std::string& key) {
    json out;
    out["key"] = "HKCU\\" + key;
    out["exists"] = false;
    out["values"] = json::object();
    kes::win::unique_hkey k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS) return out;
    out["exists"] = true;
    DWORD count = 0, max_name = 0, max_data = 0;
    if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &max_name, &max_data,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0; i < count; ++i) {
        // The longest name is reported without its terminating null, but RegEnumValueW needs room
        // for it.
        std::wstring name(max_name + 1, L'\0');
        // The spare bytes also keep the buffer from being empty when no value holds data.
        std::vector<BYTE> data(max_data + sizeof(wchar_t));
        // RegEnumValueW overwrites both lengths with the sizes it used, so they are set again to
        // the full room for each value.
        DWORD name_len = static_cast<DWORD>(name.size());
        DWORD data_len = max_data;
        DWORD type = 0;
        if (RegEnumValueW(k.get(), i, name.data(), &name_len, nullptr, &type, data.data(), &data_len) != ERROR_SUCCESS)
            continue;
        name.resize(name_len);
        json value;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            // A stored string may or may not include its terminating null, so nulls at the end are
            // cut off. "yes" stored with one takes 8 bytes, which makes 4 characters, and 3
            // remain.
            std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), data_len / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
            value = narrow(text);
        } else if (type == REG_DWORD && data_len == sizeof(DWORD)) {
            DWORD v = 0;
            // Copied byte by byte because data is a plain byte buffer and not a DWORD object.
            memcpy(&v, data.data(), sizeof v);
            value = v;
        } else {
            // Other types, and a REG_DWORD of the wrong size, are described and not decoded: an
            // 8-byte REG_QWORD becomes type 11, size 8.
            value = json{{"type", type}, {"size", data_len}};
        }
        out["values"][narrow(name)] = value;
    }
    return out;
}

// Gathers the whole state before writing, so the file is touched once. A missing consent file,
// settings file or key is part of the answer and not a failure; a failed write is.
int dump_state(const Home& home, const std::string& file) {
    json state;
    state["exe"] = home.exe;
    state["version"] = home.version;
    state["user_data_dir"] = kes::user_data_dir();
    state["consent_file"] = file_state(kes::consent_file_path());
    state["user_settings"] = file_state(kes::user_settings_path());
    state["consent_registry"] = registry_state(kes::CONSENT_KEY);
    try {
        // With the replace handler, text that is not valid UTF-8 gets replacement characters; the
        // default handler would throw and no file would be written.
        kes::win::write_file(file, state.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    } catch (const kes::win::OsError& e) {
        print_error("--dump-state: " + e.describe());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

// ---- --register-task

std::string xml_escape(const std::string& s) {
    // Works on single bytes of UTF-8, which is sound because the five characters are ASCII and do
    // not occur inside a longer sequence. Each input byte is looked at once, so "a<b&c" becomes
    // "a&lt;b&amp;c" with nothing escaped twice.
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Builds the definition with one weekly trigger, on Mondays from 2026-01-05, itself a Monday. The
// declaration says UTF-16 because register_task widens the text before handing it over. The quotes
// round the name are added before escaping, so for the name Daily the element holds
// --scheduled-search &quot;Daily&quot; and the started program sees the name as one argument.
std::string task_xml(const Home& home, const std::string& name, bool hidden) {
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
           "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
           "  <RegistrationInfo>\n"
           "    <Description>" + xml_escape(std::string(brand::APP_NAME) + " scheduled search") + "</Description>\n"
           "  </RegistrationInfo>\n"
           "  <Triggers>\n"
           "    <CalendarTrigger>\n"
           "      <StartBoundary>2026-01-05T09:00:00</StartBoundary>\n"
           "      <ScheduleByWeek>\n"
           "        <DaysOfWeek><Monday /></DaysOfWeek>\n"
           "        <WeeksInterval>1</WeeksInterval>\n"
           "      </ScheduleByWeek>\n"
           "    </CalendarTrigger>\n"
           "  </Triggers>\n"
           "  <Principals>\n"
           "    <Principal id=\"Author\">\n"
           "      <LogonType>InteractiveToken</LogonType>\n"
           "      <RunLevel>LeastPrivilege</RunLevel>\n"
           "    </Principal>\n"
           "  </Principals>\n"
           "  <Settings>\n"
           "    <Enabled>true</Enabled>\n"
           "    <Hidden>" + std::string(hidden ? "true" : "false") + "</Hidden>\n"
           "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
           "    <StartWhenAvailable>true</StartWhenAvailable>\n"
           "  </Settings>\n"
           "  <Actions Context=\"Author\">\n"
           "    <Exec>\n"
           "      <Command>" + xml_escape(home.exe) + "</Command>\n"
           "      <Arguments>" + xml_escape("--scheduled-search \"" + name + "\"") + "</Arguments>\n"
           "      <WorkingDirectory>" + xml_escape(home.dir) + "</WorkingDirectory>\n"
           "    </Exec>\n"
           "  </Actions>\n"
           "</Task>\n";
}

// Holds a VARIANT that stays empty, since nothing here sets it. The Task Scheduler calls take an
// empty one as "not given": the local computer, the current user, no password, the default access
// rights.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v_); }
    const VARIANT& get() const { return v_; }

private:
    VARIANT v_;
};

// True when the registered definition has an executable action that runs this program.
bool runs_this_exe(const kes::win::com_ptr<IRegisteredTask>& task, const Home& home) {
    // A failure to reach the definition or its list of actions throws ComError, while a single
    // action that cannot be fetched is just skipped.
    kes::win::com_ptr<ITaskDefinition> def;
    check(task->get_Definition(def.put()), "IRegisteredTask::get_Definition");
    kes::win::com_ptr<IActionCollection> actions;
    check(def->get_Actions(actions.put()), "ITaskDefinition::get_Actions");
    LONG count = 0;
    check(actions->get_Count(&count), "IActionCollection::get_Count");
    for (LONG i = 1; i <= count; ++i) {  // the collection counts from 1
        kes::win::com_ptr<IAction> action;
        if (FAILED(actions->get_Item(i, action.put()))) continue;
        auto exec = action.query<IExecAction>();
        kes::win::unique_bstr path;
        // exec is empty for an action of another kind, and a path that is not set can come back as
        // null, so both are tested before narrow() sees the text. Letter case is ignored, as in
        // Windows paths.
        if (exec && SUCCEEDED(exec->get_Path(path.put())) && path.get() &&
            kes::same_text_ci(narrow(path.get()), home.exe))
            return true;
    }
    return false;
}

int register_task(const Home& home, const std::string& name, bool hidden) {
    // Declared outside the try so that the interface pointers inside it are released before COM is
    // shut down.
    kes::win::com_scope com(COINIT_APARTMENTTHREADED);
    try {
        // Process-wide; a failure only means someone set it before.
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, 0, nullptr);
        kes::win::com_ptr<ITaskService> service;
        check(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                               service.put_void()),
              "CoCreateInstance(Schedule.Service)");
        Variant empty;
        check(service->Connect(empty.get(), empty.get(), empty.get(), empty.get()), "ITaskService::Connect");

        const std::wstring folder_path = L"\\" + widen(kes::TASK_FOLDER);
        kes::win::com_ptr<ITaskFolder> folder;
        // Whatever the reason GetFolder fails, creating the folder is tried next; if that fails
        // too, its error is the one reported.
        if (FAILED(service->GetFolder(kes::win::unique_bstr(folder_path.c_str()).get(), folder.put()))) {
            kes::win::com_ptr<ITaskFolder> root;
            check(service->GetFolder(kes::win::unique_bstr(L"\\").get(), root.put()), "ITaskService::GetFolder(\\)");
            check(root->CreateFolder(kes::win::unique_bstr(widen(kes::TASK_FOLDER).c_str()).get(), empty.get(),
                                     folder.put()),
                  "ITaskFolder::CreateFolder");
        }
        kes::win::com_ptr<IRegisteredTask> task;
        // TASK_CREATE_OR_UPDATE lets a second run with the same name replace the task. The
        // interactive token needs no stored password and agrees with the LogonType in the XML.
        check(folder->RegisterTask(kes::win::unique_bstr(widen(name).c_str()).get(),
                                   kes::win::unique_bstr(widen(task_xml(home, name, hidden)).c_str()).get(),
                                   TASK_CREATE_OR_UPDATE, empty.get(), empty.get(), TASK_LOGON_INTERACTIVE_TOKEN,
                                   empty.get(), task.put()),
              "ITaskFolder::RegisterTask");
        const std::string where = "--register-task: \\" + kes::TASK_FOLDER + "\\" + name + " was registered, but ";
        // From here on the task exists. The inner try keeps a failed read-back apart from a failed
        // registration, giving exit code 4 and not 1.
        try {
            if (!runs_this_exe(task, home)) {
                print_error(where + "the Task Scheduler did not keep its action");
                return EXIT_ACTION_LOST;
            }
        } catch (const ComError& e) {
            print_error(where + "its action could not be read back: " + e.what);
            return EXIT_ACTION_LOST;
        }
    } catch (const ComError& e) {
        print_error("--register-task: " + e.what);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

// ---- the window

struct font_traits {
    using type = HFONT;
    static HFONT invalid() { return nullptr; }
    // A font must not be selected into a device context when it is deleted, which is why the
    // drawing code puts the old object back each time.
    static void close(HFONT f) { ::DeleteObject(f); }
};
using unique_font = kes::win::unique_any<font_traits>;

// The window keeps a bare pointer to this, so it must outlive the window. It does: run_app owns
// it, and run_window returns only after its message loop has ended.
struct WindowState {
    std::wstring text;
    unique_font font;
    std::optional<std::uint32_t> stay_ms;
};

constexpr UINT_PTR STAY_TIMER = 1;
constexpr int MARGIN = 16;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null for messages that arrive before WM_NCCREATE has stored the pointer, so the uses below
    // test it.
    auto* st = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            // Goes on to DefWindowProcW, whose result lets the creation continue; returning 0 here
            // would cancel the window.
            break;
        }
        case WM_TIMER:
            if (wp == STAY_TIMER) {
                // A timer fires again and again until it is killed. Destroying the window then
                // ends the program by the same path as closing it by hand.
                KillTimer(hwnd, STAY_TIMER);
                DestroyWindow(hwnd);
                return 0;
            }
            break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT rc;
            GetClientRect(hwnd, &rc);
            InflateRect(&rc, -MARGIN, -MARGIN);
            HGDIOBJ old = st && st->font ? SelectObject(dc, st->font.get()) : nullptr;
            SetBkMode(dc, TRANSPARENT);
            // DT_NOPREFIX shows an "&" in the folder's path as it is instead of underlining the
            // next character.
            if (st) DrawTextW(dc, st->text.c_str(), -1, &rc, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_WORDBREAK);
            if (old) SelectObject(dc, old);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_DESTROY:
            // Makes GetMessageW return 0, which ends the loop in run_window; without it the
            // process would stay, and the mutex with it.
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// false when no window could be made (no desktop).
bool run_window(HINSTANCE inst, WindowState& st) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    // If this fails the font stays empty, and both measuring and painting use the device context's
    // default font.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0))
        st.font.reset(CreateFontIndirectW(&ncm.lfMessageFont));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(IDI_APP));
    wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"KestruneStandinWindow";
    if (!RegisterClassExW(&wc)) return false;

    // Size the window to its text.
    RECT text_rc{0, 0, 420, 0};
    if (HDC dc = GetDC(nullptr)) {
        HGDIOBJ old = st.font ? SelectObject(dc, st.font.get()) : nullptr;
        // DT_CALCRECT draws nothing and only fits the rectangle to the text, wrapped at 420. Font
        // and wrapping must match those of WM_PAINT, or the text would not fit the window.
        DrawTextW(dc, st.text.c_str(), -1, &text_rc, DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK);
        if (old) SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    text_rc.right = std::max<LONG>(text_rc.right, 320);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // Adds the margin that WM_PAINT takes off again. Text of 250 by 48 is widened to 320, giving
    // an inner area of 352 by 80 and, less 16 on each side, 320 by 48 to draw in.
    RECT wr{0, 0, text_rc.right + 2 * MARGIN, text_rc.bottom + 2 * MARGIN};
    AdjustWindowRectEx(&wr, style, FALSE, 0);
    const std::wstring title = widen(brand::APP_NAME);
    // The size is taken as a difference because AdjustWindowRectEx moves left and top below zero
    // for the frame. &st reaches window_proc through WM_NCCREATE.
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                wr.right - wr.left, wr.bottom - wr.top, nullptr, nullptr, inst, &st);
    if (!hwnd) return false;
    if (st.stay_ms) SetTimer(hwnd, STAY_TIMER, *st.stay_ms, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    MSG m;
    // The test for more than 0 also ends the loop on -1, which GetMessageW returns on an error.
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}

int run_app(HINSTANCE inst, const Home& home, const Args& args) {
    // The running application holds this mutex; the setup looks for it.
    kes::win::unique_handle mutex(CreateMutexW(nullptr, FALSE, widen(kes::APP_MUTEX).c_str()));
    // Only a null handle is a failure: if the mutex exists already, CreateMutexW opens it, and a
    // second instance runs too. The name lasts as long as some handle to it is open, so this one
    // is kept until run_app returns.
    if (!mutex) {
        print_error("CreateMutexW: " + kes::win::error_text(GetLastError()));
        return EXIT_FAILED;
    }
    WindowState st;
    st.text = widen(std::string(brand::APP_NAME) + " " + home.version + "\nrunning from\n" + home.dir);
    st.stay_ms = args.stay_ms;
    const ULONGLONG started = GetTickCount64();
    if (!run_window(inst, st)) {
        // No desktop: stay for the rest of the time (creating the window may have taken a while).
        if (!args.stay_ms) {
            // With no time given the process holds the mutex until it is ended from outside.
            Sleep(INFINITE);
        } else {
            ULONGLONG spent = GetTickCount64() - started;
            // With 5000 asked for and 200 spent, 4800 remain. The comparison comes first because
            // the unsigned difference would wrap round to a huge wait.
            if (spent < *args.stay_ms) Sleep(static_cast<DWORD>(*args.stay_ms - spent));
        }
    }
    return EXIT_OK;
}

}  // namespace

// The try spans the whole function, so an exception from any step is printed and becomes exit code
// 1. Arguments are checked before the runtime folder: a bad command line gives 2 even where
// _internal is missing.
int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) try {
    // The user data folder is fixed; an inherited override is dropped before
    // anything looks at the environment.
    kes::env_set(std::string(brand::ENV_PREFIX) + "USER_DIR", std::nullopt);

    auto args = parse_args(command_line());
    if (!args) {
        print_error("usage: Kestrune.exe [--stay-ms N] | --register-task NAME [--hidden] | --dump-state FILE");
        return EXIT_USAGE;
    }
    auto home = find_home();
    if (!home) {
        print_error("the runtime folder " + kes::INTERNAL_DIR + " is missing beside " + kes::win::module_path());
        return EXIT_NO_RUNTIME;
    }
    // Just one action runs, in this order of precedence: --dump-state given together with
    // --register-task writes the file and registers nothing. They all come after find_home, so
    // even a scheduled run needs the runtime folder.
    if (args->dump_state) return dump_state(*home, *args->dump_state);
    if (args->register_task) return register_task(*home, *args->register_task, args->hidden);
    if (args->scheduled_search) return EXIT_OK;
    return run_app(inst, *home, *args);
} catch (const std::exception& e) {
    print_error(e.what());
    return EXIT_FAILED;
}
