/*
 * Decides whether a view can be seen by running checks from cheap to costly, and keeps a
 * process-wide list of watches that repeat that check in one deferred pass after invalidate. A
 * watch adds itself to the list when it is made and leaves it when destroyed. lookAgain compares
 * each new answer with the last one and calls back only when it has changed.
 */
#include "platform/ui/visibility.h"

#include <algorithm>
#include <vector>

#include "platform/core/run_loop.h"
#include "platform/ui/backend.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace flumora::ui {

namespace {

struct Watches {
  std::vector<VisibilityWatch*> all;
  bool lookScheduled = false;
};

Watches& watches() {
  static Watches w;
  return w;
}

// fabs covers rectangles whose width or height is negative.
double area(Rect r) { return std::fabs(r.width() * r.height()); }

Rect intersection(Rect a, Rect b) {
  double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  // Rectangles that do not overlap, or only touch along an edge, give an empty rectangle.
  if (x1 <= x0 || y1 <= y0) return Rect();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// A screen presented over the one holding `view` lies above it in the window.
bool coveredByPresentedScreen(const View& view, const Window& window) {
  // Only the top controller's screen is checked. A view inside that screen, or on a branch that
  // does not hang directly from the window, counts as uncovered.
  ViewController* top = window.topViewController();
  if (!top || !top->isViewLoaded()) return false;
  const View* screen = top->view().get();
  if (screen->window() != &window || view.isDescendantOf(screen)) return false;
  const View* ownBranch = &view;
  while (ownBranch->superview() && ownBranch->superview() != &window) {
    ownBranch = ownBranch->superview();
  }
  if (screen->superview() != &window || ownBranch->superview() != &window) return false;
  const auto& layers = window.subviews();
  auto at = [&](const View* v) {
    return std::find_if(layers.begin(), layers.end(),
                        [v](const ViewPtr& p) { return p.get() == v; });
  };
  // A later position in the window's subviews is drawn above. With layers [presenter, presented],
  // the presented screen is at 1 and the view's branch at 0, so the view is covered.
  return at(screen) > at(ownBranch);
}

}  // namespace

bool isVisibleOnScreen(const View& view) {
  Window* window = view.window();
  if (!window || !Backend::current().isWindowOnScreen(*window)) return false;
  for (const View* v = &view; v; v = v->superview()) {
    // Alpha under 0.01 counts as fully transparent.
    if (v->isHidden() || v->alpha() < 0.01) return false;
  }
  if (coveredByPresentedScreen(view, *window)) return false;
  Rect own = view.convertRectToView(view.bounds(), nullptr);
  double whole = area(own);
  if (whole <= 0) return false;
  Rect seen = intersection(own, window->bounds());
  for (const View* v = view.superview(); v && v != window; v = v->superview()) {
    if (v->clipsToBounds()) seen = intersection(seen, v->convertRectToView(v->bounds(), nullptr));
  }
  // For example, a 100x50 view with 60x50 of it inside gives 3000 ≥ 0.5 × 5000, so it counts as
  // visible.
  return area(seen) >= kVisibleAreaShare * whole;
}

VisibilityWatch::VisibilityWatch(const View& view, std::function<void(bool)> changed)
    : view_(view), changed_(std::move(changed)), visible_(isVisibleOnScreen(view)) {
  watches().all.push_back(this);
}

VisibilityWatch::~VisibilityWatch() {
  auto& all = watches().all;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void VisibilityWatch::invalidate() {
  Watches& w = watches();
  // With no watches, or a pass already queued, the call does nothing, so a burst of changes queues
  // one look.
  if (w.all.empty() || w.lookScheduled) return;
  w.lookScheduled = true;
  RunLoop::main().performDeferred(&VisibilityWatch::lookAgain, &w, "lookAgain");
}

void VisibilityWatch::lookAgain() {
  Watches& w = watches();
  // The flag is cleared first, so an invalidate made from a callback queues another pass.
  w.lookScheduled = false;
  // A watcher's answer may end other watches (or start new ones).
  std::vector<VisibilityWatch*> snapshot = w.all;
  for (VisibilityWatch* watch : snapshot) {
    // Watches destroyed by an earlier callback in this pass are skipped.
    if (std::find(w.all.begin(), w.all.end(), watch) == w.all.end()) continue;
    bool now = isVisibleOnScreen(watch->view_);
    if (now == watch->visible_) continue;
    watch->visible_ = now;
    // The call may end this very watch.
    if (auto changed = watch->changed_) changed(now);
  }
}

}  // namespace flumora::ui
