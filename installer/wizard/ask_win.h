// The wizard's own question box: its text, buttons and title in the wizard's
// language and font, laid out right to left for a right-to-left language.
// A system message box would take its button captions from the system's
// language instead. The box is a dialog (class #32770), so Tab, Enter (the
// default button) and Escape behave as in any Windows dialog.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kes {

struct AskButton {
    int id;               // IDYES, IDNO, IDRETRY, IDCANCEL, IDOK
    std::string caption;  // already translated
};

struct AskSpec {
    std::string title;
    std::string text;
    LPCWSTR icon = nullptr;  // IDI_WARNING, IDI_QUESTION, IDI_INFORMATION, IDI_ERROR or nothing
    std::vector<AskButton> buttons;
    int default_id = 0;     // the button Enter presses; the first one when 0
    int cancel_id = 0;      // what Escape and the close box answer; the last button when 0
    bool rtl = false;
    HFONT font = nullptr;   // the wizard's font; the system's message font when absent
    int text_width = 380;   // the text's greatest width in pixels at 96 dpi
};

// Shows the box and returns the id of the button pressed. With an owner it is
// a panel inside the owner's window (a child dialog, class #32770) and the
// rest of that window is disabled until it is answered; without one it is a
// window of its own.
int ask(HWND owner, const AskSpec& spec);

// The question panel open in `owner`, if any (the owner's close box answers it).
HWND open_question_panel(HWND owner);

}  // namespace kes
