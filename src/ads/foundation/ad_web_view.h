#pragma once

// The web view that shows all ad content. It notices when the user presses
// it: the banner tells a real click from a navigation the page starts by
// itself by that flag. The flag lives in a companion object in the private
// table; only the flag's owner (the banner's loader) clears it.

#include <memory>

#include "platform/ui/web_view.h"

namespace flumora {

class AdWebViewPrivate {
 public:
  bool touched() const { return touched_; }
  void setTouched(bool touched) { touched_ = touched; }

 private:
  bool touched_ = false;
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
  std::shared_ptr<AdWebViewPrivate> vars() const;
};

}  // namespace flumora
