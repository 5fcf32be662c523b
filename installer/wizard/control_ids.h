// The wizard window as seen from outside: its window class, the property
// that holds the page shown (page_prop_value in page.h), and its control
// identifiers. One list for the window, the GUI driver that works it
// (testing/gui_driver_win.cpp) and the GUI tests (gui_e2e_test.py reads the
// "ID_... = number" lines). Portable: no Windows header.
#pragma once

namespace kes {

inline constexpr wchar_t WIZARD_WINDOW_CLASS[] = L"KestruneSetupWizard";
inline constexpr wchar_t WIZARD_PAGE_PROP[] = L"KesWizardPage";

// Control identifiers. Next is IDOK (1) and Cancel IDCANCEL (2), so that
// Enter and Escape reach them through the dialog keyboard handling.
enum ControlId : int {
    ID_NEXT = 1,
    ID_CANCEL = 2,
    ID_BACK = 100,
    ID_ERROR = 101,
    ID_LANG = 200,
    ID_LANG_LABEL = 201,
    ID_TAB_EULA = 210,
    ID_TAB_AUP = 211,
    ID_TAB_PRIVACY = 212,
    ID_OPEN_LINK = 213,
    ID_DOC_VIEW = 214,
    ID_NOTE_LABEL = 215,
    ID_NOTE_BUTTON = 216,
    ID_TERMS_BOX = 220,
    ID_TERMS_LABEL = 221,
    ID_OUTREACH_BOX = 222,
    ID_OUTREACH_LABEL = 223,
    ID_PRIVACY_LINE = 224,
    ID_MAPS_BOX = 225,
    ID_MAPS_LABEL = 226,
    ID_MAPS_NOTE = 227,
    ID_DIR = 230,
    ID_BROWSE = 231,
    ID_SPACE = 232,
    ID_DESKTOP = 233,
    ID_DIR_ERROR = 234,
    ID_DESKTOP_LABEL = 235,
    ID_DIR_LABEL = 236,
    ID_WIPE = 240,
    ID_WIPE_LABEL = 241,
    ID_PROGRESS = 250,
    ID_STATUS = 251,
    ID_LAUNCH = 260,
    ID_LAUNCH_LABEL = 261,
    ID_LAUNCH_ERROR = 262,
    ID_HEADING = 300,
    ID_SUBTEXT = 301,
    ID_TEXT = 302,  // further plain labels count up from here
};

}  // namespace kes
