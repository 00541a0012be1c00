#pragma once

// Whether the user can see a view, and a watch that hears when that changes.
//
// A view can be seen when its window is on screen (shown and not minimised,
// as the backend says), it is in that window's view tree, neither it nor an
// ancestor is hidden or fully transparent, no screen presented over its own
// covers it, and at least half of its area lies inside the window and inside
// every ancestor that clips. Work that only matters to a user looking at the
// view (refreshing an ad, say) waits while it cannot be seen.

#include <functional>

namespace flumora::ui {

class View;

// The share of a view's area that must be inside the window.
inline constexpr double kVisibleAreaShare = 0.5;

bool isVisibleOnScreen(const View& view);

// Calls `changed` on the main loop whenever isVisibleOnScreen(view) changes.
// The view model reports every change of geometry, appearance or hierarchy,
// and backends report windows shown, hidden and minimised; the watches look
// again once per pass after such a change, so a burst of changes costs one
// look and an unchanged answer calls nothing. The view must outlive the watch.
class VisibilityWatch {
 public:
  VisibilityWatch(const View& view, std::function<void(bool visible)> changed);
  ~VisibilityWatch();
  VisibilityWatch(const VisibilityWatch&) = delete;
  VisibilityWatch& operator=(const VisibilityWatch&) = delete;

  // The answer as of the last look.
  bool isVisible() const { return visible_; }

  // Something that may change what can be seen has happened: every watch
  // looks again on the next pass. Cheap when nobody watches.
  static void invalidate();

 private:
  static void lookAgain();

  const View& view_;
  std::function<void(bool)> changed_;
  bool visible_;
};

}  // namespace flumora::ui
