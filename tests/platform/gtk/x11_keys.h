#pragma once

#include <gtk/gtk.h>

// A real key press and release (with Shift held when asked) through the X
// server's test extension, to the window that has the input focus. False
// when the display is not X11, the extension is missing or the key has no
// code in the keyboard map.
bool pressKey(unsigned keysym, bool shift = false);

// Tab (Shift+Tab when `back`). The engine answers a key in a web page in its
// own process, and when the page has no further link the focus leaves it only
// then: from a page it waits for the focus to leave, or a moment for a link
// inside to take it.
bool pressTab(bool back = false);
