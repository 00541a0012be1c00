#pragma once

#include <gtk/gtk.h>

// A real key press and release (with Shift held when asked) through the X
// server's test extension, to the window that has the input focus. False
// when the display is not X11, the extension is missing or the key has no
// code in the keyboard map.
bool pressKey(unsigned keysym, bool shift = false);

// Tab (Shift+Tab when `back`). From a web page it also waits until the
// page's process has answered the key (the focus leaves the page only then
// when the page has no further link).
bool pressTab(bool back = false);
