/*
 * Does to GTK toplevels, straight through Xlib, what a window manager would: unmapping, mapping or
 * focusing their X windows. It also makes a plain X window of its own that can take the focus.
 * Each call looks up the X display and window afresh and returns false, or does nothing, when the
 * display is not X11 or there is no window.
 */
#include "x11_windows.h"

#include <gdk/x11/gdkx.h>

namespace {

Display* xDisplay() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

Window xWindowOf(GtkWindow* top) {
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(top));
  // 0 when the toplevel has no surface yet; the callers treat that as failure.
  return s ? gdk_x11_surface_get_xid(s) : 0;
}

}  // namespace

bool iconify(GtkWindow* top) {
  Display* x = xDisplay();
  if (!x || !xWindowOf(top)) return false;
  XUnmapWindow(x, xWindowOf(top));
  XFlush(x);
  return true;
}

bool deiconify(GtkWindow* top) {
  Display* x = xDisplay();
  if (!x || !xWindowOf(top)) return false;
  XMapWindow(x, xWindowOf(top));
  XFlush(x);
  return true;
}

bool focus(GtkWindow* top) {
  Display* x = xDisplay();
  if (!x || !xWindowOf(top)) return false;
  XSetInputFocus(x, xWindowOf(top), RevertToParent, CurrentTime);
  XFlush(x);
  return true;
}

ForeignWindow::ForeignWindow() {
  Display* x = xDisplay();
  if (!x) return;
  window_ = XCreateSimpleWindow(x, DefaultRootWindow(x), 600, 0, 200, 200, 0, 0, 0);
  XMapRaised(x, window_);
  // XSync, unlike XFlush, waits until the server has processed the create and map requests before
  // the constructor returns.
  XSync(x, False);
}

ForeignWindow::~ForeignWindow() {
  // Does nothing when the constructor made no window.
  if (Display* x = xDisplay(); x && window_) {
    XDestroyWindow(x, window_);
    XFlush(x);
  }
}

void ForeignWindow::takeFocus() {
  Display* x = xDisplay();
  if (!x || !window_) return;
  XSetInputFocus(x, window_, RevertToParent, CurrentTime);
  XFlush(x);
}
