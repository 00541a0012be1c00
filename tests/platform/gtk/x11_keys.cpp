#include "x11_keys.h"

#include <dlfcn.h>
#include <gdk/x11/gdkx.h>
#include <webkit/webkit.h>

#include <vector>

#include "platform/core/run_loop.h"

namespace {

// Sees the key's press on its way into a toplevel, before any widget does,
// and says it was handled once the toolkit has finished with that event.
struct PressWatch {
  KeyCode code;
  bool handled = false;
  std::vector<std::pair<GtkWidget*, GtkEventController*>> controllers;

  explicit PressWatch(KeyCode c) : code(c) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
      GtkEventController* watch = gtk_event_controller_legacy_new();
      gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
      g_signal_connect(
          watch, "event",
          G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer p) -> gboolean {
            auto* self = static_cast<PressWatch*>(p);
            if (gdk_event_get_event_type(event) == GDK_KEY_PRESS &&
                gdk_key_event_get_keycode(event) == self->code)
              // Runs after the event's dispatch, which handles it in full.
              g_idle_add_once([](gpointer p) { static_cast<PressWatch*>(p)->handled = true; }, p);
            return FALSE;
          }),
          this);
      gtk_widget_add_controller(window, watch);
      controllers.emplace_back(window, watch);
    }
  }
  ~PressWatch() {
    for (auto [window, watch] : controllers) {
      gtk_widget_remove_controller(window, watch);
      g_object_unref(window);
    }
  }
  PressWatch(const PressWatch&) = delete;
  PressWatch& operator=(const PressWatch&) = delete;
};

// The focused widget of the active toplevel, and the web page holding it if any.
GtkWidget* focusedWidget(WebKitWebView** page) {
  *page = nullptr;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    g_object_unref(window);  // the list keeps it
    if (!gtk_window_is_active(window)) continue;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    for (GtkWidget* w = focus; w && !*page; w = gtk_widget_get_parent(w))
      if (WEBKIT_IS_WEB_VIEW(w)) *page = WEBKIT_WEB_VIEW(w);
    return focus;
  }
  return nullptr;
}

// Runs a script in the page and waits for its answer: the page's process
// works through what it was sent in order, so by then it has answered the
// keys sent before.
void roundTrip(WebKitWebView* page) {
  auto* done = new bool(false);  // the answer may come after a time-out
  webkit_web_view_evaluate_javascript(
      page, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        g_autoptr(JSCValue) value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        auto* flag = static_cast<bool*>(p);
        if (*flag)
          delete flag;  // the waiter has gone
        else
          *flag = true;
      },
      done);
  if (!flumora::RunLoop::main().runUntil([&] { return *done; }, 10)) {
    *done = true;  // the callback deletes it
    return;
  }
  delete done;
}

}  // namespace

bool pressTab(bool back) {
  WebKitWebView* page = nullptr;
  focusedWidget(&page);
  if (page) g_object_ref(page);
  bool pressed = pressKey(XK_Tab, back);
  // The page answers the key in its own process; when it has no link left,
  // the view hands the key back and the focus leaves it only then. The view
  // holds a key back while the one before is unanswered: two round trips.
  if (page) {
    if (pressed) {
      roundTrip(page);
      roundTrip(page);
    }
    g_object_unref(page);
  }
  return pressed;
}

bool pressKey(unsigned keysym, bool shift) {
  using KeyFn = int (*)(Display*, unsigned, int, unsigned long);
  static void* lib = dlopen("libXtst.so.6", RTLD_NOW);
  if (!lib) return false;
  auto key = reinterpret_cast<KeyFn>(dlsym(lib, "XTestFakeKeyEvent"));
  GdkDisplay* d = gdk_display_get_default();
  if (!key || !GDK_IS_X11_DISPLAY(d)) return false;
  Display* x = gdk_x11_display_get_xdisplay(d);
  KeyCode code = XKeysymToKeycode(x, keysym);
  KeyCode shiftCode = XKeysymToKeycode(x, XK_Shift_L);
  if (!code || (shift && !shiftCode)) return false;
  // Until the press has been handled in full (the focus moved, the button
  // pressed), not for a while.
  PressWatch press(code);
  if (shift) key(x, shiftCode, True, 0);
  key(x, code, True, 0);
  key(x, code, False, 0);
  if (shift) key(x, shiftCode, False, 0);
  XFlush(x);
  flumora::RunLoop::main().runUntil([&] { return press.handled; }, 10);
  return press.handled;
}
