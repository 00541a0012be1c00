/*
 * Maps each model window to the GTK widgets that show it: a toplevel of its own, a host's
 * container it is embedded in, or a host window it is presented over, all kept in process-wide
 * maps that the C callbacks reach without a backend pointer. showWindow looks at those maps in
 * that order, so embedWindow or presentOver must run before it for their paths to apply, and
 * forgetWindow drops all three entries. Signals on the widgets invalidate the visibility watches
 * and feed updateState, which sets the application state. Text is measured with Pango, URLs go to
 * the desktop only after mayOpenOutside, and runApplication installs the backend before the GTK
 * application first activates.
 */
#include "platform/gtk/gtk_backend.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/app_identity.h"
#include "platform/core/audio_route.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/fonts.h"
#include "platform/gtk/system_events.h"
#include "platform/gtk/view_peer.h"
#include "platform/gtk/web_engine_gtk.h"
#include "platform/ui/visibility.h"
#include "platform/ui/window.h"

namespace flumora::gtk {

namespace {

// What the window title and assistive technology call the application.
constexpr const char* kApplicationName = "Flumora";

// Windows shown as their own toplevel, filled by showWindow; entries leave through forgetWindow,
// the destructor, an owner's close request or, for presented windows, the toplevel's destroy
// signal.
std::map<const ui::Window*, GtkWindow*>& toplevels() {
  static std::map<const ui::Window*, GtkWindow*> m;
  return m;
}

// A guest's windows shown inside a host's widget, by the widget holding them.
std::map<const ui::Window*, GtkWidget*>& embedded() {
  static std::map<const ui::Window*, GtkWidget*> m;
  return m;
}

// A guest's toplevels over a host's window: the parent to take, and what a
// close request does.
struct Presented {
  GtkWindow* parent = nullptr;
  std::function<void()> closeRequested;
};
std::map<const ui::Window*, Presented>& presented() {
  static std::map<const ui::Window*, Presented> m;
  return m;
}

// Set by every backend constructed, the last one winning; callbacks read it because they get no
// backend, and it reads Owner before any backend exists.
GtkBackend::Role& installedRole() {
  static GtkBackend::Role role = GtkBackend::Role::Owner;
  return role;
}

// Before the toplevel is realised it has no surface, which reads as not minimised.
bool isMinimized(GtkWindow* w) {
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(w));
  return s && GDK_IS_TOPLEVEL(s) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(s)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

// The application state from the toplevel: active when focused, inactive
// when not, background when minimised or hidden. What the views' watches
// see changes with it.
void updateState(GtkWindow* w) {
  // Invalidated even when the state stays the same, since visibility can change without it.
  ui::VisibilityWatch::invalidate();
  bool visible = gtk_widget_get_visible(GTK_WIDGET(w));
  bool minimized = isMinimized(w);
  // A shown, unminimised toplevel without focus gives Inactive; a hidden one is Background
  // whatever its focus.
  ui::ApplicationState state = !visible || minimized     ? ui::ApplicationState::Background
                               : gtk_window_is_active(w) ? ui::ApplicationState::Active
                                                         : ui::ApplicationState::Inactive;
  auto& app = ui::Application::shared();
  // Set only with a delegate and only on a change, so repeated notifications for the same state do
  // nothing.
  if (app.delegate() && app.applicationState() != state) app.setApplicationState(state);
}

// Our views draw their own text: when the system's text scale changes,
// every one of them draws again at the new size.
void redrawTree(GtkWidget* w) {
  gtk_widget_queue_draw(w);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    redrawTree(c);
}

// The static flag connects the handler once per process although every showWindow calls this; the
// handler walks the toplevels present at notification time, so windows shown later are redrawn
// too.
void followTextScale() {
  static bool following = false;
  GtkSettings* settings = gtk_settings_get_default();
  if (following || !settings) return;
  following = true;
  g_signal_connect(settings, "notify::gtk-xft-dpi",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                     for (auto& [model, top] : toplevels()) redrawTree(GTK_WIDGET(top));
                   }),
                   nullptr);
}

// Nothing happens when there is no key window or it has no toplevel of its own, as for an embedded
// window.
void presentKeyWindow() {
  ui::Window* key = ui::Application::shared().keyWindow();
  auto it = key ? toplevels().find(key) : toplevels().end();
  if (it == toplevels().end()) return;
  logLine("Launched again: bringing the window forward");
  gtk_window_present(it->second);
}

// An embedded window can be seen when its container is mapped in a toplevel
// that is shown and not minimised, with at least half of it inside.
bool embeddedOnScreen(GtkWidget* container) {
  // Example: a 200 × 100 container at x = −50 in a 400-wide toplevel is seen over 150 × 100, 0.75
  // of it, which is then compared with kVisibleAreaShare.
  if (!gtk_widget_get_mapped(container)) return false;
  GtkWidget* top = GTK_WIDGET(gtk_widget_get_root(container));
  if (!top || !gtk_widget_get_mapped(top)) return false;
  if (GTK_IS_WINDOW(top) && isMinimized(GTK_WINDOW(top))) return false;
  graphene_rect_t r;
  if (!gtk_widget_compute_bounds(container, top, &r)) return false;
  double whole = double(r.size.width) * r.size.height;
  // A container with no area counts as hidden rather than dividing a share of nothing.
  if (whole <= 0) return false;
  double x0 = std::max<double>(r.origin.x, 0), y0 = std::max<double>(r.origin.y, 0);
  double x1 = std::min<double>(r.origin.x + r.size.width, gtk_widget_get_width(top));
  double y1 = std::min<double>(r.origin.y + r.size.height, gtk_widget_get_height(top));
  double seen = x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
  return seen >= ui::kVisibleAreaShare * whole;
}

}  // namespace

// The names are set once per process and only by an owner; GTK is initialised only if a host or
// GtkApplication has not done it yet.
GtkBackend::GtkBackend(Role role) : role_(role) {
  installedRole() = role;
  // Assistive technology lists the application by its program name (and
  // as unnamed without one); the window title and the desktop by the other.
  // A guest leaves the host's names alone.
  static bool named = false;
  if (!named && role == Role::Owner) {
    g_set_prgname(kApplicationName);
    g_set_application_name(kApplicationName);
    named = true;
  }
  if (!gtk_is_initialized()) gtk_init();
  registerResourceFonts();
}

GtkBackend::~GtkBackend() {
  // The map is process-wide, so every recorded toplevel is destroyed, whichever backend showed it.
  for (auto& [model, top] : toplevels()) gtk_window_destroy(top);
  toplevels().clear();
}

GtkBackend::Role GtkBackend::currentRole() { return installedRole(); }

// Peers are made only for windows already shown or embedded; the others get theirs when showWindow
// walks their views.
void GtkBackend::attachPeer(ui::View& view) {
  ui::Window* w = view.window();
  if (!w || !(toplevels().count(w) || embedded().count(w))) return;
  GtkViewPeer::of(view);
}

// Registering twice replaces the container; the handlers carry no data and only invalidate
// visibility.
void GtkBackend::embedWindow(ui::Window& window, GtkWidget* container) {
  embedded()[&window] = container;
  for (const char* signal : {"map", "unmap"}) {
    g_signal_connect(container, signal,
                     G_CALLBACK(+[](GtkWidget*, gpointer) { ui::VisibilityWatch::invalidate(); }),
                     nullptr);
  }
  // Minimising the host's window changes its surface's state.
  g_signal_connect(container, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     GtkNative* native = gtk_widget_get_native(w);
                     GdkSurface* s = native ? gtk_native_get_surface(native) : nullptr;
                     if (!s) return;
                     // Tied to the container, so the connection ends when that widget is
                     // finalised.
                     g_signal_connect_object(s, "notify::state",
                                             G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                                               ui::VisibilityWatch::invalidate();
                                             }),
                                             w, GConnectFlags(0));
                   }),
                   nullptr);
}

void GtkBackend::forgetWindow(ui::Window& window) {
  if (auto it = embedded().find(&window); it != embedded().end()) {
    if (auto* peer = dynamic_cast<GtkViewPeer*>(window.peer())) {
      // Unparented only while the content is still the container's child, in case it has been
      // moved elsewhere.
      if (gtk_widget_get_parent(peer->widget()) == it->second) gtk_widget_unparent(peer->widget());
    }
    embedded().erase(it);
  }
  presented().erase(&window);
  if (GtkWindow* top = toplevelOf(window)) {
    // Erased before the destroy, so the destroy handler of a presented window finds nothing left
    // to remove.
    toplevels().erase(&window);
    gtk_window_destroy(top);
  }
  ui::VisibilityWatch::invalidate();
}

void GtkBackend::containerChanged() { ui::VisibilityWatch::invalidate(); }

void GtkBackend::presentOver(ui::Window& window, GtkWidget* over,
                             std::function<void()> closeRequested) {
  GtkRoot* root = over ? gtk_widget_get_root(over) : nullptr;
  // Without `over`, or when its root is not a GtkWindow, the parent is null and the toplevel is
  // not transient.
  GtkWindow* parent = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  presented()[&window] = {parent, std::move(closeRequested)};
  // A window already on screen is only moved over the new parent and raised; its size is left
  // alone.
  if (GtkWindow* top = toplevelOf(window)) {
    gtk_window_set_transient_for(top, parent);
    gtk_window_present(top);
    return;
  }
  if (parent) {
    int w = gtk_widget_get_width(GTK_WIDGET(parent)), h = gtk_widget_get_height(GTK_WIDGET(parent));
    // The frame takes the parent's size only once the parent has been allocated; showWindow later
    // uses it as the default size.
    if (w > 0 && h > 0) window.setFrame(ui::Rect(0, 0, w, h));
  }
  window.makeKeyAndVisible();
}

void GtkBackend::withdraw(ui::Window& window) {
  // The toplevel stays in the maps, so toplevelOf still answers and presentOver can show it again.
  if (GtkWindow* top = toplevelOf(window)) gtk_widget_set_visible(GTK_WIDGET(top), FALSE);
  ui::VisibilityWatch::invalidate();
}

void GtkBackend::showWindow(ui::Window& window) {
  // A second call for a window already shown does nothing.
  if (toplevels().count(&window)) return;
  if (auto it = embedded().find(&window); it != embedded().end()) {
    // Peers are created for the whole tree before the content widget is parented into the
    // container.
    std::function<void(ui::View&)> attach = [&](ui::View& v) {
      GtkViewPeer::of(v);
      for (auto& s : v.subviews()) attach(*s);
    };
    attach(window);
    gtk_widget_set_parent(GtkViewPeer::of(window).widget(), it->second);
    ui::VisibilityWatch::invalidate();
    return;
  }
  GtkWidget* top = app_ ? gtk_application_window_new(app_) : gtk_window_new();
  if (auto it = presented().find(&window); it != presented().end()) {
    gtk_window_set_transient_for(GTK_WINDOW(top), it->second.parent);
    // Modal, and destroyed with its parent; the destroy handler removes the map entry so
    // toplevelOf never returns a destroyed window.
    gtk_window_set_modal(GTK_WINDOW(top), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(top), TRUE);
    g_signal_connect(top, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer model) {
                       toplevels().erase(static_cast<ui::Window*>(model));
                     }),
                     &window);
  }
  gtk_window_set_title(GTK_WINDOW(top), kApplicationName);
  ui::Size size = window.bounds().size;
  // An empty model frame gets 320 × 480 and is written back, so model and widget start at the same
  // size.
  if (size.width <= 0 || size.height <= 0) {
    size = {320, 480};
    window.setFrame(ui::Rect(0, 0, size.width, size.height));
  }
  gtk_window_set_default_size(GTK_WINDOW(top), int(size.width), int(size.height));
  gtk_window_set_resizable(GTK_WINDOW(top), TRUE);
  toplevels()[&window] = GTK_WINDOW(top);
  // Every view of the window gets its peer now.
  std::function<void(ui::View&)> attach = [&](ui::View& v) {
    GtkViewPeer::of(v);
    for (auto& s : v.subviews()) attach(*s);
  };
  attach(window);
  gtk_window_set_child(GTK_WINDOW(top), GtkViewPeer::of(window).widget());
  for (const char* property : {"notify::is-active", "notify::visible"}) {
    g_signal_connect(top, property, G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer) {
                       updateState(GTK_WINDOW(o));
                     }),
                     nullptr);
  }
  for (const char* signal : {"map", "unmap"}) {
    g_signal_connect(top, signal,
                     G_CALLBACK(+[](GtkWidget*, gpointer) { ui::VisibilityWatch::invalidate(); }),
                     nullptr);
  }
  g_signal_connect(top, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(w));
                     // Swapped so the toplevel arrives as updateState's argument; minimising
                     // changes only the surface's state, not the window's properties.
                     g_signal_connect_swapped(s, "notify::state", G_CALLBACK(updateState), w);
                   }),
                   nullptr);
  g_signal_connect(top, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer model) -> gboolean {
                     auto* w = static_cast<ui::Window*>(model);
                     if (installedRole() == GtkBackend::Role::Guest) {
                       // The host's application goes on; the window stays
                       // until whoever presented it withdraws it.
                       auto it = presented().find(w);
                       if (it != presented().end() && it->second.closeRequested) {
                         // Copied before the call, so the callback stays alive even if it removes
                         // this window's entry from presented().
                         auto closeRequested = it->second.closeRequested;
                         closeRequested();
                       }
                       // TRUE keeps GTK from closing the window; a guest only reports the request.
                       return TRUE;
                     }
                     toplevels().erase(w);
                     ui::VisibilityWatch::invalidate();
                     ui::Application::shared().terminate();
                     // FALSE lets GTK destroy the toplevel after the entry is gone and the
                     // application is told to terminate.
                     return FALSE;
                   }),
                   &window);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey* c, guint keyval, guint, GdkModifierType,
                                  gpointer model) -> gboolean {
                     // Other keys return FALSE and go on to the focused widget; for Escape,
                     // performEscape's answer decides whether handling stops.
                     if (keyval != GDK_KEY_Escape) return FALSE;
                     GtkWidget* top = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
                     return performEscape(gtk_root_get_focus(GTK_ROOT(top)),
                                          *static_cast<ui::Window*>(model));
                   }),
                   &window);
  gtk_widget_add_controller(top, keys);
  followScaleFactor(GTK_WINDOW(top));
  followTextScale();
  gtk_window_present(GTK_WINDOW(top));
}

bool GtkBackend::isWindowOnScreen(const ui::Window& window) const {
  if (auto it = embedded().find(&window); it != embedded().end()) {
    // Embedded windows are checked through their container's geometry, toplevels through mapping
    // and the minimised state.
    return window.isVisible() && embeddedOnScreen(it->second);
  }
  GtkWindow* top = toplevelOf(window);
  return top && window.isVisible() && gtk_widget_get_mapped(GTK_WIDGET(top)) && !isMinimized(top);
}

GtkWindow* GtkBackend::toplevelOf(const ui::Window& window) const {
  auto it = toplevels().find(&window);
  return it == toplevels().end() ? nullptr : it->second;
}

std::unique_ptr<ui::WebEngine> GtkBackend::createWebEngine(ui::WebEngineClient& client,
                                                           const ui::WebEngine* related,
                                                           ui::WebContentSource source) {
  return std::make_unique<GtkWebEngine>(client, dynamic_cast<const GtkWebEngine*>(related), source);
}

ui::Size GtkBackend::measureText(std::string_view text, const ui::Font& font, double maxWidth) {
  // One context serves every call for the life of the process.
  static PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.family.empty() ? "Sans" : font.family.c_str());
  // Absolute size in Pango units: 17 points at scale 1.5 give 25.5 pixels, 26112 units.
  pango_font_description_set_absolute_size(d, font.size * textScale() * PANGO_SCALE);
  if (font.bold) pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  // A width of zero or less means no wrapping: the size of the text laid out without a width
  // limit.
  if (maxWidth > 0) {
    pango_layout_set_width(layout, int(maxWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return {double(w), double(h)};
}

// No scheme gives false and any scheme but file gives true; a file needs a local path and readable
// info, else it is refused.
bool GtkBackend::mayOpenOutside(std::string_view url) {
  std::string u(url);
  char* scheme = g_uri_parse_scheme(u.c_str());
  if (!scheme) return false;
  bool file = g_ascii_strcasecmp(scheme, "file") == 0;
  g_free(scheme);
  if (!file) return true;
  GFile* f = g_file_new_for_uri(u.c_str());
  char* path = g_file_get_path(f);
  bool ok = false;
  if (path) {
    GFileInfo* info = g_file_query_info(
        f, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info) {
      const char* type = g_file_info_get_content_type(info);
      // Directories are exempt because their execute bit means they can be searched.
      bool executable =
          ::access(path, X_OK) == 0 && g_file_info_get_file_type(info) != G_FILE_TYPE_DIRECTORY;
      // Programs, libraries, launchers and scripts; plain text is fine
      // (GLib counts every text file as possibly executable).
      static const char* programs[] = {"application/x-executable",
                                       "application/x-sharedlib",
                                       "application/x-desktop",
                                       "application/x-shellscript",
                                       "application/x-ms-dos-executable",
                                       "application/x-msdownload",
                                       "application/vnd.microsoft.portable-executable"};
      bool program = false;
      for (const char* p : programs) program = program || (type && g_content_type_is_a(type, p));
      // Text types can count as executable, so types under text/plain are not treated as programs
      // on that ground; a 644 text file passes, an x-shellscript does not.
      if (type && g_content_type_can_be_executable(type) &&
          !g_content_type_is_a(type, "text/plain"))
        program = true;
      ok = !executable && !program;
      g_object_unref(info);
    }
    g_free(path);
  }
  g_object_unref(f);
  return ok;
}

bool GtkBackend::openURL(std::string_view url) {
  if (!mayOpenOutside(url)) {
    logLine("Refusing to hand a local program to the desktop: " + std::string(url));
    return false;
  }
  GError* e = nullptr;
  // Returns the launcher's result even when it also reported an error.
  bool ok = g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &e);
  if (e) {
    logLine(std::string("Cannot open ") + std::string(url) + ": " + e->message);
    g_error_free(e);
  }
  return ok;
}

bool GtkBackend::canOpenURL(std::string_view url) {
  std::string u(url);
  char* scheme = g_uri_parse_scheme(u.c_str());
  if (!scheme) return false;
  // True only with a default handler for the scheme and when mayOpenOutside allows the URL.
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
  g_free(scheme);
  if (!handler) return false;
  g_object_unref(handler);
  return mayOpenOutside(url);
}

void GtkBackend::setIdleTimerDisabled(bool disabled) {
  // Without a GtkApplication this does nothing; a cookie of 0 means no inhibit is held, so
  // repeated calls do not stack.
  if (!app_) return;
  if (disabled && !idleCookie_) {
    GtkWindow* w = ui::Application::shared().keyWindow()
                       ? toplevelOf(*ui::Application::shared().keyWindow())
                       : nullptr;
    idleCookie_ = gtk_application_inhibit(app_, w, GTK_APPLICATION_INHIBIT_IDLE,
                                          "Showing a full-screen page");
  } else if (!disabled && idleCookie_) {
    gtk_application_uninhibit(app_, idleCookie_);
    idleCookie_ = 0;
  }
}

void GtkBackend::playVibration() {
  if (GdkDisplay* d = gdk_display_get_default()) gdk_display_beep(d);
}

// GApplication counts holds: each hold needs one release before the application may exit.
void GtkBackend::holdProcess(bool hold) {
  if (!app_) return;
  if (hold) {
    g_application_hold(G_APPLICATION(app_));
  } else {
    g_application_release(G_APPLICATION(app_));
  }
}

// Renders the window's content at its current allocation with the toplevel's own renderer; codes
// 1, 2 and 3 tell no realised window, nothing rendered and a failed texture or write.
ErrorPtr GtkBackend::screenshot(const ui::Window& window, const std::string& pngPath) const {
  GtkWindow* top = toplevelOf(window);
  if (!top || !gtk_widget_get_realized(GTK_WIDGET(top))) {
    return Error::make("org.flumora.gtk", 1, "The window is not on screen");
  }
  GtkWidget* content = gtk_window_get_child(top);
  int w = gtk_widget_get_width(content), h = gtk_widget_get_height(content);
  GdkPaintable* paintable = gtk_widget_paintable_new(content);
  GtkSnapshot* s = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, s, w, h);
  GskRenderNode* node = gtk_snapshot_free_to_node(s);
  g_object_unref(paintable);
  if (!node) return Error::make("org.flumora.gtk", 2, "Nothing to render");
  graphene_rect_t area = grapheneRect(0, 0, float(w), float(h));
  GdkTexture* texture =
      gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(top)), node, &area);
  gsk_render_node_unref(node);
  bool ok = texture && gdk_texture_save_to_png(texture, pngPath.c_str());
  if (texture) g_object_unref(texture);
  return ok ? nullptr : Error::make("org.flumora.gtk", 3, "Cannot write " + pngPath);
}

// The backend is installed before the run so the activate handler finds it; `start` lives on this
// stack frame for the whole run, so its address stays valid for the handler.
int runApplication(int argc, char** argv,
                   std::function<std::shared_ptr<ui::ApplicationDelegate>()> makeDelegate) {
  GtkApplication* app = gtk_application_new(applicationId().c_str(), G_APPLICATION_DEFAULT_FLAGS);
  auto backend = std::make_shared<GtkBackend>();
  backend->setApplication(app);
  ui::Backend::install(backend);
  struct Start {
    std::function<std::shared_ptr<ui::ApplicationDelegate>()> make;
    bool launched = false;
  } start{std::move(makeDelegate)};
  g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer p) {
                     auto* s = static_cast<Start*>(p);
                     // Later activations, as from launching the program again, only raise the key
                     // window; the delegate is made once.
                     if (s->launched) {
                       // Launched again: the running window comes forward.
                       presentKeyWindow();
                       return;
                     }
                     s->launched = true;
                     forwardMemoryWarnings(g_memory_monitor_dup_default());
                     followAudioRoute();
                     // The engine starts while the launch goes on.
                     GtkWebEngine::startEarly();
                     ui::Application::shared().launch(s->make());
                   }),
                   &start);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  // The backend is uninstalled before the application object is released.
  ui::Backend::install(nullptr);
  g_object_unref(app);
  return status;
}

}  // namespace flumora::gtk
