#include "x11_keys.h"

#include <dlfcn.h>
#include <gdk/x11/gdkx.h>

#include "platform/core/run_loop.h"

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
  if (shift) key(x, shiftCode, True, 0);
  key(x, code, True, 0);
  key(x, code, False, 0);
  if (shift) key(x, shiftCode, False, 0);
  XFlush(x);
  // Until the events have come back to us and been handled.
  flumora::RunLoop::main().runUntil([] { return false; }, 0.1);
  return true;
}
