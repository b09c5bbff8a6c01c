#pragma once
// Control of the window by WebKitWebDriver, for the window tests. Only the
// test executable (orlavo-automation) is built with automation_webdriver.cpp;
// the shipped program links automation_off.cpp and cannot be controlled.

#include <webkit2/webkit2.h>

namespace orlavo::shell::gtk {

// Whether this executable lets a WebDriver session control the window.
bool automation_built_in();

// Lets a session that WebKitWebDriver starts drive `view`, the only view.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace orlavo::shell::gtk
