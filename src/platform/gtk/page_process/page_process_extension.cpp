// A small module the engine loads into each of its page processes: it
// answers a page's question for the processor time its process has used.
// The engine names no page's process, and inside the sandbox process ids
// mean nothing to the application, so the process tells it itself.

#include <time.h>
#include <webkit/webkit-web-process-extension.h>

#include "platform/gtk/page_process_messages.h"

namespace {

// Tells one process from the next: the process that shows a page can change
// between loads, and each process counts from its own start.
guint64 processIdentity = 0;

gboolean messageReceived(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), flumora::gtk::kProcessorTimeMessage) != 0)
    return FALSE;
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  double seconds = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
  webkit_user_message_send_reply(
      message, webkit_user_message_new(flumora::gtk::kProcessorTimeMessage,
                                       g_variant_new("(td)", processIdentity, seconds)));
  return TRUE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(messageReceived), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
  processIdentity = (guint64(g_random_int()) << 32) | g_random_int();
  g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
