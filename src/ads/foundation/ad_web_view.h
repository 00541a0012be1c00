#pragma once

// The web view that shows all ad content. It notices when the user presses
// it: `touched` says the ad was pressed at all (for the statistics), and the
// time of the last real press (the moment it ended) says whether a
// navigation can still be the user's. Both live in a companion object in the private table; only
// the flag's owner (the banner's loader) clears the flag.

#include <memory>
#include <optional>

#include "platform/ui/web_view.h"

namespace flumora {

class AdWebViewPrivate {
 public:
  bool touched() const { return touched_; }
  void setTouched(bool touched) { touched_ = touched; }
  // Monotonic seconds of the last real press; 0 for none.
  double lastPress() const { return lastPress_; }
  void setLastPress(double seconds) { lastPress_ = seconds; }
  // A press on the view that has not been let go yet.
  bool held() const { return held_; }
  void setHeld(bool held) { held_ = held; }

 private:
  bool touched_ = false;
  double lastPress_ = 0;
  bool held_ = false;
};

class AdWebView : public ui::WebView {
 public:
  // Clips, scales pages to fit, stretches with its container, transparent,
  // no data detectors, inline media that may start by itself, streaming on.
  explicit AdWebView(ui::Rect frame = {});
  static std::shared_ptr<AdWebView> initWithFrame(ui::Rect frame) {
    return std::make_shared<AdWebView>(frame);
  }
  ~AdWebView() override;

  // The platform's hit test; a touch event (or none) that lands on this view
  // sets `touched` and, when it is a real press, tells the signals module.
  ui::View* hitTest(ui::Point point, const ui::Event* event) override;

  bool touched() const;
  void setTouched(bool touched);
  // A real press on the view: touched, and the time noted.
  void notePress();
  // Whether a real press came within the last kPressWindow seconds: only
  // then is a navigation the user's (one press does not license the rest of
  // the ad's life). The engine's own window for a user gesture is as long.
  bool pressedRecently() const;
  // Seconds since the last real press on this view; none when it has not
  // been pressed (since its ad was shown).
  std::optional<double> secondsSincePress() const;
  static constexpr double kPressWindow = 1.0;
  std::shared_ptr<AdWebViewPrivate> vars() const;

 protected:
  // The end of a press on the page starts its window afresh (a finger held
  // longer than the window still makes a click), and Enter or Space on the
  // focused page is a real press, as the keyboard and assistive technology
  // make one.
  void didReceiveUserInput(ui::UserInput input) override;
};

}  // namespace flumora
