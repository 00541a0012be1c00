#pragma once

// Views on screen: each model view gets one widget of our own type that
// lays its subviews' widgets out by their frames (with their transforms),
// draws the view's background, drawing hook and content, and turns clicks
// into the model's actions. Kinds whose content GTK or WebKit draws (web
// pages, spinners, text entry) hold that widget as their first child.

#include <gtk/gtk.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/view.h"

namespace flumora::gtk {

// Graphene's initialiser macros are C compound literals; these are not.
inline graphene_point_t graphenePoint(float x, float y) {
  graphene_point_t p;
  graphene_point_init(&p, x, y);
  return p;
}
inline graphene_rect_t grapheneRect(float x, float y, float w, float h) {
  graphene_rect_t r;
  graphene_rect_init(&r, x, y, w, h);
  return r;
}

class GtkViewPeer final : public ui::ViewPeer {
 public:
  explicit GtkViewPeer(ui::View& view);
  ~GtkViewPeer() override;

  void viewChanged(ui::ViewChange change) override;

  ui::View& view() const { return view_; }
  GtkWidget* widget() const { return widget_; }
  GtkWidget* content() const { return content_; }

  // The peer of a view, creating it when the view has none.
  static GtkViewPeer& of(ui::View& view);

  void snapshot(GtkSnapshot* snapshot);
  void allocate(int width, int height);
  // Tab and Shift+Tab: the content first, then the subviews in reading order.
  bool focus(GtkDirectionType direction);

 private:
  void syncAppearance();
  void syncSubviews();
  void syncContent();
  bool focusChildren(GtkDirectionType direction);
  void syncAccessible();
  void syncItemWidgets();
  void makeContent();
  // The scrolling area of a web view, whose page scrolls itself.
  bool isPageScroller() const;
  void addScrolling();
  // The widget that carries the view's role: the content where GTK or the
  // engine draws and edits it, else our own widget.
  GtkWidget* accessibleWidget() const;
  // A window whose topmost modal view changed moves the focus into it, or
  // back to where it was before the modal view came.
  void followModalChange();
  static void onBufferChanged(GtkTextBuffer* buffer, gpointer peer);

  ui::View& view_;
  GtkWidget* widget_ = nullptr;
  GtkWidget* content_ = nullptr;
  bool contentEditing_ = false;
  ui::Point dragStart_;  // a scroll view's offset when a drag began
  // A toolbar's items: one focusable, invisible widget each.
  std::vector<GtkWidget*> itemWidgets_;
  // A window's modal views, lowest first, each with the focus from before it
  // came (compared, never followed: the view may be gone).
  struct SavedFocus {
    SavedFocus(const ui::View* m, GtkWidget* w) : modal(m) { g_weak_ref_init(&focus, w); }
    ~SavedFocus() { g_weak_ref_clear(&focus); }
    SavedFocus(const SavedFocus&) = delete;
    SavedFocus& operator=(const SavedFocus&) = delete;
    const ui::View* modal;
    GWeakRef focus;
  };
  std::vector<std::unique_ptr<SavedFocus>> modals_;
  unsigned focusMoves_ = 0;  // the newest move of the focus replaces older ones
};

// The width one line of text takes when a view draws it in a box that wide:
// at the text scale where it fits, else smaller down to its size at scale 1,
// and cut short only when it does not fit even then.
double drawnLineWidth(std::string_view text, const ui::Font& font, double width);

// Our widget type, for the backend's window.
GtkWidget* viewWidgetNew(GtkViewPeer* peer);

// The Escape key: the focused view or the nearest view around it that
// answers it (an alert, a sheet), else the topmost modal view of the window.
bool performEscape(GtkWidget* focus, ui::View& window);

}  // namespace flumora::gtk
