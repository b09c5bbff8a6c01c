#pragma once
// Files dragged from other applications onto the web view are reported to the
// program (enter with their paths, over, drop with their paths, leave) and
// never reach the page as a drop of WebKit's own, so the view does not
// navigate to a dropped file. Drags that start inside the page, and drags that
// carry no file list, are left to WebKit.

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/platform.hpp"

namespace orlavo::shell::gtk {

using FilesDragged = std::function<void(const DragEvent&)>;

// Connects the view's drag signals; the state lives as long as the view.
void report_file_drops(WebKitWebView* view, FilesDragged report);

}  // namespace orlavo::shell::gtk
