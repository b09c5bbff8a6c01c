/*
 * Translates between WebKit's custom scheme requests and the program's own request and response
 * types. Reading copies the method, host, path, content type, calling page and body into plain
 * values, with defaults where WebKit returns null. Finishing hands the response body to WebKit as
 * a memory stream, without copying it, together with the status and headers.
 */
#include "shell/gtk/page_scheme.hpp"

#include <libsoup/soup.h>

#include <string_view>

namespace orlavo::shell::gtk {

namespace {

std::string host_of(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) {
    return {};
  }
  address.remove_prefix(scheme_end + 3);
  return std::string(address.substr(0, address.find_first_of(":/?#")));
}

std::vector<std::uint8_t> read_body(GInputStream* stream) {
  std::vector<std::uint8_t> body;
  if (!stream) {
    return body;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  while (true) {
    const std::size_t filled = body.size();
    body.resize(filled + kChunk);
    gsize read = 0;
    const gboolean ok = g_input_stream_read_all(stream, body.data() + filled, kChunk, &read, nullptr, nullptr);
    body.resize(filled + read);
    // The call fills the whole chunk unless the stream ends or fails, so a short read is the last
    // one. A body of 100000 bytes takes reads of 65536 and 34464; one of exactly 65536 needs a
    // second read that returns 0.
    if (!ok || read < kChunk) {
      return body;
    }
  }
}

void free_body(gpointer body) { delete static_cast<std::vector<std::uint8_t>*>(body); }

}  // namespace

PageRequest read_page_request(WebKitURISchemeRequest* request) {
  PageRequest page_request;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  page_request.method = method ? method : "GET";
  const char* address = webkit_uri_scheme_request_get_uri(request);
  page_request.host = host_of(address ? address : "");
  const char* path = webkit_uri_scheme_request_get_path(request);
  page_request.path = path ? path : "";

  const char* origin = nullptr;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) {
      page_request.content_type = type;
    }
    // Points into the request's headers and is not a copy, so it must be used while the request is
    // alive.
    origin = soup_message_headers_get_one(headers, "Origin");
  }
  // The Origin header names the calling document; without one, the page the
  // view shows. "null" (a sandboxed frame, a data: document) is kept as it
  // is: such a document is not ours, whatever page holds it.
  if (origin != nullptr && *origin != '\0') {
    page_request.page_address = origin;
  } else if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    const char* shown = webkit_web_view_get_uri(view);
    page_request.page_address = shown ? shown : "";
  }

  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    page_request.body = read_body(body);
    // WebKit hands over a reference to the body stream, which is released here once the bytes are
    // copied.
    g_object_unref(body);
  }
  return page_request;
}

void finish_page_request(WebKitURISchemeRequest* request, PageResponse response) {
  // The vector moves to the heap because WebKit may read the stream after this function has
  // returned. free_body deletes it when the last reference to the bytes goes.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_body, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  // The page reads Content-Type and the answer header from this set; the
  // content type above only decides how the view renders the body.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  // Appending keeps earlier values, so a name that occurs twice in the response is sent twice.
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The answer takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace orlavo::shell::gtk
