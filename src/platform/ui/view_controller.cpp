/*
 * Loads a screen's view on first use, from a registered layout or as a plain view the size of the
 * window area, and moves screens in and out of a window modally. A presentation links the two
 * controllers: the presenter holds the presented screen through a shared pointer, and the
 * presented screen points back through a raw pointer. The new view is inserted into the window
 * next to the old one, and Transitions runs an animation followed by a finishing step. Transitions
 * keeps one pending finish per window in a static map, and every present or dismiss first runs the
 * one still pending, so the view tree and the lifecycle callbacks settle before the next change
 * begins. The finishing step takes the covered or leaving view out of the window, resets its
 * geometry and sends the did-appear and did-disappear callbacks.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <map>

#include "platform/core/log.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace flumora::ui {

namespace {

// A function-local static, so the registry exists on first use whatever the order of static
// initialisation. Registering a name a second time replaces the earlier layout.
std::map<std::string, Layout>& layouts() {
  static std::map<std::string, Layout> m;
  return m;
}

// There is one first responder for the whole process. The destructor clears it, so it never points
// at a dead controller.
ViewController*& firstResponder() {
  static ViewController* r = nullptr;
  return r;
}

}  // namespace

void registerLayout(std::string name, Layout layout) {
  layouts()[std::move(name)] = std::move(layout);
}
bool hasLayout(const std::string& name) { return layouts().count(name) != 0; }

// Modal transitions between a presenter's and a presented screen's views.
// One transition runs per window at a time; a new one first completes the
// one under way.
struct Transitions {
  // The animation's callback and completePending share `done`. Whichever of them runs first sets
  // it, and the other then does nothing, so `finish` runs at most once.
  struct Pending {
    std::shared_ptr<bool> done;
    std::function<void()> finish;
  };
  static std::map<Window*, Pending>& pending() {
    static std::map<Window*, Pending> m;
    return m;
  }

  // The entry is copied and erased before `finish` runs. A finish that starts a new transition on
  // the same window can then store its own entry without this one being found again.
  static void completePending(Window* w) {
    auto it = pending().find(w);
    if (it == pending().end()) return;
    Pending p = it->second;
    pending().erase(it);
    if (!*p.done) {
      *p.done = true;
      p.finish();
    }
  }

  // Runs `animation` (which calls its argument when it ends) and then
  // `finish`, unless a newer transition completed it first.
  static void run(Window* w, bool animated,
                  const std::function<void(std::function<void()>)>& animation,
                  std::function<void()> finish) {
    // Nothing is stored in this case: `finish` runs at once, before run returns.
    if (!animated || !w) {
      finish();
      return;
    }
    auto done = std::make_shared<bool>(false);
    // This replaces any older entry for the window. Callers run completePending first, so the
    // older transition has already finished.
    pending()[w] = {done, finish};
    animation([w, done, finish] {
      if (*done) return;
      *done = true;
      auto it = pending().find(w);
      // The entry is erased only while it is still this transition's, because a newer transition
      // on the same window may have replaced it.
      if (it != pending().end() && it->second.done == done) pending().erase(it);
      finish();
    });
  }

  // The transform is cleared before the frame is set, so the frame is taken with no scale left
  // over from a flip.
  static void resetGeometry(View& v, Rect frame) {
    v.setTransform(AffineTransform::identity());
    v.setAlpha(1);
    v.setFrame(frame);
  }

  // A flip takes 0.5 s, in two halves of 0.25 s. Every other style takes 0.3 s.
  static double durationOf(ModalTransitionStyle s) {
    return s == ModalTransitionStyle::FlipHorizontal ? ViewController::kFlipDuration
                                                     : ViewController::kTransitionDuration;
  }

  // The page turns edge-on, then the other page turns in from edge-on; the
  // same both ways.
  static void flip(const ViewPtr& from, const ViewPtr& to, double d, std::function<void()> done) {
    // `to` stays hidden through the first half, while `from` turns edge-on. The change blocks
    // capture by reference because animate runs them during the call; the completions capture
    // copies because they run later.
    to->setHidden(true);
    View::animate(
        d / 2, [&] { from->setTransform(AffineTransform::scale(0.001, 1)); },
        [from, to, d, done](bool) {
          from->setHidden(true);
          to->setTransform(AffineTransform::scale(0.001, 1));
          to->setHidden(false);
          View::animate(
              d / 2, [&] { to->setTransform(AffineTransform::identity()); },
              [done](bool) { done(); });
        });
  }

  // The presented view comes in over the presenter's.
  static void animateIn(ModalTransitionStyle style, const ViewPtr& from, const ViewPtr& to,
                        Rect frame, std::function<void()> done) {
    double d = durationOf(style);
    switch (style) {
      case ModalTransitionStyle::CoverVertical:
        // `to` starts one height below the frame and slides up. For a 320x480 frame it goes from y
        // 480 to y 0.
        to->setFrame(frame.offsetBy(0, frame.height()));
        View::animate(
            d, [&] { to->setFrame(frame); }, [done](bool) { done(); });
        break;
      case ModalTransitionStyle::CrossDissolve:
        to->setAlpha(0);
        View::animate(
            d, [&] { to->setAlpha(1); }, [done](bool) { done(); });
        break;
      case ModalTransitionStyle::FlipHorizontal:
        flip(from, to, d, std::move(done));
        break;
      // Here the presented view was inserted below the presenter's view and is not animated.
      // `from` moves up by three quarters of its height (360 of 480), which uncovers it.
      case ModalTransitionStyle::PartialCurl:
        // The presenter lifts away upwards and reveals the screen beneath.
        View::animate(
            d, [&] { from->setFrame(frame.offsetBy(0, -frame.height() * 0.75)); },
            [done](bool) { done(); });
        break;
    }
  }

  // The presented view leaves and uncovers the presenter's.
  static void animateOut(ModalTransitionStyle style, const ViewPtr& from, const ViewPtr& to,
                         Rect frame, std::function<void()> done) {
    double d = durationOf(style);
    switch (style) {
      // The presented view slides down by its height and uncovers the presenter's view beneath it.
      case ModalTransitionStyle::CoverVertical:
        View::animate(
            d, [&] { from->setFrame(frame.offsetBy(0, frame.height())); },
            [done](bool) { done(); });
        break;
      case ModalTransitionStyle::CrossDissolve:
        View::animate(
            d, [&] { from->setAlpha(0); }, [done](bool) { done(); });
        break;
      case ModalTransitionStyle::FlipHorizontal:
        flip(from, to, d, std::move(done));
        break;
      case ModalTransitionStyle::PartialCurl:
        // The presenter's view was inserted above the presented one. It starts three quarters of a
        // height up and slides back down over it.
        to->setFrame(frame.offsetBy(0, -frame.height() * 0.75));
        View::animate(
            d, [&] { to->setFrame(frame); }, [done](bool) { done(); });
        break;
    }
  }
};

// The entry is dropped without its finish running, so a later completePending never touches this
// window. The animation's own callback still runs the finish if it ever fires.
void ViewController::forgetTransitionsOf(Window* window) { Transitions::pending().erase(window); }

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

// Clears the process-wide first responder and the presented screen's back pointer, so neither is
// left pointing at this object.
ViewController::~ViewController() {
  if (firstResponder() == this) firstResponder() = nullptr;
  if (presented_) presented_->presenting_ = nullptr;
}

// `loadingView_` guards against re-entry: a loadView or a layout that calls view() gets the
// still-null view instead of recursing. viewDidLoad runs after the flag is cleared, so it can use
// view().
const ViewPtr& ViewController::view() {
  if (!view_ && !loadingView_) {
    loadingView_ = true;
    loadView();
    // If loadView set no view, a plain view of zero size is used, so outside a re-entrant call
    // view() returns a view once loading is done.
    if (!view_) setView(std::make_shared<View>());
    loadingView_ = false;
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(ViewPtr view) { view_ = std::move(view); }

void ViewController::loadView() {
  auto it = layouts().find(nibName_);
  if (it != layouts().end()) {
    it->second(*this);
    // A layout that leaves the view unset falls through to the default view below.
    if (view_) return;
  }
  Rect f = Application::shared().windowArea();
  auto v = std::make_shared<View>(Rect(0, 0, f.width(), f.height()));
  v->setBackgroundColor(Color::white());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setView(v);
}

void ViewController::didReceiveMemoryWarning() {
  // Only a view outside every window is released, so a screen on show keeps its view. The next
  // view() call loads it again and runs viewDidLoad again.
  if (view_ && !view_->window()) {
    view_.reset();
    viewDidUnload();
  }
}

// This always succeeds, and it replaces the previous first responder without telling it.
bool ViewController::becomeFirstResponder() {
  firstResponder() = this;
  return true;
}

bool ViewController::isFirstResponder() const { return firstResponder() == this; }

void ViewController::presentModalViewController(std::shared_ptr<ViewController> c, bool animated) {
  ViewPtr fromView = view();
  Window* w = fromView->window();
  if (!w) w = Application::shared().keyWindow();
  // The pending transition is completed before the checks below, so even a refused call settles an
  // earlier animation.
  Transitions::completePending(w);
  // The call is refused for a null controller, for this controller itself, while this one already
  // presents, and when `c` is already presented elsewhere. Only the case where this one already
  // presents is logged.
  if (!c || c.get() == this || presented_ || c->presenting_) {
    if (presented_) logLine("A screen that already presents another cannot present a second one");
    return;
  }
  presented_ = c;
  c->presenting_ = this;
  c->orientation_ = orientation_;
  // With no window at all, the screens are linked and the presented view is loaded, but no appear
  // or disappear callback runs.
  if (!w) {
    c->view();
    return;
  }
  Rect frame = w->bounds();
  ViewPtr toView = c->view();
  toView->setFrame(frame);
  toView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // Keyboard and reader stay on the presented screen until it goes.
  toView->setAccessibilityViewIsModal(true);
  c->viewWillAppear(animated);
  viewWillDisappear(animated);
  ModalTransitionStyle style = c->transitionStyle_;
  // For PartialCurl the new view goes just below the presenter's view, so that the presenter can
  // lift away; for other styles it goes just above. If the presenter's view is not directly in the
  // window, the new view goes on top.
  if (fromView->superview() == w) {
    auto& subs = w->subviews();
    size_t at = size_t(std::find(subs.begin(), subs.end(), fromView) - subs.begin());
    w->insertSubview(toView, style == ModalTransitionStyle::PartialCurl ? at : at + 1);
  } else {
    w->addSubview(toView);
  }
  // The aliasing constructor makes a pointer to this object that shares ownership with the
  // shared_ptr holding it, so the finishing step keeps the presenter alive. When no shared_ptr
  // holds it, `self` owns nothing.
  std::shared_ptr<ViewController> self(weak_from_this().lock(), this);
  // The animation lambda captures by reference, which holds because run calls it before returning.
  Transitions::run(
      w, animated,
      [&](std::function<void()> done) {
        Transitions::animateIn(style, fromView, toView, frame, std::move(done));
      },
      [self, c, fromView, toView, frame, animated] {
        // The window may have changed size while the screens moved.
        Rect now = toView->window() ? toView->window()->bounds() : frame;
        Transitions::resetGeometry(*toView, now);
        // The presenter's view leaves the window once it is covered. Its offset, its flip scale
        // and the `hidden` set by flip are undone, so it is ready when it is uncovered.
        fromView->removeFromSuperview();
        Transitions::resetGeometry(*fromView, now);
        fromView->setHidden(false);
        toView->setHidden(false);
        // The did callbacks come in the opposite order to the will callbacks: the presenter's
        // did-disappear first, then the presented screen's did-appear.
        self->viewDidDisappear(animated);
        c->viewDidAppear(animated);
      });
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
  Transitions::completePending(view_ && view_->window() ? view_->window()
                                                        : Application::shared().keyWindow());
  // A screen that presents nothing passes the request to its presenter, so a presented screen can
  // dismiss itself. If it has no presenter either, nothing happens.
  if (!presented_) {
    if (presenting_) presenting_->dismissModalViewControllerAnimated(animated);
    return;
  }
  std::shared_ptr<ViewController> self(weak_from_this().lock(), this);
  std::shared_ptr<ViewController> c = presented_;
  ViewPtr toView = c->view_;
  // Screens presented by the one going away leave with it, without
  // animation; the one going away takes the place of the topmost.
  std::vector<std::shared_ptr<ViewController>> above;
  // For example, when A presents B, B presents C and C presents D, dismissing from A gives c = B,
  // `above` = [C, D] and topView = D's view.
  for (auto p = c->presented_; p; p = p->presented_) above.push_back(p);
  ViewPtr topView = above.empty() ? toView : above.back()->view_;
  Window* w = topView ? topView->window() : nullptr;
  // The view of `c` left the window when the next screen covered it. It goes back in just below
  // the topmost view, so it shows as the screens above it are removed.
  if (w && toView && toView != topView && !toView->window()) {
    auto& subs = w->subviews();
    w->insertSubview(toView, size_t(std::find(subs.begin(), subs.end(), topView) - subs.begin()));
  }
  // The loop runs from the topmost screen down. `above` still holds each screen, so resetting its
  // presenter's link cannot destroy it during the loop.
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    (*it)->viewWillDisappear(false);
    if ((*it)->view_) {
      (*it)->view_->removeFromSuperview();
      (*it)->view_->setAccessibilityViewIsModal(false);
    }
    (*it)->viewDidDisappear(false);
    (*it)->presenting_->presented_.reset();
    (*it)->presenting_ = nullptr;
  }
  // With no window, or with no loaded view for `c`, only the links are cut: there is no callback
  // and no animation.
  if (!w || !toView) {
    presented_.reset();
    c->presenting_ = nullptr;
    return;
  }
  Rect frame = w->bounds();
  // view() loads the presenter's view again if a memory warning released it.
  ViewPtr fromView = view();
  fromView->setFrame(frame);
  c->viewWillDisappear(animated);
  viewWillAppear(animated);
  ModalTransitionStyle style = c->transitionStyle_;
  // The presenter's view goes back just below the presented view, or just above it for PartialCurl
  // so that it can slide down over it.
  if (!fromView->window()) {
    auto& subs = w->subviews();
    size_t at = size_t(std::find(subs.begin(), subs.end(), toView) - subs.begin());
    w->insertSubview(fromView, style == ModalTransitionStyle::PartialCurl ? at + 1 : at);
  }
  Transitions::run(
      w, animated,
      [&](std::function<void()> done) {
        // The names swap roles here: animateOut's `from` is the leaving view `toView`, and its
        // `to` is the presenter's view `fromView`.
        Transitions::animateOut(style, toView, fromView, frame, std::move(done));
      },
      [self, c, fromView, toView, frame, animated] {
        // The window may have changed size while the screens moved (a
        // keyboard that went with the screen): the uncovered screen takes
        // the size the window has now.
        Rect now = fromView->window() ? fromView->window()->bounds() : frame;
        toView->removeFromSuperview();
        toView->setAccessibilityViewIsModal(false);
        Transitions::resetGeometry(*toView, now);
        Transitions::resetGeometry(*fromView, now);
        toView->setHidden(false);
        fromView->setHidden(false);
        c->viewDidDisappear(animated);
        self->viewDidAppear(animated);
        // The links stay in place through the animation. They are cut here only if they still join
        // these two screens.
        if (self->presented_ == c) self->presented_.reset();
        if (c->presenting_ == self.get()) c->presenting_ = nullptr;
      });
}

}  // namespace flumora::ui
