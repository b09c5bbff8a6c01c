#pragma once
// The custom scheme's requests as the program sees them, and their answers.

#include <webkit2/webkit2.h>

#include "shell/platform.hpp"

namespace orlavo::shell::gtk {

// Reads method, address, headers and body of a request of the web view.
PageRequest read_page_request(WebKitURISchemeRequest* request);

// Answers the request; on the event thread.
void finish_page_request(WebKitURISchemeRequest* request, PageResponse response);

}  // namespace orlavo::shell::gtk
