/*
 * Builds toolbar items through four factory functions and lays them out in a row along a toolbar.
 * Each item keeps a raw pointer back to the toolbar that holds it. `setItems` sets and clears that
 * pointer, and the toolbar's destructor clears it, so changing an item after its toolbar is gone
 * touches nothing. Item setters call `changed()`, which makes the toolbar report a content change
 * and lay out again. `itemFrames` computes each item's slot from left to right, and
 * `layoutSubviews` uses those slots only to centre custom views.
 */
#include "platform/ui/toolbar.h"

#include <algorithm>

namespace flumora::ui {

namespace {
constexpr double kItemMargin = 12;   // at each end of the bar
constexpr double kItemSpacing = 10;  // between neighbours
// Natural width for every item that is not a flexible space, an image, a custom view or Done:
// titles, fixed spaces and other system items, and image or custom-view items whose image or view
// is null.
constexpr double kSystemItemWidth = 30;
constexpr double kDoneItemWidth = 50;
}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(ImagePtr image, BarButtonItemStyle style,
                                                        std::function<void()> action) {
  // The constructor is private, so `make_shared` cannot reach it; the factory allocates with `new`
  // and wraps the result instead.
  auto i = std::shared_ptr<BarButtonItem>(new BarButtonItem());
  i->kind_ = Kind::Image;
  i->image_ = std::move(image);
  i->style_ = style;
  i->action_ = std::move(action);
  return i;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style,
                                                        std::function<void()> action) {
  auto i = std::shared_ptr<BarButtonItem>(new BarButtonItem());
  i->kind_ = Kind::Title;
  i->title_ = std::move(title);
  i->style_ = style;
  i->action_ = std::move(action);
  return i;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(SystemItem item,
                                                             std::function<void()> action) {
  auto i = std::shared_ptr<BarButtonItem>(new BarButtonItem());
  i->kind_ = Kind::System;
  i->system_ = item;
  i->action_ = std::move(action);
  return i;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(ViewPtr view) {
  auto i = std::shared_ptr<BarButtonItem>(new BarButtonItem());
  i->kind_ = Kind::CustomView;
  i->customView_ = std::move(view);
  return i;
}

// Only an item sitting in a toolbar triggers a redraw and relayout; a detached item just keeps the
// value until some toolbar lays it out.
void BarButtonItem::changed() {
  if (toolbar_) {
    toolbar_->notify(ViewChange::Content);
    toolbar_->layoutSubviews();
  }
}

void BarButtonItem::setAccessibilityLabel(std::string l) {
  accessibilityLabel_ = std::move(l);
  changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle s) {
  style_ = s;
  changed();
}

void BarButtonItem::setEnabled(bool e) {
  // Only `setEnabled` skips an unchanged value; the other setters notify on every call.
  if (e == enabled_) return;
  enabled_ = e;
  changed();
}

void BarButtonItem::setWidth(double w) {
  width_ = w;
  changed();
}

void BarButtonItem::tap() {
  if (!enabled_ || !action_) return;
  // The action is copied before the call, so the action can replace itself through `setAction`
  // without destroying the callable that is running.
  auto fn = action_;
  fn();
}

Toolbar::~Toolbar() {
  for (auto& i : items_) {
    // The pointer is cleared only where it still names this toolbar, because `setItems` on another
    // toolbar may have claimed the item since.
    if (i->toolbar_ == this) i->toolbar_ = nullptr;
  }
}

// Old items are detached first. Their custom views are removed only if they are still this
// toolbar's subviews. Null entries in the new list are dropped, so `items_` never holds null.
void Toolbar::setItems(std::vector<BarButtonItemPtr> items, bool) {
  for (auto& i : items_) {
    if (i->toolbar_ == this) i->toolbar_ = nullptr;
    if (i->customView_ && i->customView_->superview() == this)
      i->customView_->removeFromSuperview();
  }
  items_.clear();
  for (auto& i : items) {
    if (!i) continue;
    i->toolbar_ = this;
    if (i->customView_) addSubview(i->customView_);
    items_.push_back(i);
  }
  notify(ViewChange::Content);
  layoutSubviews();
}

void Toolbar::setBarStyle(BarStyle s) {
  barStyle_ = s;
  notify(ViewChange::Content);
}

void Toolbar::setTintColor(const Color& c) {
  tint_ = c;
  notify(ViewChange::Content);
}

// Example: a bar 320 wide holding an image 24 wide, a flexible space and Done. Fixed width is
// 24+0+50=74 and there are 2 gaps, so room is 320−24−74−20=202. The space gets 202, and the slots
// start at x 12, 46 and 258; Done ends at 308, which leaves the 12 margin.
std::vector<Rect> Toolbar::itemFrames() const {
  Rect b = bounds();
  std::vector<double> widths;
  double fixed = 0;
  int flexible = 0;
  for (auto& i : items_) {
    double w = i->width_;
    if (i->kind_ == BarButtonItem::Kind::System && i->system_ == SystemItem::FlexibleSpace) {
      ++flexible;
      w = 0;
    } else if (w <= 0) {
      if (i->kind_ == BarButtonItem::Kind::CustomView && i->customView_) {
        w = i->customView_->frame().width();
      } else if (i->kind_ == BarButtonItem::Kind::Image && i->image_) {
        w = i->image_->size().width;
      } else if (i->kind_ == BarButtonItem::Kind::System && i->system_ == SystemItem::Done) {
        w = kDoneItemWidth;
      } else {
        w = kSystemItemWidth;
      }
    }
    widths.push_back(w);
    fixed += w;
  }
  size_t gaps = items_.empty() ? 0 : items_.size() - 1;
  double room = b.width() - 2 * kItemMargin - fixed - kItemSpacing * double(gaps);
  // Spaces never shrink below 0. If the fixed items need more than the bar has, the later slots
  // run past the right edge.
  double flexWidth = flexible > 0 ? std::max(0.0, room / flexible) : 0;
  std::vector<Rect> frames;
  double x = kItemMargin;
  for (size_t k = 0; k < items_.size(); ++k) {
    auto& i = items_[k];
    double w = widths[k];
    if (i->kind_ == BarButtonItem::Kind::System && i->system_ == SystemItem::FlexibleSpace)
      w = flexWidth;
    double h = b.height();
    // Other items fill the bar's height, while a custom view keeps its own height and is centred
    // vertically.
    if (i->kind_ == BarButtonItem::Kind::CustomView && i->customView_)
      h = i->customView_->frame().height();
    frames.emplace_back(x, (b.height() - h) / 2, w, h);
    x += w + kItemSpacing;
  }
  return frames;
}

// Each custom view keeps its size and is centred in its slot horizontally and in the bar
// vertically. Items without a custom view have no subview to place.
void Toolbar::layoutSubviews() {
  auto frames = itemFrames();
  for (size_t k = 0; k < items_.size(); ++k) {
    auto& v = items_[k]->customView_;
    if (v) {
      Size s = v->frame().size;
      v->setFrame(Rect(frames[k].x() + (frames[k].width() - s.width) / 2,
                       (bounds().height() - s.height) / 2, s.width, s.height));
    }
  }
}

}  // namespace flumora::ui
