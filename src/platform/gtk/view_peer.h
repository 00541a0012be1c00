#pragma once

// Views on screen: each model view gets one widget of our own type that
// lays its subviews' widgets out by their frames (with their transforms),
// draws the view's background, drawing hook and content, and turns clicks
// into the model's actions. Kinds whose content GTK or WebKit draws (web
// pages, spinners, text entry) hold that widget as their first child.

#include <gtk/gtk.h>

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

 private:
  void syncAppearance();
  void syncSubviews();
  void syncContent();
  void makeContent();
  static void onBufferChanged(GtkTextBuffer* buffer, gpointer peer);

  ui::View& view_;
  GtkWidget* widget_ = nullptr;
  GtkWidget* content_ = nullptr;
  bool contentEditing_ = false;
};

// Our widget type, for the backend's window.
GtkWidget* viewWidgetNew(GtkViewPeer* peer);

}  // namespace flumora::gtk
