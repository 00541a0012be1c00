#pragma once

#include <gtk/gtk.h>

// What a window manager or another program does to our toplevel, done
// directly on the X server (the virtual display has no window manager).

// Unmaps the toplevel as a window manager does when it iconifies it, or maps
// it again. False when the display is not X11.
bool iconify(GtkWindow* toplevel);
bool deiconify(GtkWindow* toplevel);
// Gives the toplevel the input focus, as a window manager does when the user
// picks it.
bool focus(GtkWindow* toplevel);

// Another program's window: mapped and given the input focus while it
// lives, so that ours loses it.
class ForeignWindow {
 public:
  ForeignWindow();
  ~ForeignWindow();
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;
  bool valid() const { return window_ != 0; }
  void takeFocus();

 private:
  unsigned long window_ = 0;
};
