// A small module the engine loads into each of its page processes: it
// answers a page's question for the processor time its process has used and
// the memory it holds.
// The engine names no page's process, and inside the sandbox process ids
// mean nothing to the application, so the process tells it itself. And it
// runs the application's scripts in an outside page as the page's own: the
// engine's own way to run them counts them as the user's gesture.

#include <time.h>
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <cstdio>
#include <string>

#include "platform/gtk/page_process_messages.h"

namespace {

// Tells one process from the next: the process that shows a page can change
// between loads, and each process counts from its own start.
guint64 processIdentity = 0;

// The bytes this process holds resident that are its own (resident less
// shared: its heaps, the page's scripts' memory). One small read, unlike the
// engine's own measurement of a process's footprint.
guint64 ownMemory() {
  unsigned long long size = 0, resident = 0, shared = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  int got = std::fscanf(statm, "%llu %llu %llu", &size, &resident, &shared);
  std::fclose(statm);
  if (got != 3 || shared > resident) return 0;
  return guint64(resident - shared) * guint64(sysconf(_SC_PAGESIZE));
}

// The script's value as text: "" for undefined, null or an exception.
std::string evaluate(WebKitWebPage* page, const char* script) {
  // The main frame's accessor is deprecated for pages whose frames run in
  // several processes; this engine runs a page's frames in one, where it is
  // the page's main frame.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* value = jsc_context_evaluate(context, script, -1);
  std::string out;
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
  } else if (value && !jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    char* text = jsc_value_to_string(value);
    out = text ? text : "";
    g_free(text);
  }
  if (value) g_object_unref(value);
  g_object_unref(context);
  return out;
}

gboolean messageReceived(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, flumora::gtk::kEvaluateMessage) == 0) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    const char* script = "";
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
      g_variant_get(parameters, "(&s)", &script);
    std::string value = evaluate(page, script);
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(flumora::gtk::kEvaluateMessage,
                                                           g_variant_new("(s)", value.c_str())));
    return TRUE;
  }
  if (g_strcmp0(name, flumora::gtk::kProcessIdMessage) == 0) {
    char* space = g_file_read_link("/proc/self/ns/pid", nullptr);
    webkit_user_message_send_reply(
        message,
        webkit_user_message_new(flumora::gtk::kProcessIdMessage,
                                g_variant_new("(us)", guint32(getpid()), space ? space : "")));
    g_free(space);
    return TRUE;
  }
  if (g_strcmp0(name, flumora::gtk::kProcessorTimeMessage) != 0) return FALSE;
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  double seconds = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
  webkit_user_message_send_reply(
      message,
      webkit_user_message_new(flumora::gtk::kProcessorTimeMessage,
                              g_variant_new("(tdt)", processIdentity, seconds, ownMemory())));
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
