/*
 * Declares toolbar items and the toolbar view that lays them out. Items come only from the static
 * factories and are shared through `shared_ptr`. `Kind` decides which of image, title, system item
 * or custom view the item shows. The toolbar holds its items in order, and each item points back
 * to the toolbar that took it in `setItems`, so that changes to the item reach the toolbar's
 * layout.
 */
#pragma once

// A toolbar and its items: images, system items, custom views and spaces.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace flumora::ui {

class Toolbar;

// The platform's system item numbers.
enum class SystemItem {
  // Done is the one system item with its own natural width, 50, against 30 for the rest.
  Done = 0,
  Cancel = 1,
  Edit = 2,
  Save = 3,
  Add = 4,
  // A flexible space takes an equal share of the room the other items leave, and its set width is
  // ignored. A fixed space uses its set width, or 30 when that is not above 0.
  FlexibleSpace = 5,
  FixedSpace = 6,
  Compose = 7,
  Reply = 8,
  Action = 9,
  Organize = 10,
  Bookmarks = 11,
  Search = 12,
  Refresh = 13,
  Stop = 14,
  Camera = 15,
  Trash = 16,
  Play = 17,
  Pause = 18,
  Rewind = 19,
  FastForward = 20,
};

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarStyle { Default = 0, Black = 1 };

class BarButtonItem {
 public:
  // Only the members matching the kind matter; for example, `system_` keeps its Done default on
  // title items.
  enum class Kind { Image, Title, System, CustomView };

  static std::shared_ptr<BarButtonItem> withImage(ImagePtr image, BarButtonItemStyle style,
                                                  std::function<void()> action);
  static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style,
                                                  std::function<void()> action);
  static std::shared_ptr<BarButtonItem> withSystemItem(SystemItem item,
                                                       std::function<void()> action);
  static std::shared_ptr<BarButtonItem> withCustomView(ViewPtr view);

  Kind kind() const { return kind_; }
  SystemItem systemItem() const { return system_; }
  const ImagePtr& image() const { return image_; }
  const std::string& title() const { return title_; }
  const ViewPtr& customView() const { return customView_; }

  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle s);
  bool isEnabled() const { return enabled_; }
  // A disabled item ignores `tap()`.
  void setEnabled(bool e);
  // 0: the item's natural width.
  double width() const { return width_; }
  // Any width of 0 or less means the natural width, not just 0.
  void setWidth(double w);
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string l);
  // Unlike the other setters, this one does not call `changed()`, since the action does not affect
  // drawing.
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  // Both kinds of space count here, although layout gives special treatment only to flexible
  // spaces.
  bool isSpace() const {
    return kind_ == Kind::System &&
           (system_ == SystemItem::FlexibleSpace || system_ == SystemItem::FixedSpace);
  }
  // What a tap does: the action, unless disabled.
  void tap();

 private:
  friend class Toolbar;
  // Private, so items can only be made through the factories.
  BarButtonItem() = default;
  void changed();
  Kind kind_ = Kind::Title;
  SystemItem system_ = SystemItem::Done;
  ImagePtr image_;
  std::string title_;
  ViewPtr customView_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  bool enabled_ = true;
  double width_ = 0;
  std::string accessibilityLabel_;
  std::function<void()> action_;
  // Not owning. It is set by `Toolbar::setItems` and cleared there and in `~Toolbar`.
  Toolbar* toolbar_ = nullptr;
};
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

class Toolbar : public View {
 public:
  // A toolbar starts with a grey-blue background; items are laid out in `bounds`.
  explicit Toolbar(Rect frame = {}) : View(frame) { setBackgroundColor(Color{0.45, 0.5, 0.58, 1}); }
  ~Toolbar() override;
  ViewKind kind() const override { return ViewKind::Toolbar; }
  const std::vector<BarButtonItemPtr>& items() const { return items_; }
  // Custom views of the items become subviews of the toolbar.
  void setItems(std::vector<BarButtonItemPtr> items, bool animated = false);
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s);
  const Color& tintColor() const { return tint_; }
  void setTintColor(const Color& c);
  // Where each item sits, left to right: spaces share what the others leave.
  std::vector<Rect> itemFrames() const;
  void layoutSubviews() override;

 private:
  friend class BarButtonItem;
  std::vector<BarButtonItemPtr> items_;
  BarStyle barStyle_ = BarStyle::Default;
  // Clear by default.
  Color tint_ = Color::clear();
};

}  // namespace flumora::ui
