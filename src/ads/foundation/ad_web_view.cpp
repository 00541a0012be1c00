#include "ads/foundation/ad_web_view.h"

#include <algorithm>

#include "ads/foundation/ad_private_utilities.h"
#include "ads/signals/ad_signals.h"
#include "platform/core/clock.h"

namespace flumora {

// Ad content is from outside: it lives in a compartment of its own.
AdWebView::AdWebView(ui::Rect frame) : ui::WebView(frame, nullptr, ui::WebContentSource::Outside) {
  AdPrivateUtilities::setPrivateObject(std::make_shared<AdWebViewPrivate>(), this);
  setClipsToBounds(true);
  setScalesPageToFit(true);
  setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  setOpaque(false);
  setBackgroundColor(ui::Color::clear());
  setDataDetectorTypes(0);
  setAllowsInlineMediaPlayback(true);
  setMediaPlaybackRequiresUserAction(false);
  setMediaPlaybackAllowsStreaming(true);
}

AdWebView::~AdWebView() { AdPrivateUtilities::removePrivateObjectForKey(this); }

ui::View* AdWebView::hitTest(ui::Point point, const ui::Event* event) {
  ui::View* hit = ui::WebView::hitTest(point, event);
  // A parent asks each of its subviews in turn, wherever the press was: only
  // a press that lands on this view touches it.
  if (hit && (!event || event->type == ui::Event::Type::Touches)) {
    setTouched(true);
    // Only an event from the platform is a press a person made.
    if (event) {
      notePress();
      if (auto v = vars()) v->setHeld(true);
      AdSignals::shared().recordPress();
    }
  }
  return hit;
}

std::shared_ptr<AdWebViewPrivate> AdWebView::vars() const {
  return AdPrivateUtilities::privateObjectForKey<AdWebViewPrivate>(this);
}

bool AdWebView::touched() const {
  auto v = vars();
  return v && v->touched();
}

void AdWebView::setTouched(bool touched) {
  if (auto v = vars()) {
    v->setTouched(touched);
    if (!touched) {
      v->setLastPress(0);  // a press on the ad before this one counts for none
      v->setHeld(false);
    }
  }
}

void AdWebView::notePress() {
  if (auto v = vars()) {
    v->setTouched(true);
    v->setLastPress(currentClock().monotonicSeconds());
  }
}

void AdWebView::didReceiveUserInput(ui::UserInput input) {
  if (input == ui::UserInput::ActivationKey) {
    notePress();
    AdSignals::shared().recordPress();
    return;
  }
  // A release ends the press the hit test noted; one without is no press.
  auto v = vars();
  if (v && v->held() && v->lastPress() > 0) v->setLastPress(currentClock().monotonicSeconds());
  if (v) v->setHeld(false);
}

std::optional<double> AdWebView::secondsSincePress() const {
  auto v = vars();
  if (!v || v->lastPress() <= 0) return std::nullopt;
  return std::max(0.0, currentClock().monotonicSeconds() - v->lastPress());
}

bool AdWebView::pressedRecently() const {
  auto v = vars();
  if (!v || v->lastPress() <= 0) return false;
  double since = currentClock().monotonicSeconds() - v->lastPress();
  return since >= 0 && since < kPressWindow;
}

}  // namespace flumora
