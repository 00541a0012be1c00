/*
 * Alerts and action sheets are drawn as ordinary views over a dimming backdrop in a window.
 * Showing one keeps a shared_ptr to it in a static list, so it stays alive while shown even if the
 * caller drops it. putInto builds the buttons, fits the layout to the window, then adds the
 * backdrop and the view. The backdrop refits them on resize. A tap goes through tapButtonAtIndex
 * to the delegate and then to the dismiss method, which removes the views, drops the list entry
 * and reports the dismissal. A separate set of raw pointers lets a destroyed delegate unhook
 * itself.
 */
#include "platform/ui/alert.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace flumora::ui {

namespace {

constexpr double kAlertWidth = 284;
constexpr double kPadding = 16;
// A finger's target.
constexpr double kButtonHeight = 44;
constexpr double kButtonGap = 8;
// What an alert or a sheet leaves of the window around it.
constexpr double kWindowMargin = 8;
constexpr double kFadeDuration = 0.2;

std::vector<std::shared_ptr<AlertView>>& alerts() {
  static std::vector<std::shared_ptr<AlertView>> v;
  return v;
}

std::vector<std::shared_ptr<ActionSheet>>& sheets() {
  static std::vector<std::shared_ptr<ActionSheet>> v;
  return v;
}

// Every alert and sheet alive, shown or not, for their delegates to leave.
// Never destroyed: delegates may go away late in the program's exit.
std::unordered_set<AlertView*>& liveAlerts() {
  static auto* s = new std::unordered_set<AlertView*>;
  return *s;
}

std::unordered_set<ActionSheet*>& liveSheets() {
  static auto* s = new std::unordered_set<ActionSheet*>;
  return *s;
}

// The dimming backdrop over the window; it follows the window's size and
// has the alert or sheet above it fit the new size.
class Backdrop : public View {
 public:
  Backdrop(Rect area, std::function<void(Size)> resized)
      : View(area), resized_(std::move(resized)) {}
  void layoutSubviews() override {
    // This runs when the autoresizing mask makes the backdrop follow the window, and it passes the
    // new size to the alert's or sheet's fit.
    if (resized_) resized_(bounds().size);
  }

 private:
  std::function<void(Size)> resized_;
};

ViewPtr makeDimmer(Rect area, std::function<void(Size)> resized) {
  auto d = std::make_shared<Backdrop>(area, std::move(resized));
  d->setBackgroundColor(Color{0, 0, 0, 0.4});
  d->setOpaque(false);
  d->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  return d;
}

// A scrolling area for what may be taller than the window.
std::shared_ptr<ScrollView> makeScroller() {
  auto s = std::make_shared<ScrollView>();
  s->setClipsToBounds(true);
  s->setOpaque(false);
  return s;
}

std::shared_ptr<Label> makeLabel(const std::string& text, Font font, double width) {
  auto l = std::make_shared<Label>();
  l->setText(text);
  l->setFont(std::move(font));
  l->setTextColor(Color::white());
  l->setTextAlignment(TextAlignment::Center);
  l->setNumberOfLines(0);
  // The height is measured against an effectively unbounded height; empty text gets height 0, so
  // it takes no space.
  Size s = l->sizeThatFits({width, 1e6});
  l->setFrame(Rect(0, 0, width, text.empty() ? 0 : s.height));
  return l;
}

std::shared_ptr<Button> makeButton(const std::string& title, Color background) {
  auto b = std::make_shared<Button>(ButtonType::Custom);
  b->setTitle(title);
  b->setTitleColor(Color::white());
  b->setBackgroundColor(background);
  b->setFont(Font::boldSystem(17));
  return b;
}

void roundedRect(cairo_t* cr, Rect r, double radius) {
  double x = r.x(), y = r.y(), w = r.width(), h = r.height();
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

AlertViewDelegate::~AlertViewDelegate() {
  // Every alert that points at this delegate is cleared, shown or not, so later taps and
  // dismissals skip the callbacks.
  for (AlertView* a : liveAlerts()) {
    if (a->delegate() == this) a->setDelegate(nullptr);
  }
}

ActionSheetDelegate::~ActionSheetDelegate() {
  for (ActionSheet* s : liveSheets()) {
    if (s->delegate() == this) s->setDelegate(nullptr);
  }
}

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
  liveAlerts().insert(this);
  setOpaque(false);
  // Button indices: the cancel button is 0 when present and the others follow; cancel "No" with
  // others "Yes", "Maybe" gives No=0, Yes=1, Maybe=2 and firstOther_=1.
  if (!cancelButtonTitle.empty()) {
    cancelIndex_ = 0;
    buttons_.push_back(std::move(cancelButtonTitle));
  }
  for (auto& t : otherButtonTitles) {
    if (firstOther_ < 0) firstOther_ = long(buttons_.size());
    buttons_.push_back(std::move(t));
  }
}

AlertView::~AlertView() { liveAlerts().erase(this); }

long AlertView::addButtonWithTitle(std::string title) {
  // Added buttons go last; the first one sets firstOther_ when no other button exists yet.
  if (firstOther_ < 0) firstOther_ = long(buttons_.size());
  buttons_.push_back(std::move(title));
  return long(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
  // An index out of range, -1 included, gives an empty title.
  return index >= 0 && index < long(buttons_.size()) ? buttons_[size_t(index)] : std::string();
}

// A copy is returned, so callers may dismiss alerts while they iterate over it.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return alerts(); }

void AlertView::build() {
  // parts_[0] is always the scroller and parts_[i + 1] is button i; fit relies on this layout.
  for (auto& p : parts_) p->removeFromSuperview();
  parts_.clear();
  // Title and message scroll together when they are taller than the window
  // allows; the buttons stay below them, always in sight.
  scroller_ = makeScroller();
  parts_.push_back(scroller_);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    long index = long(i);
    bool cancel = index == cancelIndex_;
    auto b =
        makeButton(buttons_[i], cancel ? Color{0.25, 0.28, 0.4, 1} : Color{0.35, 0.42, 0.62, 1});
    b->setTag(index);
    std::weak_ptr<View> weak = weak_from_this();
    // The target holds the alert weakly, so the button does not keep its own alert alive.
    b->addTarget([weak, index] {
      if (auto self = std::static_pointer_cast<AlertView>(weak.lock()))
        self->tapButtonAtIndex(index);
    });
    parts_.push_back(b);
  }
  for (size_t i = 0; i < parts_.size(); ++i) insertSubview(parts_[i], i);
}

void AlertView::fit(Size area) {
  if (!scroller_) return;
  // In a 320-point window the width is min(284, 320 - 16) = 284, and the inner width is 284 - 32 =
  // 252.
  double width = std::min(kAlertWidth, std::max(0.0, area.width - 2 * kWindowMargin));
  double inner = std::max(0.0, width - 2 * kPadding);
  // The subview list is copied because removing a view changes the list being walked.
  for (auto& v : std::vector<ViewPtr>(scroller_->subviews())) v->removeFromSuperview();
  double y = 0;
  auto title = makeLabel(title_, Font::boldSystem(18), inner);
  title->setFrame(Rect(0, y, inner, title->frame().height()));
  // The 8-point gap between title and message is added only when there is a title.
  y += title->frame().height() + (title_.empty() ? 0 : 8);
  auto message = makeLabel(message_, Font::system(16), inner);
  message->setFrame(Rect(0, y, inner, message->frame().height()));
  y += message->frame().height();
  scroller_->addSubview(title);
  scroller_->addSubview(message);
  double text = y;
  // Two buttons sit side by side, the cancel button on the left, when both
  // titles fit there; otherwise, and with more, they stack up.
  size_t n = buttons_.size();
  double half = (inner - kButtonGap) / 2;
  bool sideBySide = n == 2;
  for (size_t i = 0; i < n && sideBySide; ++i) {
    auto probe = makeLabel(buttons_[i], Font::boldSystem(17), 1e6);
    // With an inner width of 252, half is (252 - 8) / 2 = 122, so each title's natural width plus
    // 16 must be at most 122.
    sideBySide = probe->sizeThatFits({1e6, 1e6}).width + 2 * kButtonGap <= half;
  }
  double rows = n == 0 ? 0 : sideBySide ? 1 : double(n);
  double buttons = rows * kButtonHeight + std::max(0.0, rows - 1) * kButtonGap;
  // The 12-point gap between text and buttons is added only when both exist.
  double gap = text > 0 && n > 0 ? 12 : 0;
  // The text gets what the window leaves it beside the buttons.
  double room = std::max(0.0, area.height - 2 * kWindowMargin - 2 * kPadding - gap - buttons);
  double shown = std::min(text, room);
  scroller_->setFrame(Rect(kPadding, kPadding, inner, shown));
  scroller_->setContentSize({inner, text});
  y = kPadding + shown + gap;
  for (size_t i = 0; i < n; ++i) {
    View& b = *parts_[i + 1];
    if (sideBySide) {
      b.setFrame(Rect(kPadding + double(i) * (half + kButtonGap), y, half, kButtonHeight));
    } else {
      b.setFrame(Rect(kPadding, y, inner, kButtonHeight));
      y += kButtonHeight + kButtonGap;
    }
  }
  if (sideBySide) y += kButtonHeight + kButtonGap;
  // Stacking leaves a trailing button gap that is taken off here; with no buttons y holds no such
  // gap.
  double height = (n == 0 ? y : y - kButtonGap) + kPadding;
  // The alert is centred in the area and its origin rounded down to whole points.
  setFrame(Rect(std::floor((area.width - width) / 2), std::floor((area.height - height) / 2), width,
                height));
  setNeedsDisplay();
}

void AlertView::show() {
  auto self = std::static_pointer_cast<AlertView>(weak_from_this().lock());
  // A second show is ignored, and an alert not owned by a shared_ptr cannot show, because
  // weak_from_this gives nothing to lock.
  if (visible_ || !self) return;
  visible_ = true;
  // This entry is the strong reference that keeps the alert alive while it is shown.
  alerts().push_back(self);
  // With no key window yet (a launch still setting up) it waits for one.
  if (Window* w = Application::shared().keyWindow()) putInto(*w);
}

void AlertView::putInto(Window& w) {
  auto self = std::static_pointer_cast<AlertView>(weak_from_this().lock());
  build();
  fit(w.bounds().size);
  std::weak_ptr<View> weak = weak_from_this();
  dimmer_ = makeDimmer(w.bounds(), [weak](Size size) {
    if (auto a = std::static_pointer_cast<AlertView>(weak.lock())) a->fit(size);
  });
  w.addSubview(dimmer_);
  w.addSubview(self);
  // The alert starts transparent and fades in over kFadeDuration.
  setAlpha(0);
  View::animate(kFadeDuration, [&] { setAlpha(1); });
}

void AlertView::showWaitingIn(Window& window) {
  for (const auto& a : alerts()) {
    // This places alerts that were shown before any key window existed and that have no superview
    // yet.
    if (a->visible_ && !a->superview()) a->putInto(window);
  }
}

void AlertView::tapButtonAtIndex(long index) {
  if (!visible_) return;
  // The delegate or the dismissal may drop the list's reference, the last owner, so a local one
  // keeps the alert alive until the method returns.
  auto keep = weak_from_this().lock();
  if (delegate_ && delegate_->implements(AlertViewCallback::ClickedButton))
    delegate_->clickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(long index, bool) {
  if (!visible_) return;
  auto keep = weak_from_this().lock();
  // visible_ is cleared before any callback, so a tap or dismiss made again from the delegate
  // returns early.
  visible_ = false;
  if (delegate_ && delegate_->implements(AlertViewCallback::WillDismiss)) {
    delegate_->willDismissWithButtonIndex(*this, index);
  }
  removeFromSuperview();
  if (dimmer_) dimmer_->removeFromSuperview();
  dimmer_.reset();
  std::erase_if(alerts(), [this](const std::shared_ptr<AlertView>& a) { return a.get() == this; });
  if (delegate_ && delegate_->implements(AlertViewCallback::DidDismiss)) {
    delegate_->didDismissWithButtonIndex(*this, index);
  }
}

bool AlertView::accessibilityPerformEscape() {
  // Escape taps the cancel button, else the only button; an alert with only "OK" and no cancel
  // button uses index 0, and with several buttons and no cancel button it does nothing.
  long index = cancelIndex_ >= 0 ? cancelIndex_ : buttons_.size() == 1 ? 0 : -1;
  if (!visible_ || index < 0) return false;
  tapButtonAtIndex(index);
  return true;
}

void AlertView::drawRect(cairo_t* cr, Rect rect) {
  // The inset keeps the 2-point stroke inside the rectangle.
  roundedRect(cr, rect.insetBy(1, 1), 10);
  cairo_set_source_rgba(cr, 0.07, 0.12, 0.3, 0.92);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

ActionSheet::ActionSheet(std::string title, ActionSheetDelegate* delegate,
                         std::string cancelButtonTitle, std::string destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(delegate) {
  liveSheets().insert(this);
  setBackgroundColor(Color{0.15, 0.15, 0.2, 0.9});
  setOpaque(false);
  // Sheet order: destructive first, then the others, then cancel; "Delete", "Share" and "Cancel"
  // get 0, 1 and 2, with cancelIndex_ = 2.
  if (!destructiveButtonTitle.empty()) {
    destructiveIndex_ = 0;
    buttons_.push_back(std::move(destructiveButtonTitle));
  }
  for (auto& t : otherButtonTitles) {
    if (firstOther_ < 0) firstOther_ = long(buttons_.size());
    buttons_.push_back(std::move(t));
  }
  if (!cancelButtonTitle.empty()) {
    cancelIndex_ = long(buttons_.size());
    buttons_.push_back(std::move(cancelButtonTitle));
  }
}

ActionSheet::~ActionSheet() { liveSheets().erase(this); }

std::string ActionSheet::buttonTitleAtIndex(long index) const {
  return index >= 0 && index < long(buttons_.size()) ? buttons_[size_t(index)] : std::string();
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() { return sheets(); }

void ActionSheet::showInView(View* view) {
  auto self = std::static_pointer_cast<ActionSheet>(weak_from_this().lock());
  if (visible_ || !self) return;
  visible_ = true;
  sheets().push_back(self);
  // With no window yet it waits for one to become key.
  if (Window* w = view && view->window() ? view->window() : Application::shared().keyWindow())
    putInto(*w);
}

void ActionSheet::showWaitingIn(Window& window) {
  for (const auto& s : sheets()) {
    if (s->visible_ && !s->superview()) s->putInto(window);
  }
}

void ActionSheet::putInto(Window& window) {
  auto self = std::static_pointer_cast<ActionSheet>(weak_from_this().lock());
  Window* w = &window;
  // Title and buttons scroll when the window is shorter than the sheet.
  scroller_ = makeScroller();
  addSubview(scroller_);
  fit(w->bounds().size);
  std::weak_ptr<View> weak = weak_from_this();
  dimmer_ = makeDimmer(w->bounds(), [weak](Size size) {
    if (auto s = std::static_pointer_cast<ActionSheet>(weak.lock())) s->fit(size);
  });
  w->addSubview(dimmer_);
  w->addSubview(self);
  Rect shown = frame();
  // The sheet starts just below the window's bottom edge and slides up to its fitted frame over
  // 0.3 seconds.
  setFrame(shown.offsetBy(0, w->bounds().height() - shown.y()));
  View::animate(0.3, [&] { setFrame(shown); });
}

void ActionSheet::fit(Size area) {
  if (!scroller_) return;
  // Content has 20-point side margins and starts 12 points down.
  double width = area.width, inner = std::max(0.0, width - 2 * 20), y = 12;
  for (auto& v : std::vector<ViewPtr>(scroller_->subviews())) v->removeFromSuperview();
  auto title = makeLabel(title_, Font::system(13), inner);
  title->setFrame(Rect(20, y, inner, title->frame().height()));
  scroller_->addSubview(title);
  y += title->frame().height() + (title_.empty() ? 0 : 12);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    long index = long(i);
    Color bg = index == destructiveIndex_ ? Color{0.75, 0.12, 0.12, 1}
               : index == cancelIndex_    ? Color{0.2, 0.2, 0.25, 1}
                                          : Color{0.9, 0.9, 0.92, 1};
    auto b = makeButton(buttons_[i], bg);
    // Plain buttons sit on a light background, so their titles are black.
    if (index != destructiveIndex_ && index != cancelIndex_) b->setTitleColor(Color::black());
    b->setTag(index);
    std::weak_ptr<View> weak = weak_from_this();
    b->addTarget([weak, index] {
      if (auto s = std::static_pointer_cast<ActionSheet>(weak.lock())) s->tapButtonAtIndex(index);
    });
    // An extra 6 points sets the cancel button apart from the rest.
    if (index == cancelIndex_) y += 6;
    b->setFrame(Rect(20, y, inner, kButtonHeight));
    scroller_->addSubview(b);
    y += kButtonHeight + kButtonGap;
  }
  double natural = y + 8;
  // The sheet is never taller than the window; anything beyond that height scrolls.
  double height = std::min(natural, area.height);
  scroller_->setFrame(Rect(0, 0, width, height));
  scroller_->setContentSize({width, natural});
  // The cancel button, last, is the one most wanted in sight.
  scroller_->setContentOffset({0, natural});
  // The sheet is pinned to the bottom edge of the area.
  setFrame(Rect(0, area.height - height, width, height));
}

void ActionSheet::tapButtonAtIndex(long index) {
  if (!visible_) return;
  auto keep = weak_from_this().lock();
  if (delegate_ && delegate_->implements(ActionSheetCallback::ClickedButton)) {
    delegate_->clickedButtonAtIndex(*this, index);
  }
  dismissWithClickedButtonIndex(index, true);
}

bool ActionSheet::accessibilityPerformEscape() {
  // Escape works only when the sheet has a cancel button.
  if (!visible_ || cancelIndex_ < 0) return false;
  tapButtonAtIndex(cancelIndex_);
  return true;
}

void ActionSheet::dismissWithClickedButtonIndex(long index, bool) {
  if (!visible_) return;
  auto keep = weak_from_this().lock();
  visible_ = false;
  removeFromSuperview();
  if (dimmer_) dimmer_->removeFromSuperview();
  dimmer_.reset();
  std::erase_if(sheets(),
                [this](const std::shared_ptr<ActionSheet>& s) { return s.get() == this; });
  // Sheets report only DidDismiss; unlike alerts, they send no WillDismiss callback.
  if (delegate_ && delegate_->implements(ActionSheetCallback::DidDismiss)) {
    delegate_->didDismissWithButtonIndex(*this, index);
  }
}

}  // namespace flumora::ui
