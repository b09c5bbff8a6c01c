#pragma once
// GLib, GTK and WebKit log records go into the process-wide logger, their log
// domain as the target. Installed once, before the toolkit starts.

namespace orlavo::shell::gtk {

void route_glib_log_records();

}  // namespace orlavo::shell::gtk
