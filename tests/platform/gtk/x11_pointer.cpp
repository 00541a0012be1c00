/*
 * Clicks the first pointer button at a point of a GTK toplevel by sending fake X events through
 * libXtst, loaded with dlopen at run time. The point is turned into root-window coordinates, the
 * pointer moved there, then the button pressed, held and released. The main run loop keeps turning
 * between these steps so GTK sees each event.
 */
#include "x11_pointer.h"

#include <dlfcn.h>
#include <gdk/x11/gdkx.h>

#include "platform/core/run_loop.h"

namespace {

void pause(double seconds) {
  // The condition never holds, so this just runs the main loop for the given time.
  flumora::RunLoop::main().runUntil([] { return false; }, seconds);
}

}  // namespace

bool clickAt(GtkWindow* top, double px, double py, double holdSeconds) {
  using ButtonFn = int (*)(Display*, unsigned, int, unsigned long);
  using MotionFn = int (*)(Display*, int, int, int, unsigned long);
  static void* lib = dlopen("libXtst.so.6", RTLD_NOW);
  if (!lib) return false;
  auto button = reinterpret_cast<ButtonFn>(dlsym(lib, "XTestFakeButtonEvent"));
  auto motion = reinterpret_cast<MotionFn>(dlsym(lib, "XTestFakeMotionEvent"));
  GdkDisplay* d = gdk_display_get_default();
  if (!button || !motion || !GDK_IS_X11_DISPLAY(d)) return false;
  Display* x = gdk_x11_display_get_xdisplay(d);
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(top));
  double ox = 0, oy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(top), &ox, &oy);
  int rx = 0, ry = 0;
  Window child;
  // The surface transform adds the content's offset within its X window. XTranslateCoordinates
  // then turns that window point into root coordinates, which the motion event needs.
  XTranslateCoordinates(x, gdk_x11_surface_get_xid(s), DefaultRootWindow(x), int(ox + px),
                        int(oy + py), &rx, &ry, &child);
  motion(x, -1, rx, ry, 0);
  XFlush(x);
  // Lets the motion arrive before the press.
  pause(0.1);
  button(x, 1, True, 0);
  XFlush(x);
  pause(holdSeconds);
  button(x, 1, False, 0);
  XFlush(x);
  return true;
}
