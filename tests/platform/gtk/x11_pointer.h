#pragma once

#include <gtk/gtk.h>

// A real pointer click (press and release of the first button) at a point of
// the toplevel's content, through the X server's test extension. False when
// the display is not X11 or the extension is missing. The button is held
// down for `holdSeconds` (a quick tap by default, a long press when longer).
bool clickAt(GtkWindow* toplevel, double x, double y, double holdSeconds = 0.05);
