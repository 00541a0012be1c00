#pragma once

// A small screen that runs unchanged on every backend: a title label, a
// button that shows a notice, an activity indicator and a web view that
// fades in when its page has loaded. Links tapped in the page open outside.

#include <memory>
#include <string>

#include "platform/ui/alert.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace flumora::sample {

class SampleViewController : public ui::ViewController,
                             public ui::WebViewDelegate,
                             public ui::AlertViewDelegate {
 public:
  // An empty URL shows the built-in page.
  explicit SampleViewController(std::string url = {});
  ~SampleViewController() override;

  // Outlets, connected by the "SampleViewController" layout.
  std::shared_ptr<ui::Label> label;
  std::shared_ptr<ui::Button> infoButton;
  std::shared_ptr<ui::ActivityIndicator> activity;
  std::shared_ptr<ui::WebView> webView;

  void viewDidLoad() override;
  void viewDidUnload() override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return true; }

  // The button's action.
  void showInfo();
  bool firstLoad() const { return firstLoad_; }

  bool shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                       const ui::NavigationAction& action) override;
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, ErrorPtr error) override;
  void clickedButtonAtIndex(ui::AlertView& alert, long index) override;

  static const char* const kBuiltInPage;

 private:
  std::string url_;
  bool firstLoad_ = false;
};

// Registers the screen's layout (once).
void registerSampleLayout();

}  // namespace flumora::sample
