/*
 * Implements the views that have content of their own. Most setters store the value and report it
 * through notify(ViewChange::Content), and many skip the notice when the value is unchanged.
 * Button keeps its titles, colours and images in maps keyed by ControlState, and its current*
 * getters resolve them through state() and pick. The sizeThatFits overrides measure text through
 * Backend::current() and round the result up to whole points. ScrollView stores its content offset
 * as its bounds origin, and every offset change made here goes through setContentOffset, which
 * keeps the offset inside the content.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/backend.h"

namespace flumora::ui {

void Label::setText(std::string text) {
  // An equal text returns early, so setting the same value twice sends no second Content notice.
  if (text == text_) return;
  text_ = std::move(text);
  notify(ViewChange::Content);
}

void Label::setTextColor(const Color& c) {
  if (c == textColor_) return;
  textColor_ = c;
  notify(ViewChange::Content);
}

void Label::setFont(Font f) {
  if (f == font_) return;
  font_ = std::move(f);
  notify(ViewChange::Content);
}

void Label::setTextAlignment(TextAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  notify(ViewChange::Content);
}

void Label::setNumberOfLines(int n) {
  if (n == lines_) return;
  // A negative count is stored as 0, the "as many lines as needed" value.
  lines_ = std::max(0, n);
  notify(ViewChange::Content);
}

Size Label::sizeThatFits(Size size) const {
  // Only a one-line label is measured with a wrap width of 0. Any other count, including 0, wraps
  // at the offered width. For example, with lines_ 1 and a width of 200, the backend gets 0.
  double wrap = lines_ == 1 ? 0 : size.width;
  Size s = Backend::current().measureText(text_, font_, wrap);
  // Rounds up so the frame never cuts off a fractional measure; 41.3 x 20.2 becomes 42 x 21.
  return {std::ceil(s.width), std::ceil(s.height)};
}

// The title font is bold system 15 for both types. Only the Normal title colour is seeded, so the
// other states fall back to it through pick.
Button::Button(ButtonType type, Rect frame)
    : View(frame), type_(type), font_(Font::boldSystem(15)) {
  // A RoundedRect starts with a white background and a dark bluish title. A Custom button gets
  // white titles and keeps View's default background.
  if (type == ButtonType::RoundedRect) {
    setBackgroundColor(Color::white());
    titleColors_[ControlState::Normal] = Color{0.2, 0.3, 0.5, 1};
  } else {
    titleColors_[ControlState::Normal] = Color::white();
  }
}

// Lookup order is the exact state, then Normal, then the fallback. A Highlighted button with only
// a Normal title "OK" shows "OK"; with no title at all it shows the empty fallback.
template <class T>
T Button::pick(const std::map<ControlState, T>& m, ControlState s, T fallback) {
  if (auto it = m.find(s); it != m.end()) return it->second;
  if (auto it = m.find(ControlState::Normal); it != m.end()) return it->second;
  return fallback;
}

// Precedence is Disabled, then Highlighted, then Selected. A button that is both highlighted and
// selected reports Highlighted only.
ControlState Button::state() const {
  if (!enabled_) return ControlState::Disabled;
  if (highlighted_) return ControlState::Highlighted;
  if (selected_) return ControlState::Selected;
  return ControlState::Normal;
}

// Unlike the flag setters, the per-state setters notify even when the stored value is unchanged.
void Button::setTitle(std::string title, ControlState state) {
  titles_[state] = std::move(title);
  notify(ViewChange::Content);
}

void Button::setTitleColor(const Color& c, ControlState state) {
  titleColors_[state] = c;
  notify(ViewChange::Content);
}

void Button::setImage(ImagePtr image, ControlState state) {
  images_[state] = std::move(image);
  notify(ViewChange::Content);
}

void Button::setBackgroundImage(ImagePtr image, ControlState state) {
  backgrounds_[state] = std::move(image);
  notify(ViewChange::Content);
}

std::string Button::currentTitle() const { return pick(titles_, state(), std::string()); }
Color Button::currentTitleColor() const { return pick(titleColors_, state(), Color::black()); }
ImagePtr Button::currentImage() const { return pick(images_, state(), ImagePtr()); }
ImagePtr Button::currentBackgroundImage() const { return pick(backgrounds_, state(), ImagePtr()); }

void Button::setFont(Font f) {
  font_ = std::move(f);
  notify(ViewChange::Content);
}

void Button::setEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  notify(ViewChange::Content);
}

void Button::setHighlighted(bool h) {
  if (h == highlighted_) return;
  highlighted_ = h;
  notify(ViewChange::Content);
}

void Button::setSelected(bool s) {
  if (s == selected_) return;
  selected_ = s;
  notify(ViewChange::Content);
}

void Button::addTarget(std::function<void()> action, unsigned events) {
  // An empty std::function is dropped, so every stored target can be called. Targets run in the
  // order they were added and can only be removed all together.
  if (action) targets_.emplace_back(events, std::move(action));
}

void Button::sendActionsForControlEvents(unsigned events) {
  if (!enabled_) return;
  auto keep = weak_from_this().lock();  // an action may release the button's owner
  // Iterates over a copy, so an action that adds targets or calls removeAllTargets cannot disturb
  // the loop. A target added during the pass first runs on the next send.
  auto targets = targets_;
  for (auto& [mask, fn] : targets) {
    // Masks are tested bitwise. A target added for TouchDown | TouchUpInside runs on both halves
    // of a tap.
    if (mask & events) fn();
  }
}

// The button is highlighted only while the TouchDown actions run. sendActionsForControlEvents
// checks enabled_ again, so a touch-down action that disables the button stops the touch-up
// actions.
void Button::tap() {
  if (!enabled_ || !isUserInteractionEnabled()) return;
  setHighlighted(true);
  sendActionsForControlEvents(ControlEventTouchDown);
  setHighlighted(false);
  sendActionsForControlEvents(ControlEventTouchUpInside);
}

// Lays the image and title side by side: the widths add and the height is the larger of the two.
// Example: a 16x16 image and a title measuring 40.2x18.1 give 57x19, and a RoundedRect pads that
// to 77x33.
Size Button::sizeThatFits(Size) const {
  Size s{0, 0};
  if (auto img = currentImage()) s = img->size();
  std::string title = currentTitle();
  if (!title.empty()) {
    // Titles are measured with wrap width 0, the same value Label passes for a single line.
    Size t = Backend::current().measureText(title, font_, 0);
    s.width += std::ceil(t.width);
    s.height = std::max(s.height, std::ceil(t.height));
  }
  if (type_ == ButtonType::RoundedRect) {
    s.width += 20;
    s.height += 14;
  }
  return s;
}

// The frame sits at the origin with the image's size in points, or is an empty rect for a null
// image. The view takes no touches.
ImageView::ImageView(ImagePtr image)
    : View(image ? Rect({0, 0}, image->size()) : Rect()), image_(std::move(image)) {
  setUserInteractionEnabled(false);
}

void ImageView::setImage(ImagePtr image) {
  image_ = std::move(image);
  notify(ViewChange::Content);
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

// The frame comes from the style: 37x37 for WhiteLarge, 20x20 otherwise. The indicator starts
// hidden because it is not animating yet.
ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
  Size s = sizeThatFits({});
  setFrame(Rect({0, 0}, s));
  setHidden(true);
  setOpaque(false);
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  notify(ViewChange::Content);
}

void ActivityIndicator::startAnimating() {
  // The visibility change comes before the early return, so starting an indicator that is already
  // animating still unhides it after a manual setHidden(true).
  if (hidesWhenStopped_) setHidden(false);
  if (animating_) return;
  animating_ = true;
  notify(ViewChange::Content);
}

void ActivityIndicator::stopAnimating() {
  if (hidesWhenStopped_) setHidden(true);
  if (!animating_) return;
  animating_ = false;
  notify(ViewChange::Content);
}

// Turning the flag off leaves a hidden indicator hidden, and no Content notice is sent.
void ActivityIndicator::setHidesWhenStopped(bool v) {
  hidesWhenStopped_ = v;
  if (v && !animating_) setHidden(true);
}

Size ActivityIndicator::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ScrollView::setScrollEnabled(bool v) {
  if (v == scrollEnabled_) return;
  scrollEnabled_ = v;
  notify(ViewChange::Content);
  // The change handler runs after the view's own notice, and only on a real change.
  if (changed_) changed_();
}

void ScrollView::setBounces(bool v) {
  if (v == bounces_) return;
  bounces_ = v;
  notify(ViewChange::Content);
  if (changed_) changed_();
}

void ScrollView::setContentSize(Size size) {
  if (size == contentSize_) return;
  contentSize_ = size;
  // Re-clamps the current offset against the new size. Example: a 300-high view scrolled to y 700
  // over content 1000 high, whose content then shrinks to 800, ends at y 500.
  setContentOffset(contentOffset());
}

void ScrollView::setContentOffset(Point offset) {
  // Room is how far the content can move. Content smaller than the view gives 0 and pins the
  // offset at the origin.
  Size room{std::max(0.0, contentSize_.width - bounds().width()),
            std::max(0.0, contentSize_.height - bounds().height())};
  Point at{std::clamp(offset.x, 0.0, room.width), std::clamp(offset.y, 0.0, room.height)};
  // Moves the bounds origin only, keeping their size, and only when the clamped point differs.
  if (at != contentOffset()) setBounds(Rect(at, bounds().size));
}

// The first test on each axis brings the far edge into view, and the second wins when the near
// edge would then be hidden. Example: a view at y 0 and 300 high, with a rect spanning 350 to 390,
// scrolls to y 90. A rect 400 high shows its top.
void ScrollView::scrollRectToVisible(Rect rect) {
  Rect seen = bounds();
  Point at = seen.origin;
  if (rect.maxY() > seen.maxY()) at.y = rect.maxY() - seen.height();
  if (rect.minY() < at.y || rect.height() > seen.height()) at.y = rect.minY();
  if (rect.maxX() > seen.maxX()) at.x = rect.maxX() - seen.width();
  if (rect.minX() < at.x || rect.width() > seen.width()) at.x = rect.minX();
  setContentOffset(at);
}

// A new size may leave the offset beyond the content's edge.
void ScrollView::layoutSubviews() { setContentOffset(contentOffset()); }

// Only a real change reaches the handler, and it sends no Content notice.
void TextField::editingChangedByUser(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  if (editingChanged_) editingChanged_(editing);
}

// Equal text is skipped, but the placeholder, font and editable setters notify on every call.
void TextField::setText(std::string t) {
  if (t == text_) return;
  text_ = std::move(t);
  notify(ViewChange::Content);
}

void TextField::setPlaceholder(std::string p) {
  placeholder_ = std::move(p);
  notify(ViewChange::Content);
}

void TextField::setFont(Font f) {
  font_ = std::move(f);
  notify(ViewChange::Content);
}

void TextField::setEditable(bool e) {
  editable_ = e;
  notify(ViewChange::Content);
}

}  // namespace flumora::ui
