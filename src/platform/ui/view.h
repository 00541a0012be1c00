#pragma once

// Views: plain objects that hold their own state and are the single source of
// truth for it. A backend that shows them on screen attaches a ViewPeer to
// each view and is told of every change; the simulated backend shows nothing
// and tests read the state directly.
//
// Geometry is kept as the platform keeps it: a centre in the parent's
// coordinates, bounds in the view's own, and a transform about the centre;
// the frame is derived from them.

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace flumora::ui {

class View;
class Window;
using ViewPtr = std::shared_ptr<View>;

// Which margins and sizes stretch when the parent's bounds change size.
enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  AutoresizingFlexibleLeftMargin = 1 << 0,
  AutoresizingFlexibleWidth = 1 << 1,
  AutoresizingFlexibleRightMargin = 1 << 2,
  AutoresizingFlexibleTopMargin = 1 << 3,
  AutoresizingFlexibleHeight = 1 << 4,
  AutoresizingFlexibleBottomMargin = 1 << 5,
};

// The platform's content mode numbers.
enum class ContentMode {
  ScaleToFill = 0,
  ScaleAspectFit = 1,
  ScaleAspectFill = 2,
  Redraw = 3,
  Center = 4,
  Top = 5,
  Bottom = 6,
  Left = 7,
  Right = 8,
  TopLeft = 9,
  TopRight = 10,
  BottomLeft = 11,
  BottomRight = 12,
};

enum class ViewKind {
  Plain,
  Window,
  Label,
  Button,
  ImageView,
  ActivityIndicator,
  ScrollView,
  TextField,
  Toolbar,
  WebView,
  Alert,
  ActionSheet,
};

// What changed, so that a peer updates only that.
enum class ViewChange {
  Geometry,       // centre, bounds, transform (model values)
  Appearance,     // alpha, hidden, opaque, background colour, clipping, user interaction
  Subviews,       // order or membership of the subviews
  Content,        // the kind's own content: text, image, state, items...
  Accessibility,  // accessibility label, hint or modality
  Drawing,        // the drawing hook wants to run again
  Presentation,   // an animation moved the values on screen
};

class ViewPeer {
 public:
  virtual ~ViewPeer() = default;
  virtual void viewChanged(ViewChange change) = 0;
};

// The platform's event types; hit testing passes one, or none.
struct Event {
  enum class Type { Touches = 0, Motion = 1, RemoteControl = 2 };
  Type type = Type::Touches;
};

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

class View : public std::enable_shared_from_this<View> {
 public:
  explicit View(Rect frame = {});
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  virtual ViewKind kind() const { return ViewKind::Plain; }

  // Geometry (model values; animations move the presentation towards them).
  Rect frame() const;
  void setFrame(Rect frame);
  Rect bounds() const { return bounds_; }
  void setBounds(Rect bounds);
  Point center() const { return center_; }
  void setCenter(Point center);
  const AffineTransform& transform() const { return transform_; }
  void setTransform(const AffineTransform& t);

  // Appearance.
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque);
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& c);
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips);
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool enabled);
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  // What assistive technology reads: a name where the view's own text does
  // not say it (an image, a symbol), a longer description, and whether the
  // view keeps the keyboard and the reader inside it while it is shown.
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label);
  const std::string& accessibilityHint() const { return accessibilityHint_; }
  void setAccessibilityHint(std::string hint);
  bool accessibilityViewIsModal() const { return accessibilityModal_; }
  void setAccessibilityViewIsModal(bool modal);
  // The Escape key on this view or inside it: true when the view handled it.
  virtual bool accessibilityPerformEscape() { return false; }

  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }

  // Hierarchy. A view holds its subviews; the parent link is not owning.
  View* superview() const { return superview_; }
  const std::vector<ViewPtr>& subviews() const { return subviews_; }
  void addSubview(ViewPtr view);
  void insertSubview(ViewPtr view, size_t index);
  void insertSubviewBelow(ViewPtr view, const View* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  Window* window() const { return window_; }
  // This view or the first descendant (depth first) with the tag.
  View* viewWithTag(int tag);
  bool isDescendantOf(const View* view) const;

  // Runs after the bounds changed size (subviews already autoresized).
  virtual void layoutSubviews() {}
  void setNeedsLayout() { layoutSubviews(); }

  virtual Size sizeThatFits(Size size) const {
    return bounds_.size.width || bounds_.size.height ? bounds_.size : size;
  }
  // Keeps the origin of the frame and takes the fitting size.
  void sizeToFit();

  // The drawing hook: a view that draws returns true from hasDrawing and
  // paints its bounds in drawRect (the context's origin is the bounds' origin).
  virtual bool hasDrawing() const { return false; }
  virtual void drawRect(cairo_t* cr, Rect rect) {
    (void)cr;
    (void)rect;
  }
  void setNeedsDisplay() { notify(ViewChange::Drawing); }

  // The deepest visible, interactive view under `point` (in this view's
  // coordinates), or null. Subclasses may watch it (touch tracking).
  virtual View* hitTest(Point point, const Event* event);
  bool pointInside(Point point, const Event* event) const;
  // Point conversion between this view's and another view's coordinates
  // (null: the window's). Uses the model geometry.
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  Rect convertRectToView(Rect rect, const View* view) const;

  // The values on screen at this moment: the model values, or where a
  // running animation has got to.
  struct Presentation {
    Point center;
    Rect bounds;
    AffineTransform transform;
    double alpha = 1;
    Rect frame() const;
  };
  Presentation presentation() const;
  bool isAnimating() const { return !animations_.empty(); }

  // Animations. Changes to alpha, transform, centre, bounds and frame made
  // between beginAnimations and commitAnimations (or inside animate's block)
  // animate on the run loop's clock; the model takes the new values at once.
  static void beginAnimations(std::string name = {});
  static void setAnimationDuration(double seconds);
  static void setAnimationDelay(double seconds);
  static void setAnimationCurve(AnimationCurve curve);
  // Called once every animation of the block has stopped (`finished` false
  // when one was interrupted by a newer change).
  static void setAnimationDidStop(std::function<void(bool finished)> fn);
  static void commitAnimations();
  static void animate(double duration, double delay, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {}) {
    animate(duration, 0, changes, std::move(completion));
  }
  static constexpr double kDefaultAnimationDuration = 0.2;

  // Backend side.
  ViewPeer* peer() const { return peer_.get(); }
  void setPeer(std::unique_ptr<ViewPeer> peer) { peer_ = std::move(peer); }
  void notify(ViewChange change);

 protected:
  // The view entered or left a window.
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* view) { (void)view; }

 private:
  friend class Window;
  friend struct Animator;
  enum class Prop { Center, Bounds, Transform, Alpha };
  struct Anim;
  void setWindowRecursive(Window* w);
  void autoresizeSubviews(Size oldSize);
  void applyAutoresizing(Size oldParent, Size newParent);
  bool recordAnimation(Prop prop);
  void stopAnimation(Prop prop, bool interrupted);
  Point toSuperview(Point p) const;
  Point fromSuperview(Point p) const;

  Point center_;
  Rect bounds_;
  AffineTransform transform_;
  double alpha_ = 1;
  bool hidden_ = false;
  bool opaque_ = true;
  Color backgroundColor_ = Color::clear();
  bool clipsToBounds_ = false;
  bool userInteraction_ = true;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  int tag_ = 0;
  std::string accessibilityLabel_;
  std::string accessibilityHint_;
  bool accessibilityModal_ = false;
  unsigned autoresizingMask_ = AutoresizingNone;
  bool autoresizesSubviews_ = true;
  View* superview_ = nullptr;
  Window* window_ = nullptr;
  std::vector<ViewPtr> subviews_;
  std::unique_ptr<ViewPeer> peer_;
  std::vector<std::shared_ptr<Anim>> animations_;
};

}  // namespace flumora::ui
