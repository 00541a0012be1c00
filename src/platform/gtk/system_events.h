#pragma once

// What the desktop tells a running application: memory pressure from GLib's
// memory monitor becomes the application's memory warning, and a window's
// scale factor becomes the device's screen scale.

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace flumora::gtk {

// The monitor's low-memory warnings reach the application's screens. The
// default monitor is silent without a system bus.
void forwardMemoryWarnings(GMemoryMonitor* monitor);

// The device's screen scale follows the window's scale factor.
void followScaleFactor(GtkWindow* window);

}  // namespace flumora::gtk
