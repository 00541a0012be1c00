#pragma once

// The screens' layouts: for every screen, named after its class, the views
// it shows, the outlets they connect and the actions its buttons send. One
// builder turns a layout into a view for any screen that owns outlets.
//
// Every item is placed from the size of the screen's view, each time that
// size changes: at 320 x 480 points the layout is the one the screens were
// drawn for; larger windows first bring buttons and bars to comfortable
// touch heights (44 points and a margin) and give the rest to the pages,
// shorter ones take the difference from the pages. Widths are shared in
// proportion, the banner strip keeps its 320 x 50 centred on the bottom edge.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace flumora::app {

class LikeButton;

enum class Outlet { TheWebView, TheWebView2, label, activity, aaactivity, socialnetLikeView };

// A screen that a layout can be built for.
class LayoutOwner {
 public:
  virtual ~LayoutOwner() = default;
  virtual void connectOutlet(Outlet outlet, const ui::ViewPtr& view) = 0;
  // The Like button the layout made, its events already aimed at the owner.
  virtual void connectLikeButton(std::shared_ptr<LikeButton> button) { (void)button; }
  // What a button sends, by the action's selector ("GoBack:"); empty when the
  // screen has no such action.
  virtual std::function<void()> actionNamed(std::string_view selector) = 0;
};

struct LayoutItem {
  enum class Kind { WebView, Label, Activity, LikeView, Button };
  Kind kind;
  // The item's frame in a screen of the given size.
  std::function<ui::Rect(ui::Size)> place;
  std::string text;    // a label's text, a button's title
  std::string action;  // a button's selector
  std::optional<Outlet> outlet;
};

struct LayoutSpec {
  std::string name;
  ui::Color background;
  std::vector<LayoutItem> items;
  // Whether the layout keeps the banner strip free; the pages of screens
  // without a banner take it.
  bool banner = true;

  // The selectors of the layout's buttons, in order.
  std::vector<std::string> buttonActions() const;
  // The frame of the button with that title in a screen of that size.
  std::optional<ui::Rect> buttonFrame(std::string_view title, ui::Size size) const;
};

// The banner strip of a screen of that size: 320 by 50 points on the bottom
// edge, centred (at 320 wide: x 0, its top 50 points above the bottom).
ui::Rect bannerFrameIn(ui::Size size);
// Keeps `banner` in the banner strip of `screenView` (a view built from a
// layout) whenever that view changes size.
void keepInBannerStrip(ui::View& screenView, const ui::ViewPtr& banner);

// The layout of that name (the menu's is "VantreoViewController"), or null.
const LayoutSpec* layoutNamed(std::string_view name);
// Every layout.
const std::vector<LayoutSpec>& allLayouts();

// Builds the view of `owner` from `layout`: every outlet connected, every
// button wired to the owner's action, and a button whose action the owner
// lacks left without one.
ui::ViewPtr buildLayout(const LayoutSpec& layout, LayoutOwner& owner);

// Registers every layout with the platform, so that screens created with
// their layout names find them. Safe to call more than once.
void registerAppLayouts();

}  // namespace flumora::app
