/*
 * Backs each ui::View with a GTK widget of a private type that forwards drawing, size allocation,
 * measuring and focus to the view's GtkViewPeer. A peer is made on demand by GtkViewPeer::of and
 * owned by its view. Its constructor builds the widget, adds input controllers by view kind, makes
 * any native content (engine widget, spinner, text entry) and then syncs appearance, content,
 * subviews and accessibility. Model changes arrive through viewChanged, which picks the syncs to
 * run. allocate and snapshot both walk the content, the toolbar item widgets and the subview
 * widgets in that order. focus and focusChildren route keyboard focus, and followModalChange moves
 * focus into and out of modal subviews.
 */
#include "platform/gtk/view_peer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/gtk/fonts.h"
#include "platform/gtk/web_engine_gtk.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/controls.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

// The GTK side of a view: a plain widget with a back pointer to its peer, which the peer's
// destructor clears so late callbacks find null.
struct FlumoraViewWidget {
  GtkWidget parent_instance;
  flumora::gtk::GtkViewPeer* peer;
};
struct FlumoraViewWidgetClass {
  GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FlumoraViewWidget, flumora_view_widget, GTK_TYPE_WIDGET)

// A toolbar item for the keyboard and assistive technology: the toolbar
// draws the item and takes its clicks; this widget holds its focus.
struct FlumoraBarItemWidget {
  GtkWidget parent_instance;
  // Held on the heap, made in init and deleted in finalize, because GLib allocates the instance
  // without running C++ constructors.
  std::weak_ptr<flumora::ui::BarButtonItem>* item;
};
struct FlumoraBarItemWidgetClass {
  GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FlumoraBarItemWidget, flumora_bar_item_widget, GTK_TYPE_WIDGET)

namespace flumora::gtk {

namespace {

// Reads the back pointer without a type check; every caller here either checks isViewWidget first
// or is a vfunc of the view widget type itself.
GtkViewPeer* peerOf(GtkWidget* w) { return reinterpret_cast<FlumoraViewWidget*>(w)->peer; }

bool isViewWidget(GtkWidget* w) {
  return G_TYPE_CHECK_INSTANCE_TYPE(w, flumora_view_widget_get_type());
}

// Group, and any value outside the listed cases, falls through to the generic role.
GtkAccessibleRole gtkRole(ui::AccessibleRole role) {
  using R = ui::AccessibleRole;
  switch (role) {
    case R::Button:
      return GTK_ACCESSIBLE_ROLE_BUTTON;
    case R::Toolbar:
      return GTK_ACCESSIBLE_ROLE_TOOLBAR;
    case R::Label:
      return GTK_ACCESSIBLE_ROLE_LABEL;
    case R::Image:
      return GTK_ACCESSIBLE_ROLE_IMG;
    case R::ProgressBar:
      return GTK_ACCESSIBLE_ROLE_PROGRESS_BAR;
    case R::TextEntry:
      return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
    case R::Document:
      return GTK_ACCESSIBLE_ROLE_DOCUMENT;
    case R::Dialog:
      return GTK_ACCESSIBLE_ROLE_DIALOG;
    case R::Group:
      break;
  }
  return GTK_ACCESSIBLE_ROLE_GENERIC;
}

// Name, description and states as assistive technology reads them.
void applyAccessible(GtkWidget* w, const ui::AccessibleElement& e) {
  GtkAccessible* a = GTK_ACCESSIBLE(w);
  auto text = [a](GtkAccessibleProperty p, const std::string& value) {
    // An empty name or description removes the property, so the widget never carries an empty
    // label.
    if (value.empty()) {
      gtk_accessible_reset_property(a, p);
    } else {
      gtk_accessible_update_property(a, p, value.c_str(), -1);
    }
  };
  text(GTK_ACCESSIBLE_PROPERTY_LABEL, e.name);
  text(GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, e.description);
  gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_MODAL, gboolean(e.modal), -1);
  // Disabled is the inverse of the model's enabled flag; both states go in one call, ended by -1.
  gtk_accessible_update_state(a, GTK_ACCESSIBLE_STATE_DISABLED, gboolean(!e.enabled),
                              GTK_ACCESSIBLE_STATE_BUSY, gboolean(e.busy), -1);
}

// Enter, Space and their keypad twins press the focused button.
bool isActivationKey(guint keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter ||
         keyval == GDK_KEY_space || keyval == GDK_KEY_KP_Space;
}

// The ring around the control that has the keyboard focus.
void drawFocusRing(GtkWidget* w, GtkSnapshot* s) {
  // A widget under 4 on either side has no room for the 2-wide ring plus the inset line, so
  // nothing is drawn.
  if (!gtk_widget_has_visible_focus(w)) return;
  float width = float(gtk_widget_get_width(w)), height = float(gtk_widget_get_height(w));
  if (width < 4 || height < 4) return;
  GskRoundedRect ring;
  // The ring is inset 1 and drawn 2 wide, so on a 40×20 widget it spans 1 to 39 by 1 to 19 and
  // stays inside the bounds.
  graphene_rect_t outer = grapheneRect(1, 1, width - 2, height - 2);
  gsk_rounded_rect_init_from_rect(&ring, &outer, 4);
  const float widths[4] = {2, 2, 2, 2};
  const GdkRGBA blue{0.21f, 0.52f, 0.89f, 1}, white{1, 1, 1, 1};
  const GdkRGBA colors[4] = {blue, blue, blue, blue};
  gtk_snapshot_append_border(s, &ring, widths, colors);
  // A thin light line inside it, so the ring shows on dark controls too.
  GskRoundedRect inner;
  graphene_rect_t in = grapheneRect(3, 3, width - 6, height - 6);
  gsk_rounded_rect_init_from_rect(&inner, &in, 3);
  const float thin[4] = {1, 1, 1, 1};
  const GdkRGBA light[4] = {white, white, white, white};
  gtk_snapshot_append_border(s, &inner, thin, light);
}

// The activity indicator: twelve spokes, the brightest one going round once a
// second. Drawn here rather than by the toolkit's spinner, whose themed
// picture brings a whole vector-image library into the process.
constexpr int kSpokes = 12;

void drawSpokes(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer) {
  // The style comes from object data written by setSpinning, because the draw function is
  // registered without user data.
  auto style = ui::ActivityIndicatorStyle(
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), "flumora-indicator-style")));
  double shade = style == ui::ActivityIndicatorStyle::Gray ? 0.45 : 1.0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(area));
  // The frame time gives every spoke one shared time per frame; a widget without a frame clock
  // uses the monotonic time.
  gint64 now = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
  // Each spoke leads for one twelfth of a second. At now = 1,250,000 µs, 1,250,000 / 83,333 = 15,
  // and 15 % 12 = 3, so spoke 3 is the brightest.
  int lead = int(now / (G_USEC_PER_SEC / kSpokes) % kSpokes);
  double side = std::min(width, height);
  cairo_translate(cr, width / 2.0, height / 2.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, std::max(1.5, side / 10));
  for (int i = 0; i < kSpokes; ++i) {
    // Spokes behind the lead fade out.
    int behind = (lead - i + kSpokes) % kSpokes;
    // Alpha falls linearly from 1 on the lead spoke to 0.2 on the spoke eleven behind it; the Gray
    // style only darkens the shade.
    cairo_set_source_rgba(cr, shade, shade, shade, 1.0 - 0.8 * behind / (kSpokes - 1));
    // Spoke 0 points straight up, because cairo's y axis points down, and the spokes run
    // clockwise. Each spans 25% to 45% of the smaller side out from the centre.
    double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
    cairo_move_to(cr, std::cos(angle) * side * 0.25, std::sin(angle) * side * 0.25);
    cairo_line_to(cr, std::cos(angle) * side * 0.45, std::sin(angle) * side * 0.45);
    cairo_stroke(cr);
  }
}

// A 16×16 drawing area announced as a progress bar; it animates only once setSpinning adds its
// tick callback.
GtkWidget* activityIndicatorNew() {
  GtkWidget* area = GTK_WIDGET(g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role",
                                            GTK_ACCESSIBLE_ROLE_PROGRESS_BAR, "content-width", 16,
                                            "content-height", 16, nullptr));
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), drawSpokes, nullptr, nullptr);
  return area;
}

// The tick id lives in object data next to the style. Repeated calls therefore add at most one
// callback, and stopping removes exactly that one. The final redraw shows a style change even
// while not spinning.
void setSpinning(GtkWidget* area, ui::ActivityIndicatorStyle style, bool spinning) {
  g_object_set_data(G_OBJECT(area), "flumora-indicator-style", GINT_TO_POINTER(int(style)));
  guint tick = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(area), "flumora-indicator-tick"));
  if (spinning && !tick) {
    tick = gtk_widget_add_tick_callback(
        area,
        [](GtkWidget* w, GdkFrameClock*, gpointer) -> gboolean {
          gtk_widget_queue_draw(w);
          return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
  } else if (!spinning && tick) {
    gtk_widget_remove_tick_callback(area, tick);
    tick = 0;
  }
  g_object_set_data(G_OBJECT(area), "flumora-indicator-tick", GUINT_TO_POINTER(tick));
  gtk_widget_queue_draw(area);
}

// The widget keeps only a weak reference, so it never keeps a removed item alive. An activation
// key on a widget whose item is gone is still consumed, but does nothing.
GtkWidget* barItemWidgetNew(const ui::BarButtonItemPtr& item) {
  auto* w = static_cast<FlumoraBarItemWidget*>(g_object_new(
      flumora_bar_item_widget_get_type(), "accessible-role", GTK_ACCESSIBLE_ROLE_BUTTON, nullptr));
  *w->item = item;
  GtkWidget* widget = GTK_WIDGET(w);
  // The toolbar takes the pointer; this widget only takes the keyboard.
  gtk_widget_set_can_target(widget, FALSE);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                  gpointer p) -> gboolean {
                     // Returning FALSE lets every other key propagate to the toolbar and to focus
                     // handling.
                     if (!isActivationKey(keyval)) return FALSE;
                     auto* self = static_cast<FlumoraBarItemWidget*>(p);
                     if (auto item = self->item->lock()) item->tap();
                     return TRUE;
                   }),
                   w);
  gtk_widget_add_controller(widget, keys);
  return widget;
}

GdkRGBA rgba(const ui::Color& c) {
  return GdkRGBA{float(c.red), float(c.green), float(c.blue), float(c.alpha)};
}

// One texture per image, kept while the image lives.
GdkTexture* textureOf(const ui::ImagePtr& image) {
  // Keyed by address, with a weak pointer beside each entry. A hit whose image has expired means a
  // new image reuses the address, so the old texture is released and a new one decoded.
  static std::map<const ui::Image*, std::pair<std::weak_ptr<const ui::Image>, GdkTexture*>> cache;
  if (!image) return nullptr;
  auto it = cache.find(image.get());
  if (it != cache.end()) {
    if (!it->second.first.expired()) return it->second.second;
    g_object_unref(it->second.second);
    cache.erase(it);
  }
  const std::string& png = image->pngData();
  GBytes* bytes = g_bytes_new(png.data(), png.size());
  // If decoding fails, nothing is cached and null is returned, which drawImage treats as nothing
  // to draw.
  GdkTexture* t = gdk_texture_new_from_bytes(bytes, nullptr);
  g_bytes_unref(bytes);
  if (t) cache[image.get()] = {image, t};
  return t;
}

// An empty family uses Sans. The size is the font's size times the scale in Pango units, set as
// absolute so no resolution conversion applies. The caller frees the result.
PangoFontDescription* fontDescription(const ui::Font& f, double scale = textScale()) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.family.empty() ? "Sans" : f.family.c_str());
  pango_font_description_set_absolute_size(d, f.size * scale * PANGO_SCALE);
  if (f.bold) pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
  return d;
}

// One line of text in a box of that width, the layout's font set: where the
// text scale would cut it short, the text is drawn smaller, down to its size
// at scale 1, before it is cut. Returns the scale drawn at.
double fitOneLine(PangoLayout* layout, const ui::Font& font, double width) {
  double scale = textScale();
  PangoFontDescription* d = fontDescription(font, scale);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  // At most four shrink passes, and only while the scale is above 1. Each pass scales by the width
  // ratio with a 1% margin. At scale 1.5, a natural width of 300 in a 200 box gives 1.5 × 200/300
  // × 0.99 = 0.99, which is clamped to 1.
  for (int i = 0; i < 4 && scale > 1; ++i) {
    int natural = 0;
    pango_layout_get_pixel_size(layout, &natural, nullptr);
    // A zero natural width, as for empty text, ends the loop before it could divide by it.
    if (natural <= width || natural <= 0) break;
    scale = std::max(1.0, scale * width / natural * 0.99);
    d = fontDescription(font, scale);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
  }
  return scale;
}

// Text in a box: wrapped to the box unless one line, centred vertically.
void drawText(GtkWidget* w, GtkSnapshot* s, const std::string& text, const ui::Font& font,
              const ui::Color& color, ui::TextAlignment align, bool wrap, ui::Rect box) {
  if (text.empty()) return;
  PangoLayout* layout = gtk_widget_create_pango_layout(w, text.c_str());
  if (wrap) {
    PangoFontDescription* d = fontDescription(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
  } else {
    // Single-line text is first shrunk toward scale 1, then cut with an ellipsis at its end if
    // still too wide.
    fitOneLine(layout, font, box.width());
  }
  pango_layout_set_width(layout, int(box.width() * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (!wrap) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, align == ui::TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                     : align == ui::TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
  int pw = 0, ph = 0;
  pango_layout_get_pixel_size(layout, &pw, &ph);
  gtk_snapshot_save(s);
  // Vertical centring uses the laid-out height. A 20-high layout in a 44-high box starts 12 below
  // the top; a layout taller than the box starts above it.
  graphene_point_t at = graphenePoint(float(box.x()), float(box.y() + (box.height() - ph) / 2));
  gtk_snapshot_translate(s, &at);
  GdkRGBA c = rgba(color);
  gtk_snapshot_append_layout(s, layout, &c);
  gtk_snapshot_restore(s);
  g_object_unref(layout);
}

// An image placed in a box by the platform's content modes.
void drawImage(GtkSnapshot* s, const ui::ImagePtr& image, ui::ContentMode mode, ui::Rect box,
               double alpha = 1) {
  GdkTexture* t = textureOf(image);
  if (!t) return;
  // The non-scaling modes draw at the image's own size; the aspect modes divide the box by it.
  ui::Size is = image->size();
  double x = box.x(), y = box.y(), w = is.width, h = is.height;
  using M = ui::ContentMode;
  switch (mode) {
    case M::ScaleToFill:
    case M::Redraw:
      w = box.width();
      h = box.height();
      break;
    case M::ScaleAspectFit:
    case M::ScaleAspectFill: {
      double sx = box.width() / is.width, sy = box.height() / is.height;
      // Fit takes the smaller factor and fill the larger. For a 100×50 image in a 200×200 box the
      // factors are 2 and 4: fit draws 200×100 at y 50, and fill draws 400×200 at x −100.
      double k = mode == M::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      w = is.width * k;
      h = is.height * k;
      x += (box.width() - w) / 2;
      y += (box.height() - h) / 2;
      break;
    }
    // Every remaining mode keeps the image's size and picks a corner, an edge or the centre.
    // Center sets none of the four flags, so it centres both ways.
    default: {
      bool left = mode == M::Left || mode == M::TopLeft || mode == M::BottomLeft;
      bool right = mode == M::Right || mode == M::TopRight || mode == M::BottomRight;
      bool top = mode == M::Top || mode == M::TopLeft || mode == M::TopRight;
      bool bottom = mode == M::Bottom || mode == M::BottomLeft || mode == M::BottomRight;
      x += left ? 0 : right ? box.width() - w : (box.width() - w) / 2;
      y += top ? 0 : bottom ? box.height() - h : (box.height() - h) / 2;
      break;
    }
  }
  graphene_rect_t r = grapheneRect(float(x), float(y), float(w), float(h));
  // Opacity is pushed only for partial alpha, and popped under the same test so the snapshot stack
  // stays balanced.
  if (alpha < 1) gtk_snapshot_push_opacity(s, alpha);
  gtk_snapshot_append_texture(s, t, &r);
  if (alpha < 1) gtk_snapshot_pop(s);
}

// System items are drawn as text: two as words, the others as one symbol character each. Any other
// item gets an empty string, which drawText skips.
const char* systemItemText(ui::SystemItem item) {
  switch (item) {
    case ui::SystemItem::Done:
      return "Done";
    case ui::SystemItem::Cancel:
      return "Cancel";
    case ui::SystemItem::Refresh:
      return "\u21BB";
    case ui::SystemItem::Action:
      return "\u21EA";
    case ui::SystemItem::Stop:
      return "\u2715";
    case ui::SystemItem::Play:
      return "\u25B6";
    case ui::SystemItem::Pause:
      return "\u2016";
    case ui::SystemItem::Add:
      return "+";
    default:
      return "";
  }
}

// The peer behind an input controller's widget; null once the peer is gone
// (a gesture may still report the end of a press after its view went).
GtkViewPeer* controllerPeer(gpointer controller) {
  GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  return w && isViewWidget(w) ? peerOf(w) : nullptr;
}

// A disabled button leaves the gesture unclaimed. Claiming the sequence denies this press to other
// gestures handling it, such as a drag on an enclosing scroll view.
void onButtonPressed(GtkGestureClick* g, int, double, double, gpointer) {
  GtkViewPeer* peer = controllerPeer(g);
  if (!peer) return;
  auto* b = static_cast<ui::Button*>(&peer->view());
  if (!b->isEnabled()) return;
  gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
  // The keyboard carries on from the button the pointer pressed.
  if (gtk_widget_get_focus_on_click(peer->widget())) gtk_widget_grab_focus(peer->widget());
  b->setHighlighted(true);
  b->sendActionsForControlEvents(ui::ControlEventTouchDown);
}

void onButtonReleased(GtkGestureClick* g, int, double x, double y, gpointer) {
  GtkViewPeer* peer = controllerPeer(g);
  if (!peer) return;
  auto* b = static_cast<ui::Button*>(&peer->view());
  // Holds the button alive while its action handlers run, in case an action drops the last other
  // reference.
  auto keep = b->weak_from_this().lock();
  b->setHighlighted(false);
  // Release coordinates are widget-relative. Only a release inside the widget sends
  // touch-up-inside; a release outside just clears the highlight.
  bool inside = x >= 0 && y >= 0 && x < gtk_widget_get_width(peer->widget()) &&
                y < gtk_widget_get_height(peer->widget());
  if (inside) b->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
}

// Calls tap instead of sending the touch events itself, and consumes only activation keys.
gboolean onButtonKey(GtkEventControllerKey* c, guint keyval, guint, GdkModifierType, gpointer) {
  GtkViewPeer* peer = controllerPeer(c);
  if (!peer || !isActivationKey(keyval)) return FALSE;
  static_cast<ui::Button&>(peer->view()).tap();
  return TRUE;
}

// Covers a gesture that ends without a release, such as a cancelled or denied one, so no button
// stays highlighted.
void onButtonStopped(GtkGestureClick* g, gpointer) {
  if (GtkViewPeer* peer = controllerPeer(g))
    static_cast<ui::Button&>(peer->view()).setHighlighted(false);
}

// Tests the release point against the item frames in order and taps the first frame that contains
// it. Custom views and spaces are skipped, and items beyond the frame list are ignored.
void onToolbarReleased(GtkGestureClick* g, int, double x, double y, gpointer) {
  GtkViewPeer* peer = controllerPeer(g);
  if (!peer) return;
  auto* bar = static_cast<ui::Toolbar*>(&peer->view());
  // Keeps the toolbar alive while an item's tap runs.
  auto keep = bar->weak_from_this().lock();
  auto frames = bar->itemFrames();
  auto items = bar->items();
  for (size_t i = 0; i < items.size() && i < frames.size(); ++i) {
    if (items[i]->kind() == ui::BarButtonItem::Kind::CustomView || items[i]->isSpace()) continue;
    if (frames[i].contains({x, y})) {
      items[i]->tap();
      return;
    }
  }
}

// Touches reach the model's hit test first, so that views watching it see them.
void onWindowPressed(GtkGestureClick* g, int, double x, double y, gpointer) {
  GtkViewPeer* peer = controllerPeer(g);
  if (!peer) return;
  ui::View& v = peer->view();
  // The gesture runs in the capture phase, before any child sees the press. It never claims the
  // sequence, so the press still reaches the widgets below. The point is shifted by the bounds
  // origin to put it in the view's bounds coordinates.
  ui::Event touch{ui::Event::Type::Touches};
  v.hitTest({x + v.bounds().x(), y + v.bounds().y()}, &touch);
}

}  // namespace

GtkWidget* viewWidgetNew(GtkViewPeer* peer) {
  // The role is fixed before the widget is realized; a kind whose content
  // carries it leaves ours generic.
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_GENERIC;
  if (peer) {
    using K = ui::ViewKind;
    K kind = peer->view().kind();
    if (kind != K::TextField && kind != K::WebView && kind != K::ActivityIndicator)
      role = gtkRole(ui::accessibleElement(peer->view()).role);
  }
  auto* w = static_cast<FlumoraViewWidget*>(
      g_object_new(flumora_view_widget_get_type(), "accessible-role", role, nullptr));
  w->peer = peer;
  return GTK_WIDGET(w);
}

// Measures text as a single-line label lays it out, with the shrink but no widget, using one
// process-wide Pango context on the default cairo font map. The returned natural width can exceed
// the given width once the scale is down to 1, since no ellipsis is set here.
double drawnLineWidth(std::string_view text, const ui::Font& font, double width) {
  static PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  fitOneLine(layout, font, width);
  int natural = 0;
  pango_layout_get_pixel_size(layout, &natural, nullptr);
  g_object_unref(layout);
  return natural;
}

bool performEscape(GtkWidget* focus, ui::View& window) {
  // Walks from the focused widget up through its ancestors and offers escape to each view's model
  // until one handles it. Widgets that are not view widgets, or whose peer is gone, are passed
  // over.
  for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
    if (!isViewWidget(w)) continue;
    GtkViewPeer* p = peerOf(w);
    if (!p) continue;
    // Keeps the view alive while its escape handler runs.
    auto keep = p->view().weak_from_this().lock();
    if (p->view().accessibilityPerformEscape()) return true;
  }
  // Nothing focused: the modal view on top answers.
  if (ui::View* top = ui::topModalSubview(window)) {
    auto keep = top->weak_from_this().lock();
    return top->accessibilityPerformEscape();
  }
  return false;
}

// Returns the view's existing GTK peer. Otherwise it makes one and hands it to the view through
// setPeer, which also covers a view whose current peer is of another type.
GtkViewPeer& GtkViewPeer::of(ui::View& view) {
  if (auto* p = dynamic_cast<GtkViewPeer*>(view.peer())) return *p;
  auto peer = std::make_unique<GtkViewPeer>(view);
  GtkViewPeer& ref = *peer;
  view.setPeer(std::move(peer));
  return ref;
}

GtkViewPeer::GtkViewPeer(ui::View& view) : view_(view) {
  widget_ = viewWidgetNew(this);
  // Sinks the floating reference, so the peer owns the widget until the destructor's unref whether
  // or not a parent holds it.
  g_object_ref_sink(widget_);
  gtk_widget_set_overflow(widget_, GTK_OVERFLOW_VISIBLE);
  using K = ui::ViewKind;
  switch (view.kind()) {
    case K::Button: {
      GtkGesture* g = gtk_gesture_click_new();
      g_signal_connect(g, "pressed", G_CALLBACK(onButtonPressed), nullptr);
      g_signal_connect(g, "released", G_CALLBACK(onButtonReleased), nullptr);
      g_signal_connect(g, "stopped", G_CALLBACK(onButtonStopped), nullptr);
      gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(g));
      gtk_widget_set_cursor_from_name(widget_, "pointer");
      GtkEventController* keys = gtk_event_controller_key_new();
      g_signal_connect(keys, "key-pressed", G_CALLBACK(onButtonKey), nullptr);
      gtk_widget_add_controller(widget_, keys);
      break;
    }
    case K::Toolbar: {
      GtkGesture* g = gtk_gesture_click_new();
      g_signal_connect(g, "released", G_CALLBACK(onToolbarReleased), nullptr);
      gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(g));
      break;
    }
    case K::Window: {
      GtkGesture* g = gtk_gesture_click_new();
      // The capture phase lets the window see each press before the widgets under it.
      gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(g), GTK_PHASE_CAPTURE);
      g_signal_connect(g, "pressed", G_CALLBACK(onWindowPressed), nullptr);
      gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(g));
      break;
    }
    case K::ScrollView:
      if (isPageScroller()) {
        // The page under it takes the input.
        gtk_widget_set_can_target(widget_, FALSE);
      } else {
        addScrolling();
      }
      break;
    default:
      break;
  }
  // The content must exist before the syncs, because syncContent and syncAccessible configure
  // content_ directly.
  makeContent();
  syncAppearance();
  syncContent();
  syncSubviews();
  syncAccessible();
}

GtkViewPeer::~GtkViewPeer() {
  // Callbacks that come while the widgets go find no peer.
  reinterpret_cast<FlumoraViewWidget*>(widget_)->peer = nullptr;
  // Item widgets and content each hold a reference owned by the peer. Each is unparented if it is
  // still here, then released.
  for (GtkWidget* item : itemWidgets_) {
    if (gtk_widget_get_parent(item) == widget_) gtk_widget_unparent(item);
    g_object_unref(item);
  }
  if (content_) {
    if (gtk_widget_get_parent(content_) == widget_) gtk_widget_unparent(content_);
    g_object_unref(content_);
  }
  // Remaining children are subview widgets owned by their own peers; they are detached but not
  // released.
  for (GtkWidget* c = gtk_widget_get_first_child(widget_); c;) {
    GtkWidget* next = gtk_widget_get_next_sibling(c);
    gtk_widget_unparent(c);
    c = next;
  }
  // A window holds its child through set_child, so it is cleared that way; any other parent is
  // left through unparent.
  if (GtkWidget* parent = gtk_widget_get_parent(widget_)) {
    if (GTK_IS_WINDOW(parent)) {
      gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else {
      gtk_widget_unparent(widget_);
    }
  }
  g_object_unref(widget_);
}

// A scroll view directly inside a web view is treated as the page's scroller.
bool GtkViewPeer::isPageScroller() const {
  return view_.kind() == ui::ViewKind::ScrollView && view_.superview() &&
         view_.superview()->kind() == ui::ViewKind::WebView;
}

// A finger or the pointer drags the content; a wheel or touchpad moves it.
void GtkViewPeer::addScrolling() {
  GtkGesture* drag = gtk_gesture_drag_new();
  g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkGestureDrag*, double, double, gpointer p) {
                     auto* peer = static_cast<GtkViewPeer*>(p);
                     // The offset is recorded at drag begin, because drag-update reports
                     // cumulative dx and dy. Dragging 30 down from offset y 100 sets y to 70.
                     peer->dragStart_ = static_cast<ui::ScrollView&>(peer->view_).contentOffset();
                   }),
                   this);
  g_signal_connect(drag, "drag-update",
                   G_CALLBACK(+[](GtkGestureDrag*, double dx, double dy, gpointer p) {
                     auto* peer = static_cast<GtkViewPeer*>(p);
                     static_cast<ui::ScrollView&>(peer->view_)
                         .setContentOffset({peer->dragStart_.x - dx, peer->dragStart_.y - dy});
                   }),
                   this);
  gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(drag));
  GtkEventController* wheel =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(
      wheel, "scroll",
      G_CALLBACK(+[](GtkEventControllerScroll* c, double dx, double dy, gpointer p) -> gboolean {
        // A wheel's notch moves a few lines; a touchpad's deltas are points.
        double step = gtk_event_controller_scroll_get_unit(c) == GDK_SCROLL_UNIT_WHEEL ? 40 : 1;
        auto& scroll = static_cast<ui::ScrollView&>(static_cast<GtkViewPeer*>(p)->view_);
        ui::Point at = scroll.contentOffset();
        // One wheel notch with dy 1 moves the offset 40. Returning TRUE keeps the scroll from
        // reaching ancestors' scroll controllers.
        scroll.setContentOffset({at.x + dx * step, at.y + dy * step});
        return TRUE;
      }),
      this);
  gtk_widget_add_controller(widget_, wheel);
}

void GtkViewPeer::onBufferChanged(GtkTextBuffer* b, gpointer p) {
  auto* peer = static_cast<GtkViewPeer*>(p);
  // Text set by syncContent while contentEditing_ is set is not echoed back; only user edits reach
  // textEditedByUser.
  if (peer->contentEditing_) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(b, &start, &end);
  char* t = gtk_text_buffer_get_text(b, &start, &end, FALSE);
  static_cast<ui::TextField&>(peer->view()).textEditedByUser(t);
  g_free(t);
}

void GtkViewPeer::makeContent() {
  using K = ui::ViewKind;
  switch (view_.kind()) {
    case K::WebView: {
      auto& web = static_cast<ui::WebView&>(view_);
      // A web view whose engine is not the GTK engine gets no content.
      if (auto* engine = dynamic_cast<GtkWebEngine*>(web.engine())) content_ = engine->widget();
      if (content_) {
        // The peer takes its own reference, released in the destructor.
        g_object_ref(content_);
        // The engine exposes the page inside; the view is the document around it.
        if (!gtk_widget_get_realized(content_))
          g_object_set(content_, "accessible-role", GTK_ACCESSIBLE_ROLE_DOCUMENT, nullptr);
      }
      break;
    }
    case K::ActivityIndicator:
      content_ = activityIndicatorNew();
      g_object_ref_sink(content_);
      break;
    case K::TextField: {
      auto& field = static_cast<ui::TextField&>(view_);
      if (field.isMultiline()) {
        GtkWidget* text = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
        content_ = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(content_), text);
        // A multi-line field is a wrapping text view inside a scrolled window, watched through its
        // buffer; a single-line field is an entry.
        g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), "changed",
                         G_CALLBACK(onBufferChanged), this);
      } else {
        content_ = gtk_entry_new();
        g_signal_connect(
            content_, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer p) {
              auto* peer = static_cast<GtkViewPeer*>(p);
              if (peer->contentEditing_) return;
              static_cast<ui::TextField&>(peer->view()).textEditedByUser(gtk_editable_get_text(e));
            }),
            this);
      }
      // Sinks the new widget's floating reference, so the peer owns it just like the engine's
      // widget.
      g_object_ref_sink(content_);
      break;
    }
    default:
      break;
  }
  if (content_ && view_.kind() == K::TextField) {
    // The model hears which field has the keyboard.
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "enter", G_CALLBACK(+[](GtkEventControllerFocus*, gpointer p) {
                       auto* peer = static_cast<GtkViewPeer*>(p);
                       static_cast<ui::TextField&>(peer->view_).editingChangedByUser(true);
                     }),
                     this);
    g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus*, gpointer p) {
                       auto* peer = static_cast<GtkViewPeer*>(p);
                       static_cast<ui::TextField&>(peer->view_).editingChangedByUser(false);
                     }),
                     this);
    gtk_widget_add_controller(content_, focus);
  }
  // The content becomes the first child, ahead of subview widgets appended later.
  if (content_) gtk_widget_insert_after(content_, widget_, nullptr);
}

void GtkViewPeer::syncAppearance() {
  ui::View::Presentation p = view_.presentation();
  gtk_widget_set_opacity(widget_, p.alpha);
  gtk_widget_set_visible(widget_, !view_.isHidden());
  gtk_widget_set_overflow(widget_,
                          view_.clipsToBounds() ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);
  // A page scroller stays untargetable whatever the model says, as set in the constructor.
  if (!isPageScroller()) gtk_widget_set_can_target(widget_, view_.isUserInteractionEnabled());
  gtk_widget_queue_draw(widget_);
}

void GtkViewPeer::syncContent() {
  using K = ui::ViewKind;
  // The flag mutes both text change handlers for the whole switch, so putting the model's text
  // into the widget is not reported as a user edit.
  contentEditing_ = true;
  switch (view_.kind()) {
    case K::ActivityIndicator: {
      auto& a = static_cast<ui::ActivityIndicator&>(view_);
      setSpinning(content_, a.style(), a.isAnimating());
      break;
    }
    case K::TextField: {
      auto& f = static_cast<ui::TextField&>(view_);
      if (f.isMultiline()) {
        GtkWidget* text = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(content_));
        GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
        GtkTextIter s, e;
        gtk_text_buffer_get_bounds(b, &s, &e);
        char* now = gtk_text_buffer_get_text(b, &s, &e, FALSE);
        // Text is replaced only when it differs, so an unchanged field keeps its cursor and
        // selection.
        if (f.text() != now) gtk_text_buffer_set_text(b, f.text().c_str(), -1);
        g_free(now);
        gtk_text_view_set_editable(GTK_TEXT_VIEW(text), f.isEditable());
      } else {
        if (f.text() != gtk_editable_get_text(GTK_EDITABLE(content_))) {
          gtk_editable_set_text(GTK_EDITABLE(content_), f.text().c_str());
        }
        gtk_entry_set_placeholder_text(GTK_ENTRY(content_), f.placeholder().c_str());
        gtk_editable_set_editable(GTK_EDITABLE(content_), f.isEditable());
      }
      break;
    }
    default:
      break;
  }
  contentEditing_ = false;
  gtk_widget_queue_draw(widget_);
}

// Picks the widget that carries the view's accessible properties: the inner text view or entry for
// a text field, the content for web views and indicators, otherwise the view widget. It is null
// when a web view has no content.
GtkWidget* GtkViewPeer::accessibleWidget() const {
  using K = ui::ViewKind;
  switch (view_.kind()) {
    case K::TextField:
      if (content_ && GTK_IS_SCROLLED_WINDOW(content_))
        return gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(content_));
      return content_;
    case K::WebView:
    case K::ActivityIndicator:
      return content_;
    default:
      return widget_;
  }
}

void GtkViewPeer::syncAccessible() {
  ui::AccessibleElement e = ui::accessibleElement(view_);
  if (GtkWidget* a = accessibleWidget()) applyAccessible(a, e);
  // Focusability always goes on the view widget, even when the properties went to the content.
  gtk_widget_set_focusable(widget_, e.focusable);
  if (view_.kind() == ui::ViewKind::Toolbar) syncItemWidgets();
}

// Keeps one focus widget per tappable toolbar item, in item order. The set is rebuilt only when
// the count or the identity of some item changes. Names and states are refreshed on every call.
void GtkViewPeer::syncItemWidgets() {
  auto& bar = static_cast<ui::Toolbar&>(view_);
  std::vector<ui::BarButtonItemPtr> items;
  for (const auto& item : bar.items()) {
    if (!item->isSpace() && item->kind() != ui::BarButtonItem::Kind::CustomView)
      items.push_back(item);
  }
  bool same = items.size() == itemWidgets_.size();
  for (size_t i = 0; same && i < items.size(); ++i) {
    // An item widget whose item has expired compares unequal, which forces a rebuild.
    same = reinterpret_cast<FlumoraBarItemWidget*>(itemWidgets_[i])->item->lock() == items[i];
  }
  if (!same) {
    for (GtkWidget* w : itemWidgets_) {
      if (gtk_widget_get_parent(w) == widget_) gtk_widget_unparent(w);
      g_object_unref(w);
    }
    itemWidgets_.clear();
    for (const auto& item : items) {
      GtkWidget* w = barItemWidgetNew(item);
      g_object_ref_sink(w);
      // Each new widget is appended as the last child; focusChildren sets its own order, so child
      // order does not matter for focus.
      gtk_widget_insert_before(w, widget_, nullptr);
      itemWidgets_.push_back(w);
    }
    gtk_widget_queue_allocate(widget_);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    ui::AccessibleElement e = ui::accessibleElement(*items[i]);
    applyAccessible(itemWidgets_[i], e);
    gtk_widget_set_focusable(itemWidgets_[i], e.focusable);
  }
}

namespace {

// The engine reports a Tab that leaves the page twice: it moves the focus on
// itself and hands the key back unhandled. The second move, right after
// the first and from where the first landed, is the same key.
struct PageExit {
  bool leaving = false;
  GtkWidget* landed = nullptr;  // compared, never followed
  gint64 at = 0;
};
PageExit& pageExit() {
  static PageExit e;
  return e;
}
// A second Tab move within 100,000 µs, a tenth of a second, starting where the first landed,
// counts as the same key.
constexpr gint64 kSameKeyMicroseconds = 100000;

}  // namespace

bool GtkViewPeer::focus(GtkDirectionType direction) {
  if (view_.kind() == ui::ViewKind::Window) {
    PageExit& exit = pageExit();
    GtkRoot* root = gtk_widget_get_root(widget_);
    GtkWidget* before = root ? gtk_root_get_focus(root) : nullptr;
    gint64 now = g_get_monotonic_time();
    // This is the echo of a Tab that left the page, already handled, so it reports a move without
    // moving. Clearing the mark means only one echo is swallowed.
    if (exit.landed && before == exit.landed && now - exit.at < kSameKeyMicroseconds) {
      exit.landed = nullptr;
      return true;
    }
    exit.leaving = false;
    bool moved = focusChildren(direction);
    // The web view branch sets leaving during focusChildren when the focus was inside the page.
    // Only then is the landing widget recorded for the echo check.
    exit.landed = exit.leaving && root ? gtk_root_get_focus(root) : nullptr;
    exit.at = now;
    return moved;
  }
  if (view_.kind() == ui::ViewKind::WebView) {
    // The page walks its own links; the engine's widget is one stop here,
    // never its inner widgets, and leaving the page moves on.
    if (!content_ || !gtk_widget_get_visible(content_) || !gtk_widget_is_sensitive(content_))
      return false;
    GtkRoot* root = gtk_widget_get_root(content_);
    GtkWidget* f = root ? gtk_root_get_focus(root) : nullptr;
    // Focus already inside the page means this Tab is leaving it. Reporting no move lets the
    // search go on to the next stop, and the flag tells the window.
    if (f && (f == content_ || gtk_widget_is_ancestor(f, content_))) {
      pageExit().leaving = true;
      return false;
    }
    return gtk_widget_grab_focus(content_);
  }
  return focusChildren(direction);
}

bool GtkViewPeer::focusChildren(GtkDirectionType direction) {
  bool forward =
      direction == GTK_DIR_TAB_FORWARD || direction == GTK_DIR_DOWN || direction == GTK_DIR_RIGHT;
  // The content, the toolbar's items, then the subviews in reading order.
  std::vector<GtkWidget*> order;
  if (content_ && gtk_widget_get_parent(content_) == widget_) order.push_back(content_);
  order.insert(order.end(), itemWidgets_.begin(), itemWidgets_.end());
  for (ui::View* sub : ui::keyboardOrder(view_)) {
    auto* p = dynamic_cast<GtkViewPeer*>(sub->peer());
    if (p && gtk_widget_get_parent(p->widget()) == widget_) order.push_back(p->widget());
  }
  if (!forward) std::reverse(order.begin(), order.end());
  bool self = gtk_widget_get_focusable(widget_);
  // With focus on this widget itself, a forward move enters the first child that accepts it. A
  // backward move leaves, because the widget comes before its children.
  if (gtk_widget_is_focus(widget_)) {
    if (!forward) return false;
    for (GtkWidget* w : order) {
      if (gtk_widget_child_focus(w, direction)) return true;
    }
    return false;
  }
  auto next = order.begin();
  // The child holding focus first tries to move within itself; otherwise the search continues with
  // the children after it.
  if (GtkWidget* current = gtk_widget_get_focus_child(widget_)) {
    auto at = std::find(order.begin(), order.end(), current);
    if (at != order.end()) {
      if (gtk_widget_child_focus(current, direction)) return true;
      next = at + 1;
    }
  } else if (self && forward) {
    gtk_widget_grab_focus(widget_);
    return true;
  }
  for (; next != order.end(); ++next) {
    if (gtk_widget_child_focus(*next, direction)) return true;
  }
  // Moving backward, a focusable widget is the last stop after its children.
  if (self && !forward) {
    gtk_widget_grab_focus(widget_);
    return true;
  }
  return false;
}

void GtkViewPeer::followModalChange() {
  if (view_.kind() != ui::ViewKind::Window) return;
  ui::View* top = ui::topModalSubview(view_);
  // A saved modal counts only while it is a direct, shown subview whose accessible element is
  // modal.
  auto stillModal = [&](const ui::View* m) {
    for (const auto& s : view_.subviews()) {
      if (s.get() == m) return !s->isHidden() && ui::accessibleElement(*s).modal;
    }
    return false;
  };
  // Modal views that went give back the focus they took, the lowest its own.
  GtkWidget* restore = nullptr;
  bool left = false;
  for (auto it = modals_.begin(); it != modals_.end();) {
    if (stillModal((*it)->modal)) {
      ++it;
      continue;
    }
    // g_weak_ref_get returns null if the saved widget has been finalized, and otherwise a new
    // reference that is released below. Only the first departed entry is read.
    if (!left) restore = static_cast<GtkWidget*>(g_weak_ref_get(&(*it)->focus));
    left = true;
    it = modals_.erase(it);
  }
  GtkWidget* target = nullptr;
  bool enter = false;
  // A new top modal is pushed with the focus to return to: the saved focus of a modal that left at
  // the same time, else the current focus.
  if (top && (modals_.empty() || modals_.back()->modal != top)) {
    GtkRoot* root = gtk_widget_get_root(widget_);
    GtkWidget* before = restore ? restore : root ? gtk_root_get_focus(root) : nullptr;
    modals_.push_back(std::make_unique<SavedFocus>(top, before));
    target = GtkViewPeer::of(*top).widget();
    g_object_ref(target);
    enter = true;
  } else if (left) {
    // Back to where the focus was, unless that is outside the modal view
    // still shown (it came before it): then into that view.
    GtkWidget* topWidget = top ? GtkViewPeer::of(*top).widget() : nullptr;
    // Entering wins when a modal still shows and the restored focus is absent or lies outside it.
    enter = topWidget &&
            !(restore && (restore == topWidget || gtk_widget_is_ancestor(restore, topWidget)));
    target = enter ? topWidget : restore;
    if (target) g_object_ref(target);
  }
  if (restore) g_object_unref(restore);
  // Nothing entered or left, so the focus stays where it is.
  if (!left && !enter) return;
  // Once the change is complete and the target can take the focus: a
  // transition may still hide it, so the move is tried again for a while,
  // unless a newer one replaces it.
  struct Move {
    std::weak_ptr<ui::View> window;
    GtkWidget* target;
    bool enter;
    // Compared with focusMoves_, which each new move increments, so an older pending move stops at
    // its next run.
    unsigned generation;
    int attempts = 0;
  };
  // Retried every 50 ms up to 40 times, two seconds in all.
  constexpr unsigned kRetryMilliseconds = 50;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kRetryMilliseconds,
      [](gpointer p) -> gboolean {
        constexpr int kAttempts = 40;
        auto* m = static_cast<Move*>(p);
        auto window = m->window.lock();
        auto* peer = window ? dynamic_cast<GtkViewPeer*>(window->peer()) : nullptr;
        GtkRoot* root = peer ? gtk_widget_get_root(peer->widget()) : nullptr;
        // Stops once the window, its peer or its root is gone, or a newer move has replaced this
        // one.
        if (!root || m->generation != peer->focusMoves_) return G_SOURCE_REMOVE;
        GtkWidget* focus = gtk_root_get_focus(root);
        bool present = m->target && gtk_widget_get_root(m->target) == root;
        bool last = ++m->attempts >= kAttempts;
        if (m->enter) {
          // When entering, stop if the target has left this window or already contains the focus;
          // otherwise focus its first focusable descendant.
          if (!present || (focus && gtk_widget_is_ancestor(focus, m->target)))
            return G_SOURCE_REMOVE;
          if (gtk_widget_child_focus(m->target, GTK_DIR_TAB_FORWARD)) return G_SOURCE_REMOVE;
        } else {
          // When restoring, grab the saved widget if it is back and focusable. On the last attempt
          // with no focus at all, the window's first stop takes it.
          if (present && gtk_widget_get_focusable(m->target) && gtk_widget_grab_focus(m->target))
            return G_SOURCE_REMOVE;
          if (focus && focus != m->target) return G_SOURCE_REMOVE;  // placed by someone else
          if (last && !focus) gtk_widget_child_focus(peer->widget(), GTK_DIR_TAB_FORWARD);
        }
        return last ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      new Move{view_.weak_from_this(), target, enter, ++focusMoves_},
      [](gpointer p) {
        auto* m = static_cast<Move*>(p);
        if (m->target) g_object_unref(m->target);
        delete m;
      });
}

void GtkViewPeer::syncSubviews() {
  // Widgets of views that left: unparent them.
  for (GtkWidget* c = gtk_widget_get_first_child(widget_); c;) {
    GtkWidget* next = gtk_widget_get_next_sibling(c);
    if (c != content_ && isViewWidget(c)) {
      GtkViewPeer* p = peerOf(c);
      // A view widget leaves when its peer is gone or its view has another superview. The content
      // and non-view children, such as item widgets, stay.
      if (!p || p->view().superview() != &view_) gtk_widget_unparent(c);
    }
    c = next;
  }
  // The content first, then the subviews in their order (the last on top).
  for (auto& sub : view_.subviews()) {
    GtkWidget* w = GtkViewPeer::of(*sub).widget();
    // A widget still under a former parent is detached first, since a widget can have only one
    // parent.
    if (gtk_widget_get_parent(w) && gtk_widget_get_parent(w) != widget_) gtk_widget_unparent(w);
    // Appending each subview in turn moves any already present to the end, which leaves them in
    // subview order.
    gtk_widget_insert_before(w, widget_, nullptr);
  }
  gtk_widget_queue_allocate(widget_);
}

void GtkViewPeer::viewChanged(ui::ViewChange change) {
  using C = ui::ViewChange;
  switch (change) {
    case C::Geometry:
    case C::Presentation: {
      GtkWidget* parent = gtk_widget_get_parent(widget_);
      // The parent is queued too, because its allocate is what places this widget.
      if (parent) gtk_widget_queue_allocate(parent);
      gtk_widget_queue_allocate(widget_);
      if (change == C::Presentation) gtk_widget_set_opacity(widget_, view_.presentation().alpha);
      break;
    }
    case C::Appearance:
      syncAppearance();
      syncAccessible();
      break;
    case C::Subviews:
      syncSubviews();
      // A subview change can add or remove a modal, so the focus may need to move.
      followModalChange();
      break;
    case C::Content:
      syncContent();
      syncAccessible();
      break;
    case C::Accessibility: {
      syncAccessible();
      ui::View* parent = view_.superview();
      // An accessibility change can make this view modal or not; followModalChange acts only when
      // the parent is a window.
      if (auto* p = parent ? dynamic_cast<GtkViewPeer*>(parent->peer()) : nullptr)
        p->followModalChange();
      break;
    }
    case C::Drawing:
      gtk_widget_queue_draw(widget_);
      break;
  }
}

// Places the content, the toolbar item widgets and the subview widgets. Their positions are taken
// relative to the presentation bounds' origin.
void GtkViewPeer::allocate(int width, int height) {
  ui::Rect b = view_.presentation().bounds;
  if (content_) {
    int min = 0, nat = 0, minH = 0, natH = 0;
    gtk_widget_measure(content_, GTK_ORIENTATION_HORIZONTAL, -1, &min, &nat, nullptr, nullptr);
    gtk_widget_measure(content_, GTK_ORIENTATION_VERTICAL, -1, &minH, &natH, nullptr, nullptr);
    if (view_.kind() == ui::ViewKind::ActivityIndicator) {
      // The indicator is a centred square of the smaller side, never below the content's minimum.
      // In a 100×40 view it is 40×40 at x 30.
      int side = std::max(std::min(width, height), std::max(min, minH));
      graphene_point_t at =
          graphenePoint(float((width - side) / 2.0), float((height - side) / 2.0));
      GskTransform* t = gsk_transform_translate(nullptr, &at);
      gtk_widget_allocate(content_, side, side, -1, t);
    } else {
      // Other content fills the widget, grown to its measured minimum wherever the widget is
      // smaller.
      gtk_widget_allocate(content_, std::max(width, min), std::max(height, minH), -1, nullptr);
    }
  }
  if (!itemWidgets_.empty()) {
    auto& bar = static_cast<ui::Toolbar&>(view_);
    auto frames = bar.itemFrames();
    for (GtkWidget* w : itemWidgets_) {
      // Each item widget finds its frame by its item's index among all items, because itemFrames
      // also lists spaces and custom views. An index past the frames gives an empty rectangle.
      auto item = reinterpret_cast<FlumoraBarItemWidget*>(w)->item->lock();
      auto at = std::find(bar.items().begin(), bar.items().end(), item);
      size_t i = size_t(at - bar.items().begin());
      ui::Rect f = i < frames.size() ? frames[i] : ui::Rect();
      graphene_point_t corner = graphenePoint(float(f.x() - b.x()), float(f.y() - b.y()));
      gtk_widget_allocate(w, int(std::lround(f.width())), int(std::lround(f.height())), -1,
                          gsk_transform_translate(nullptr, &corner));
    }
  }
  for (auto& sub : view_.subviews()) {
    auto* p = dynamic_cast<GtkViewPeer*>(sub->peer());
    if (!p || gtk_widget_get_parent(p->widget()) != widget_) continue;
    ui::View::Presentation sp = sub->presentation();
    double w = sp.bounds.width(), h = sp.bounds.height();
    const ui::AffineTransform& m = sp.transform;
    // A subview is placed at its centre, then transformed about that centre, then shifted back by
    // half its size. A 40×20 view centred at (50, 50) gets translate(50, 50), then its matrix,
    // then translate(−20, −10).
    graphene_point_t centre = graphenePoint(float(sp.center.x - b.x()), float(sp.center.y - b.y()));
    GskTransform* t = gsk_transform_translate(nullptr, &centre);
    if (!m.isIdentity()) {
      graphene_matrix_t mat;
      graphene_matrix_init_from_2d(&mat, m.a, m.b, m.c, m.d, m.tx, m.ty);
      t = gsk_transform_matrix(t, &mat);
    }
    graphene_point_t corner = graphenePoint(float(-w / 2), float(-h / 2));
    t = gsk_transform_translate(t, &corner);
    int cmin = 0, cminH = 0;
    gtk_widget_measure(p->widget(), GTK_ORIENTATION_HORIZONTAL, -1, &cmin, nullptr, nullptr,
                       nullptr);
    gtk_widget_measure(p->widget(), GTK_ORIENTATION_VERTICAL, -1, &cminH, nullptr, nullptr,
                       nullptr);
    // Sizes are rounded to whole pixels and never go below the widget's measured minimum.
    gtk_widget_allocate(p->widget(), std::max(int(std::lround(w)), cmin),
                        std::max(int(std::lround(h)), cminH), -1, t);
  }
  if (view_.kind() == ui::ViewKind::Window) {
    auto& win = static_cast<ui::Window&>(view_);
    if (win.bounds().size != ui::Size{double(width), double(height)}) {
      // The model changes after this allocation, not during it.
      std::weak_ptr<ui::View> weak = win.weak_from_this();
      // The idle callback owns the heap weak pointer and reads the widget's final size; a window
      // gone by then is skipped.
      g_idle_add_once(
          [](gpointer p) {
            std::unique_ptr<std::weak_ptr<ui::View>> w(static_cast<std::weak_ptr<ui::View>*>(p));
            auto v = w->lock();
            if (!v) return;
            auto* peer = dynamic_cast<GtkViewPeer*>(v->peer());
            if (!peer) return;
            static_cast<ui::Window&>(*v).resizeByBackend(
                {double(gtk_widget_get_width(peer->widget())),
                 double(gtk_widget_get_height(peer->widget()))});
          },
          new std::weak_ptr<ui::View>(weak));
    }
  }
}

// Draws in layers: background colour, the view's own drawing, the kind's drawing, then content,
// item widgets and subviews, with the focus ring on top of all.
void GtkViewPeer::snapshot(GtkSnapshot* s) {
  using K = ui::ViewKind;
  int width = gtk_widget_get_width(widget_), height = gtk_widget_get_height(widget_);
  graphene_rect_t all = grapheneRect(0, 0, float(width), float(height));
  ui::Rect box(0, 0, width, height);
  const ui::Color& bg = view_.backgroundColor();
  if (bg.alpha > 0) {
    GdkRGBA c = rgba(bg);
    gtk_snapshot_append_color(s, &c, &all);
  }
  if (view_.hasDrawing()) {
    cairo_t* cr = gtk_snapshot_append_cairo(s, &all);
    ui::Rect b = view_.bounds();
    // drawRect works in the view's bounds coordinates, so the origin moves by the bounds origin.
    // With bounds at (0, 100), y 100 lands at the widget's top.
    cairo_translate(cr, -b.x(), -b.y());
    view_.drawRect(cr, b);
    cairo_destroy(cr);
  }
  switch (view_.kind()) {
    case K::Label: {
      auto& l = static_cast<ui::Label&>(view_);
      drawText(widget_, s, l.text(), l.font(), l.textColor(), l.textAlignment(),
               l.numberOfLines() != 1, box);
      break;
    }
    case K::Button: {
      auto& b = static_cast<ui::Button&>(view_);
      // The background image is stretched to the box, the image is centred at its own size, and
      // the title goes over both.
      if (auto bgImage = b.currentBackgroundImage())
        drawImage(s, bgImage, ui::ContentMode::ScaleToFill, box);
      if (auto image = b.currentImage()) drawImage(s, image, ui::ContentMode::Center, box);
      drawText(widget_, s, b.currentTitle(), b.font(), b.currentTitleColor(),
               ui::TextAlignment::Center, false, box);
      if (b.isHighlighted()) {
        // A soft glow where the finger is, or a darker button.
        GdkRGBA c =
            b.showsTouchWhenHighlighted() ? GdkRGBA{1, 1, 1, 0.35f} : GdkRGBA{0, 0, 0, 0.25f};
        gtk_snapshot_append_color(s, &c, &all);
      }
      break;
    }
    case K::ImageView: {
      auto& iv = static_cast<ui::ImageView&>(view_);
      drawImage(s, iv.image(), iv.contentMode(), box);
      break;
    }
    case K::Toolbar: {
      auto& bar = static_cast<ui::Toolbar&>(view_);
      // A black style or a black tint gets a near-black fill under the items.
      if (bar.barStyle() == ui::BarStyle::Black || bar.tintColor() == ui::Color::black()) {
        GdkRGBA c{0.05f, 0.05f, 0.05f, 1};
        gtk_snapshot_append_color(s, &c, &all);
      }
      auto frames = bar.itemFrames();
      for (size_t i = 0; i < bar.items().size() && i < frames.size(); ++i) {
        auto& item = *bar.items()[i];
        // Disabled items are drawn at 35% opacity, images and text alike.
        double alpha = item.isEnabled() ? 1 : 0.35;
        if (item.kind() == ui::BarButtonItem::Kind::Image) {
          drawImage(s, item.image(), ui::ContentMode::Center, frames[i], alpha);
        } else if (item.kind() == ui::BarButtonItem::Kind::System ||
                   item.kind() == ui::BarButtonItem::Kind::Title) {
          std::string text = item.kind() == ui::BarButtonItem::Kind::Title
                                 ? item.title()
                                 : systemItemText(item.systemItem());
          bool done = item.style() == ui::BarButtonItemStyle::Done ||
                      item.systemItem() == ui::SystemItem::Done;
          // Done items use a bold 15 font and other text items 18, always white.
          drawText(widget_, s, text, done ? ui::Font::boldSystem(15) : ui::Font::system(18),
                   ui::Color{1, 1, 1, alpha}, ui::TextAlignment::Center, false, frames[i]);
        }
      }
      break;
    }
    default:
      break;
  }
  if (content_) gtk_widget_snapshot_child(widget_, content_, s);
  for (GtkWidget* item : itemWidgets_) gtk_widget_snapshot_child(widget_, item, s);
  for (auto& sub : view_.subviews()) {
    auto* p = dynamic_cast<GtkViewPeer*>(sub->peer());
    if (p && gtk_widget_get_parent(p->widget()) == widget_)
      gtk_widget_snapshot_child(widget_, p->widget(), s);
  }
  drawFocusRing(widget_, s);
}

}  // namespace flumora::gtk

// Once the peer is gone, the widget draws nothing.
static void flumora_view_widget_snapshot(GtkWidget* w, GtkSnapshot* s) {
  if (auto* p = flumora::gtk::peerOf(w)) p->snapshot(s);
}

static void flumora_view_widget_size_allocate(GtkWidget* w, int width, int height, int) {
  if (auto* p = flumora::gtk::peerOf(w)) p->allocate(width, height);
}

// Views report a zero size, leaving placement entirely to allocate. A window's widget alone asks
// for its model bounds as its natural size, and no baseline is given.
static void flumora_view_widget_measure(GtkWidget* w, GtkOrientation o, int, int* min, int* nat,
                                        int* minBase, int* natBase) {
  *min = 0;
  *nat = 0;
  if (auto* p = flumora::gtk::peerOf(w); p && p->view().kind() == flumora::ui::ViewKind::Window) {
    auto size = p->view().bounds().size;
    *nat = int(o == GTK_ORIENTATION_HORIZONTAL ? size.width : size.height);
  }
  *minBase = -1;
  *natBase = -1;
}

// Without a peer, the widget takes no focus.
static gboolean flumora_view_widget_focus(GtkWidget* w, GtkDirectionType direction) {
  auto* p = flumora::gtk::peerOf(w);
  return p && p->focus(direction);
}

// Focus comes and goes: the ring is drawn or taken away.
static void flumora_view_widget_state_flags_changed(GtkWidget* w, GtkStateFlags previous) {
  GTK_WIDGET_CLASS(flumora_view_widget_parent_class)->state_flags_changed(w, previous);
  gtk_widget_queue_draw(w);
}

static void flumora_view_widget_dispose(GObject* o) {
  // Children are unparented before chaining up, since a widget subclass must drop its own children
  // in dispose.
  for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(o)); c;) {
    GtkWidget* next = gtk_widget_get_next_sibling(c);
    gtk_widget_unparent(c);
    c = next;
  }
  G_OBJECT_CLASS(flumora_view_widget_parent_class)->dispose(o);
}

static void flumora_view_widget_class_init(FlumoraViewWidgetClass* k) {
  GTK_WIDGET_CLASS(k)->snapshot = flumora_view_widget_snapshot;
  GTK_WIDGET_CLASS(k)->size_allocate = flumora_view_widget_size_allocate;
  GTK_WIDGET_CLASS(k)->measure = flumora_view_widget_measure;
  GTK_WIDGET_CLASS(k)->focus = flumora_view_widget_focus;
  GTK_WIDGET_CLASS(k)->state_flags_changed = flumora_view_widget_state_flags_changed;
  G_OBJECT_CLASS(k)->dispose = flumora_view_widget_dispose;
}

// Starts null; viewWidgetNew sets the peer right after construction.
static void flumora_view_widget_init(FlumoraViewWidget* w) { w->peer = nullptr; }

static void flumora_bar_item_widget_snapshot(GtkWidget* w, GtkSnapshot* s) {
  flumora::gtk::drawFocusRing(w, s);
}

static void flumora_bar_item_widget_state_flags_changed(GtkWidget* w, GtkStateFlags previous) {
  GTK_WIDGET_CLASS(flumora_bar_item_widget_parent_class)->state_flags_changed(w, previous);
  gtk_widget_queue_draw(w);
}

static void flumora_bar_item_widget_finalize(GObject* o) {
  // Frees the weak pointer made in init; finalize runs once, after the last reference is gone.
  delete reinterpret_cast<FlumoraBarItemWidget*>(o)->item;
  G_OBJECT_CLASS(flumora_bar_item_widget_parent_class)->finalize(o);
}

static void flumora_bar_item_widget_class_init(FlumoraBarItemWidgetClass* k) {
  GTK_WIDGET_CLASS(k)->snapshot = flumora_bar_item_widget_snapshot;
  GTK_WIDGET_CLASS(k)->state_flags_changed = flumora_bar_item_widget_state_flags_changed;
  G_OBJECT_CLASS(k)->finalize = flumora_bar_item_widget_finalize;
}

static void flumora_bar_item_widget_init(FlumoraBarItemWidget* w) {
  // Runs inside g_object_new, so barItemWidgetNew can assign through the pointer as soon as it
  // returns.
  w->item = new std::weak_ptr<flumora::ui::BarButtonItem>();
}
