/*
 * Lets a WebDriver session drive the view that already exists. allow_automation permits automation
 * on the context and waits for a session to start; that session then gets its application info and
 * a handler for its request for a web view.
 */
#include "shell/gtk/automation.hpp"

#include "shell/application_context.hpp"

namespace orlavo::shell::gtk {

namespace {

// Answers with the existing view, passed along as signal data, instead of making a new one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

// WebKitWebDriver matches the session's browserName against this name.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

bool automation_built_in() { return true; }

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace orlavo::shell::gtk
