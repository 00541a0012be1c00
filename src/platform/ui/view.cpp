/*
 * Implements the view tree: geometry, subview order, window membership, autoresizing, point
 * conversion, hit testing and block animations. Geometry is kept as centre, bounds and transform,
 * and the frame is derived from them. Each setter that changes a value reports a change kind to
 * the view's peer; geometry, appearance and subview changes also invalidate visibility.
 * `beginAnimations` pushes a block onto the shared animator. A property changed while a block with
 * positive duration is open records where it is presented now, and `presentation()` eases from
 * there to the model value. `commitAnimations` schedules `finish`, which drops the block's
 * animations and runs its callback.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/core/clock.h"
#include "platform/core/run_loop.h"
#include "platform/ui/backend.h"
#include "platform/ui/visibility.h"
#include "platform/ui/window.h"

namespace flumora::ui {

namespace {

// One begin/commit pair. `finished` turns false when any of its animations is stopped by a later
// change.
struct Block {
  std::string name;
  double duration = View::kDefaultAnimationDuration;
  double delay = 0;
  AnimationCurve curve = AnimationCurve::EaseInOut;
  std::function<void(bool)> didStop;
  bool finished = true;
};

double now() { return currentClock().monotonicSeconds(); }

// Clamping holds the value at the start value during the delay and at the model value once the
// time is up. EaseInOut is smoothstep: t=0.25 gives 0.15625 and t=0.5 gives 0.5.
double ease(AnimationCurve curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (curve) {
    case AnimationCurve::Linear:
      return t;
    case AnimationCurve::EaseIn:
      return t * t;
    case AnimationCurve::EaseOut:
      return 1 - (1 - t) * (1 - t);
    case AnimationCurve::EaseInOut:
      break;
  }
  return t * t * (3 - 2 * t);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Where every autoresize of a view starts: the frame last set from outside
// and its parent's size then. Starting from there rather than from the
// frame the last resize left, a run of resizes (through sizes too small for
// the view, as a keyboard or a rotation gives) ends where one resize to the
// last size would.
struct ResizeBase {
  Rect frame;
  Size parent;
};
// Keyed by raw pointer. An entry is erased when the view is destroyed and when it is inserted into
// a new parent, because its base was measured in the old parent.
std::map<const View*, ResizeBase>& resizeBases() {
  static std::map<const View*, ResizeBase> bases;
  return bases;
}
// The view whose frame an autoresize is setting (its base stays).
const View* autoresizing = nullptr;
// Any geometry change from outside drops the base, so the next autoresize starts from the frame
// that change set. The `setFrame` inside `applyAutoresizing` keeps the base.
void forgetResizeBase(const View* v) {
  if (v != autoresizing) resizeBases().erase(v);
}

// With a transform, the result is the bounding box of the four corners of the bounds size,
// transformed about the centre.
Rect boundingFrame(Point center, Size size, const AffineTransform& t) {
  if (t.isIdentity())
    return Rect(center.x - size.width / 2, center.y - size.height / 2, size.width, size.height);
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (double sx : {-0.5, 0.5}) {
    for (double sy : {-0.5, 0.5}) {
      Point p = t.apply({sx * size.width, sy * size.height});
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  return Rect(center.x + minX, center.y + minY, maxX - minX, maxY - minY);
}

}  // namespace

// Captures all four presented values, but `presentation()` uses only the one named by `prop`.
struct View::Anim {
  Prop prop;
  Point center;
  Rect bounds;
  AffineTransform transform;
  double alpha = 1;
  double start = 0;
  double duration = 0;
  AnimationCurve curve = AnimationCurve::EaseInOut;
  std::shared_ptr<Block> block;
};

// The open animation blocks, the views with running animations and the frame
// ticker that moves their peers.
struct Animator {
  static Animator& get() {
    static Animator a;
    return a;
  }
  std::vector<std::shared_ptr<Block>> open;
  std::set<View*> animating;
  TimerPtr ticker;

  void startTicker() {
    // Frames are ticked at 60 per second, and only if the backend wants them; a running ticker is
    // not duplicated.
    if (ticker || !Backend::current().wantsAnimationFrames()) return;
    ticker = RunLoop::main().scheduleTimer(1.0 / 60, true, [this](Timer&) { tick(); });
  }
  void tick() {
    // The ticker stops itself on the first tick with nothing left to animate.
    if (animating.empty()) {
      if (ticker) ticker->invalidate();
      ticker.reset();
      return;
    }
    // Iterates over a copy and checks membership again, since a notification may stop animations
    // and change the set.
    std::vector<View*> views(animating.begin(), animating.end());
    for (View* v : views) {
      if (animating.count(v)) v->notify(ViewChange::Presentation);
    }
  }
  // Drops the animations of a block that has run its time.
  void finish(const std::shared_ptr<Block>& block) {
    std::vector<View*> views(animating.begin(), animating.end());
    for (View* v : views) {
      auto& list = v->animations_;
      size_t before = list.size();
      std::erase_if(list, [&](const std::shared_ptr<View::Anim>& a) { return a->block == block; });
      if (list.size() != before) {
        if (list.empty()) animating.erase(v);
        v->notify(ViewChange::Presentation);
      }
    }
    if (block->didStop) {
      auto fn = std::move(block->didStop);
      fn(block->finished);
    }
  }
};

Rect View::Presentation::frame() const { return boundingFrame(center, bounds.size, transform); }

// Bounds start at origin 0 with the frame's size, and the centre is the frame's midpoint.
View::View(Rect frame) {
  bounds_ = Rect(0, 0, frame.size.width, frame.size.height);
  center_ = {frame.midX(), frame.midY()};
}

// Removes this pointer from the global maps, then detaches the subviews and takes them out of the
// window.
View::~View() {
  Animator::get().animating.erase(this);
  resizeBases().erase(this);
  for (auto& s : subviews_) {
    s->superview_ = nullptr;
    s->setWindowRecursive(nullptr);
  }
}

Rect View::frame() const { return boundingFrame(center_, bounds_.size, transform_); }

// Sets only the centre and the bounds size; the bounds origin stays, and negative sizes become
// positive. Example: Rect(10,20,100,50) gives centre (60,45) and size 100×50. With a non-identity
// transform, frame() afterwards is the transformed box, not f.
void View::setFrame(Rect f) {
  Point c{f.midX(), f.midY()};
  Size s{std::fabs(f.size.width), std::fabs(f.size.height)};
  if (c != center_) setCenter(c);
  if (s != bounds_.size) setBounds(Rect(bounds_.origin, s));
}

void View::setBounds(Rect b) {
  if (b == bounds_) return;
  forgetResizeBase(this);
  // Must come before the assignment, because recording reads the presented value that is still
  // current.
  recordAnimation(Prop::Bounds);
  Size old = bounds_.size;
  bounds_ = b;
  notify(ViewChange::Geometry);
  // Moving the bounds origin alone only repositions content; a change of size is what triggers
  // autoresizing, layout and, for Redraw, a redraw.
  if (old != b.size) {
    if (autoresizesSubviews_) autoresizeSubviews(old);
    layoutSubviews();
    if (contentMode_ == ContentMode::Redraw) notify(ViewChange::Drawing);
  }
}

void View::setCenter(Point c) {
  if (c == center_) return;
  forgetResizeBase(this);
  recordAnimation(Prop::Center);
  center_ = c;
  notify(ViewChange::Geometry);
}

void View::setTransform(const AffineTransform& t) {
  if (t == transform_) return;
  forgetResizeBase(this);
  recordAnimation(Prop::Transform);
  transform_ = t;
  notify(ViewChange::Geometry);
}

void View::setAlpha(double a) {
  // Alpha is clamped to 0–1 before the comparison, so 1.5 on an opaque view is a no-op. Unlike
  // hidden, alpha can animate.
  a = std::clamp(a, 0.0, 1.0);
  if (a == alpha_) return;
  recordAnimation(Prop::Alpha);
  alpha_ = a;
  notify(ViewChange::Appearance);
}

void View::setHidden(bool h) {
  if (h == hidden_) return;
  hidden_ = h;
  notify(ViewChange::Appearance);
}

void View::setOpaque(bool o) {
  if (o == opaque_) return;
  opaque_ = o;
  notify(ViewChange::Appearance);
}

void View::setBackgroundColor(const Color& c) {
  if (c == backgroundColor_) return;
  backgroundColor_ = c;
  notify(ViewChange::Appearance);
}

void View::setClipsToBounds(bool c) {
  if (c == clipsToBounds_) return;
  clipsToBounds_ = c;
  notify(ViewChange::Appearance);
}

void View::setUserInteractionEnabled(bool e) {
  if (e == userInteraction_) return;
  userInteraction_ = e;
  notify(ViewChange::Appearance);
}

void View::setContentMode(ContentMode m) {
  if (m == contentMode_) return;
  contentMode_ = m;
  notify(ViewChange::Content);
}

void View::setAccessibilityLabel(std::string label) {
  if (label == accessibilityLabel_) return;
  accessibilityLabel_ = std::move(label);
  notify(ViewChange::Accessibility);
}

void View::setAccessibilityHint(std::string hint) {
  if (hint == accessibilityHint_) return;
  accessibilityHint_ = std::move(hint);
  notify(ViewChange::Accessibility);
}

void View::setAccessibilityViewIsModal(bool modal) {
  if (modal == accessibilityModal_) return;
  accessibilityModal_ = modal;
  notify(ViewChange::Accessibility);
}

void View::addSubview(ViewPtr view) { insertSubview(std::move(view), subviews_.size()); }

// Refuses null, the view itself, and any ancestor, which would make a cycle.
void View::insertSubview(ViewPtr view, size_t index) {
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  // Reordering within the same parent: the index means before the view now at that index. Example:
  // from [A,B,C], moving A to 2 gives [B,A,C], and moving A to 3 gives [B,C,A].
  if (view->superview_ == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t old = size_t(it - subviews_.begin());
    subviews_.erase(it);
    if (index > old) --index;
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    notify(ViewChange::Subviews);
    return;
  }
  // The view leaves its old parent first. The window is reset only when it differs, and
  // `didAddSubview` runs last, when the view is fully attached.
  view->removeFromSuperview();
  subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
  view->superview_ = this;
  resizeBases().erase(view.get());
  notify(ViewChange::Subviews);
  if (view->window_ != window_) view->setWindowRecursive(window_);
  didAddSubview(view.get());
}

void View::insertSubviewBelow(ViewPtr view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == sibling; });
  // If the sibling is not found, the view goes to the back.
  insertSubview(std::move(view), it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // Erasing from the parent may drop the last owner while this method still uses `this`.
  ViewPtr keep;
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == this; });
  if (it != parent->subviews_.end()) {
    keep = *it;  // lives until the end of this call
    parent->subviews_.erase(it);
  }
  superview_ = nullptr;
  parent->notify(ViewChange::Subviews);
  if (window_) setWindowRecursive(nullptr);
}

// The end of `subviews_` is the front; `hitTest` tries subviews from the end.
void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  ViewPtr v = *it;
  subviews_.erase(it);
  subviews_.push_back(v);
  notify(ViewChange::Subviews);
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  ViewPtr v = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), v);
  notify(ViewChange::Subviews);
}

// Depth-first search, with the view itself checked first and subviews in order; it returns the
// first match.
View* View::viewWithTag(int tag) {
  if (tag_ == tag) return this;
  for (auto& s : subviews_) {
    if (View* v = s->viewWithTag(tag)) return v;
  }
  return nullptr;
}

// A view counts as its own descendant.
bool View::isDescendantOf(const View* view) const {
  for (const View* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

// Subviews are updated before this view's `didMoveToWindow`. Every view in the subtree asks the
// backend to attach a peer whenever the window is not null.
void View::setWindowRecursive(Window* w) {
  if (window_ != w) VisibilityWatch::invalidate();
  window_ = w;
  if (w) Backend::current().attachPeer(*this);
  for (auto& s : subviews_) s->setWindowRecursive(w);
  didMoveToWindow();
}

// Keeps the frame's origin and applies the fitted size.
void View::sizeToFit() {
  Rect f = frame();
  Size s = sizeThatFits(f.size);
  setFrame(Rect(f.origin, s));
}

// Shares the change of the parent's size among the flexible parts of one
// axis in proportion to their sizes at the base (evenly when they are all 0).
static void resizeAxis(bool flexLow, bool flexSize, bool flexHigh, double baseParent,
                       double newParent, double& pos, double& size) {
  double delta = newParent - baseParent;
  if (delta == 0 || !(flexLow || flexSize || flexHigh)) return;
  double low = pos, mid = size, high = baseParent - (pos + size);
  double total = (flexLow ? low : 0) + (flexSize ? mid : 0) + (flexHigh ? high : 0);
  int count = int(flexLow) + int(flexSize) + int(flexHigh);
  auto share = [&](bool flex, double part) {
    if (!flex) return 0.0;
    return total > 0 ? delta * part / total : delta / count;
  };
  // The high margin's share is whatever remains, so it is never applied explicitly.
  double dLow = share(flexLow, low), dSize = share(flexSize, mid);
  pos += dLow;
  size += dSize;
}

void View::applyAutoresizing(Size oldParent, Size newParent) {
  unsigned m = autoresizingMask_;
  if (m == AutoresizingNone) return;
  // `try_emplace` keeps an existing base. Example, flexible width only: a base width of 100 in a
  // parent of 320 becomes 0 at a parent of 200 (−20, clamped), and then exactly 100 again back at
  // 320.
  auto base = resizeBases().try_emplace(this, ResizeBase{frame(), oldParent}).first->second;
  Rect f = base.frame;
  double x = f.x(), y = f.y(), w = f.width(), h = f.height();
  resizeAxis(m & AutoresizingFlexibleLeftMargin, m & AutoresizingFlexibleWidth,
             m & AutoresizingFlexibleRightMargin, base.parent.width, newParent.width, x, w);
  resizeAxis(m & AutoresizingFlexibleTopMargin, m & AutoresizingFlexibleHeight,
             m & AutoresizingFlexibleBottomMargin, base.parent.height, newParent.height, y, h);
  // Saved and restored because `setFrame` can resize subviews, which autoresize in turn.
  const View* outer = autoresizing;
  autoresizing = this;
  setFrame(Rect(x, y, std::max(0.0, w), std::max(0.0, h)));
  autoresizing = outer;
}

void View::autoresizeSubviews(Size oldSize) {
  // Iterates over a copy, since `layoutSubviews` during a resize may change the subview list.
  auto copy = subviews_;
  for (auto& s : copy) s->applyAutoresizing(oldSize, bounds_.size);
}

// Measures from the bounds centre, so the bounds origin shifts content. Example: centre (60,45)
// and bounds (0,0,100,50) map (0,0) to (10,20).
Point View::toSuperview(Point p) const {
  Point rel{p.x - (bounds_.x() + bounds_.width() / 2), p.y - (bounds_.y() + bounds_.height() / 2)};
  Point t = transform_.apply(rel);
  return {center_.x + t.x, center_.y + t.y};
}

Point View::fromSuperview(Point p) const {
  const AffineTransform& t = transform_;
  double det = t.a * t.d - t.b * t.c;
  double x = p.x - center_.x - t.tx, y = p.y - center_.y - t.ty;
  // A singular transform maps every point to the bounds centre.
  Point rel = det == 0 ? Point{0, 0} : Point{(t.d * x - t.c * y) / det, (-t.b * x + t.a * y) / det};
  return {rel.x + bounds_.x() + bounds_.width() / 2, rel.y + bounds_.y() + bounds_.height() / 2};
}

// Climbs until it meets `view` or reaches the root. A null view means the root's coordinates,
// which exclude the root's own transform; otherwise the point is converted down from the root.
Point View::convertPointToView(Point p, const View* view) const {
  for (const View* v = this; v && v->superview_; v = v->superview_) {
    if (v == view) return p;
    p = v->toSuperview(p);
  }
  if (!view) return p;
  return view->convertPointFromView(p, nullptr);
}

Point View::convertPointFromView(Point p, const View* view) const {
  if (view) p = view->convertPointToView(p, nullptr);
  std::vector<const View*> chain;
  for (const View* v = this; v && v->superview_; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

// Converts two opposite corners only, and builds a rect of nonnegative size between them.
Rect View::convertRectToView(Rect r, const View* view) const {
  Point a = convertPointToView(r.origin, view);
  Point b = convertPointToView({r.maxX(), r.maxY()}, view);
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

bool View::pointInside(Point p, const Event*) const { return bounds_.contains(p); }

View* View::hitTest(Point p, const Event* event) {
  // A hidden, non-interactive or nearly transparent view (alpha below 0.01) hides its whole
  // subtree. Points outside a view's bounds never reach its subviews.
  if (hidden_ || !userInteraction_ || alpha_ < 0.01 || !pointInside(p, event)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (View* hit = (*it)->hitTest((*it)->fromSuperview(p), event)) return hit;
  }
  return this;
}

void View::notify(ViewChange change) {
  if (peer_) peer_->viewChanged(change);
  if (change == ViewChange::Geometry || change == ViewChange::Appearance ||
      change == ViewChange::Subviews) {
    VisibilityWatch::invalidate();
  }
}

// Starts from the model values, and each running animation overrides its own property. There is at
// most one animation per property, because recording stops the old one. Example: centre animating
// from (0,0) to (100,0), linear, halfway through → (50,0).
View::Presentation View::presentation() const {
  Presentation p{center_, bounds_, transform_, alpha_};
  double t = now();
  for (auto& a : animations_) {
    double progress = a->duration > 0 ? (t - a->start) / a->duration : 1;
    double e = ease(a->curve, progress);
    switch (a->prop) {
      case Prop::Center:
        p.center = {lerp(a->center.x, center_.x, e), lerp(a->center.y, center_.y, e)};
        break;
      case Prop::Bounds:
        p.bounds = Rect(lerp(a->bounds.x(), bounds_.x(), e), lerp(a->bounds.y(), bounds_.y(), e),
                        lerp(a->bounds.width(), bounds_.width(), e),
                        lerp(a->bounds.height(), bounds_.height(), e));
        break;
      case Prop::Transform: {
        const auto &f = a->transform, &g = transform_;
        p.transform = {lerp(f.a, g.a, e), lerp(f.b, g.b, e),   lerp(f.c, g.c, e),
                       lerp(f.d, g.d, e), lerp(f.tx, g.tx, e), lerp(f.ty, g.ty, e)};
        break;
      }
      case Prop::Alpha:
        p.alpha = lerp(a->alpha, alpha_, e);
        break;
    }
  }
  return p;
}

// Interrupting marks the whole block unfinished, so its callback later receives false.
void View::stopAnimation(Prop prop, bool interrupted) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const std::shared_ptr<Anim>& a) { return a->prop == prop; });
  if (it == animations_.end()) return;
  if (interrupted) (*it)->block->finished = false;
  animations_.erase(it);
  if (animations_.empty()) Animator::get().animating.erase(this);
}

// Called before a property takes its new model value: inside an open block
// the change animates from where the screen is now; outside, a running
// animation of the property stops.
bool View::recordAnimation(Prop prop) {
  auto& animator = Animator::get();
  // Captured before stopping, so a new animation starts from where an interrupted one had got to.
  Presentation from = presentation();
  // Only the innermost block counts, and a block with zero duration just stops any running
  // animation.
  bool inBlock = !animator.open.empty() && animator.open.back()->duration > 0;
  stopAnimation(prop, true);
  if (!inBlock) return false;
  auto a = std::make_shared<Anim>();
  a->prop = prop;
  a->center = from.center;
  a->bounds = from.bounds;
  a->transform = from.transform;
  a->alpha = from.alpha;
  auto& block = animator.open.back();
  a->block = block;
  // The delay is added to the start, so during it the property is shown at the start value.
  a->start = now() + block->delay;
  a->duration = block->duration;
  a->curve = block->curve;
  animations_.push_back(a);
  animator.animating.insert(this);
  animator.startTicker();
  return true;
}

// Blocks can nest, and the setters below configure only the innermost one.
void View::beginAnimations(std::string name) {
  auto b = std::make_shared<Block>();
  b->name = std::move(name);
  Animator::get().open.push_back(b);
}

void View::setAnimationDuration(double seconds) {
  auto& open = Animator::get().open;
  // With no open block this does nothing, and a negative value counts as 0.
  if (!open.empty()) open.back()->duration = std::max(0.0, seconds);
}

void View::setAnimationDelay(double seconds) {
  auto& open = Animator::get().open;
  if (!open.empty()) open.back()->delay = std::max(0.0, seconds);
}

void View::setAnimationCurve(AnimationCurve curve) {
  auto& open = Animator::get().open;
  if (!open.empty()) open.back()->curve = curve;
}

void View::setAnimationDidStop(std::function<void(bool)> fn) {
  auto& open = Animator::get().open;
  if (!open.empty()) open.back()->didStop = std::move(fn);
}

void View::commitAnimations() {
  auto& animator = Animator::get();
  if (animator.open.empty()) return;
  std::shared_ptr<Block> block = animator.open.back();
  animator.open.pop_back();
  // The callback holds the block alive until `finish` runs after the delay plus the duration.
  RunLoop::main().performAfterDelay(block->delay + block->duration,
                                    [block] { Animator::get().finish(block); });
}

// Wraps a whole block around `changes`; the completion receives false if any of the block's
// animations were interrupted.
void View::animate(double duration, double delay, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
  beginAnimations();
  setAnimationDuration(duration);
  setAnimationDelay(delay);
  setAnimationDidStop(std::move(completion));
  if (changes) changes();
  commitAnimations();
}

}  // namespace flumora::ui
