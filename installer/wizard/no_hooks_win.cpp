// The shipped programs carry no test hooks: the wizard opens on its first page
// and never takes a picture of itself.
#include "installer/wizard/window_win.h"

namespace kes {

void WizardWindow::apply_test_page() {}
void WizardWindow::take_screenshot(const std::string&) {}
void WizardWindow::ask_test_question() {}
void WizardWindow::fail_for_test() {}

}  // namespace kes
