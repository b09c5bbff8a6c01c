// The program's web-process extension. It receives large byte bodies from the
// window as shared memory and makes them ArrayBuffers of the page:
//
//     window.__orlavoShared.take(token)  ->  Promise<ArrayBuffer>
//
// take() resolves as soon as the bytes under that token have arrived (before
// or after the call that announced them answered) and then forgets them.
//
//     window.__orlavoShared.release(buffer)
//
// gives the memory of such a buffer back to the system at once, rather than
// when the garbage collector frees it; the buffer then reads as zeros. Other
// buffers are left alone.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "shell/gtk/shared_bytes_message.hpp"

namespace {

using orlavo::shell::gtk::kSharedBytesMessage;
using orlavo::shell::gtk::kSharedBytesParameters;

constexpr const char* kArriveKey = "orlavo-shared-arrive";

// Given the native release, defines window.__orlavoShared and answers the
// function that hands it a buffer that has arrived.
constexpr const char* kSharedBuffersScript = R"JS(((releasePages) => {
  const arrived = new Map();
  const waiting = new Map();
  const given = new WeakSet();
  Object.defineProperty(window, '__orlavoShared', {
    value: Object.freeze({
      release(buffer) {
        if (given.has(buffer)) {
          given.delete(buffer);
          releasePages(buffer);
        }
      },
      take(token) {
        token = String(token);
        if (arrived.has(token)) {
          const buffer = arrived.get(token);
          arrived.delete(token);
          return Promise.resolve(buffer);
        }
        return new Promise((resolve) => {
          const list = waiting.get(token) || [];
          list.push(resolve);
          waiting.set(token, list);
        });
      },
    }),
  });
  return (token, buffer) => {
    given.add(buffer);
    const list = waiting.get(token);
    if (list) {
      waiting.delete(token);
      list.shift()(buffer);
      if (list.length > 0) waiting.set(token, list);
    } else {
      arrived.set(token, buffer);
    }
  };
}))JS";

// The whole pages inside an ArrayBuffer's memory go back to the system; they
// read as zeros until written again. The buffer itself stays valid.
void release_pages(JSCValue* buffer, gpointer) {
  if (!jsc_value_is_array_buffer(buffer)) {
    return;
  }
  gsize length = 0;
  void* data = jsc_value_array_buffer_get_data(buffer, &length);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + length) & ~(page - 1);
  if (data && last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) {
    return;
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* define = jsc_context_evaluate(context, kSharedBuffersScript, -1);
  JSCValue* release = jsc_value_new_function(context, "releasePages", G_CALLBACK(release_pages), nullptr, nullptr,
                                             G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  JSCValue* arrive = jsc_value_function_call(define, JSC_TYPE_VALUE, release, G_TYPE_NONE);
  g_object_unref(release);
  g_object_unref(define);
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("The shared buffers of the page are not available: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
    g_clear_object(&arrive);
  }
  g_object_set_data_full(G_OBJECT(page), kArriveKey, arrive, g_object_unref);
  g_object_unref(context);
}

// The array's memory is fresh and untouched: backed by 2 MiB pages, the copy
// below takes a few dozen page faults instead of tens of thousands.
void ask_for_huge_pages(void* data, gsize length) {
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + length) & ~(kHugePage - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

// The bytes of the memfd, copied once into a new ArrayBuffer of the page.
JSCValue* array_buffer_from(JSCContext* context, int descriptor, gsize length) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
  if (!array || jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    g_clear_object(&array);
    return nullptr;
  }
  if (length > 0) {
    gsize array_length = 0;
    auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &array_length));
    ask_for_huge_pages(data, array_length);
    // Read, not mapped: the kernel copies the shared pages straight into the
    // array, and the web process never maps (and counts) them as well.
    const gsize wanted = MIN(length, array_length);
    gsize done = 0;
    while (done < wanted) {
      const ssize_t got = pread(descriptor, data + done, wanted - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        g_object_unref(array);
        return nullptr;
      }
      done += static_cast<gsize>(got);
    }
  }
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  return buffer;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kSharedBytesMessage) != 0) {
    return FALSE;
  }
  auto* arrive = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kArriveKey));
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
  if (!arrive || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kSharedBytesParameters)) ||
      !descriptors || g_unix_fd_list_get_length(descriptors) != 1) {
    return FALSE;  // the window then sends the bytes the slow way
  }
  const char* token = nullptr;
  guint64 length = 0;
  g_variant_get(parameters, "(&st)", &token, &length);
  const int descriptor = g_unix_fd_list_get(descriptors, 0, nullptr);
  if (descriptor < 0) {
    return FALSE;
  }
  JSCContext* context = jsc_value_get_context(arrive);
  JSCValue* buffer = array_buffer_from(context, descriptor, static_cast<gsize>(length));
  close(descriptor);
  if (!buffer) {
    return FALSE;
  }
  JSCValue* result = jsc_value_function_call(arrive, G_TYPE_STRING, token, JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
  g_clear_object(&result);
  g_object_unref(buffer);
  webkit_user_message_send_reply(message, webkit_user_message_new(kSharedBytesMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
