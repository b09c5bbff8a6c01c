/*
 * Stubs for the build whose window no WebDriver session can control.
 */
#include "shell/gtk/automation.hpp"

namespace orlavo::shell::gtk {

bool automation_built_in() { return false; }

void allow_automation(WebKitWebContext*, WebKitWebView*) {}

}  // namespace orlavo::shell::gtk
