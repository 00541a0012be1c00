/*
 * A sample screen with a title, a web view, a busy indicator and an About button. The layout
 * registered under its name creates the views and assigns them to the controller's fields;
 * viewDidLoad then styles them and loads either the built-in HTML or the given URL, bypassing the
 * cache. As web view delegate it spins the indicator while loading, fades the web view in after
 * the first finished load, sends clicked links to the desktop's browser and alerts on failures
 * other than a cancel.
 */
#include "platform/sample/sample_screen.h"

#include "platform/ui/application.h"

namespace flumora::sample {

using namespace ui;

const char* const SampleViewController::kBuiltInPage =
    "<html><head><meta name='viewport' content='width=device-width'><title>Sample</title></head>"
    "<body style='font-family:sans-serif;background:#f4f1ea;margin:12px'>"
    "<h2>Hello from the web view</h2><p>This page was loaded as HTML text with a base URL.</p>"
    "<p><a href='https://www.gnome.org/'>A link opens in the desktop's "
    "browser</a></p></body></html>";

void registerSampleLayout() {
  // Registers the layout once per process; later controllers reuse it.
  if (hasLayout("SampleViewController")) return;
  registerLayout("SampleViewController", [](ViewController& c) {
    auto& s = static_cast<SampleViewController&>(c);
    Rect area = Application::shared().windowArea();
    double w = area.width(), h = area.height();
    auto root = std::make_shared<View>(Rect(0, 0, w, h));
    root->setBackgroundColor(Color{0.12, 0.14, 0.2, 1});
    root->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);

    s.label = std::make_shared<Label>(Rect(12, 8, w - 24, 40));
    s.label->setText("Flumora");
    s.label->setTextColor(Color::white());
    s.label->setTextAlignment(TextAlignment::Center);
    s.label->setAutoresizingMask(AutoresizingFlexibleWidth);
    root->addSubview(s.label);

    // Fills the space between 56-point bands at top and bottom: for an area 480 high it is 368
    // high at y 56.
    s.webView = std::make_shared<WebView>(Rect(0, 56, w, h - 56 - 56));
    s.webView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    root->addSubview(s.webView);

    s.activity = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
    // Centred in that space: for h 480, y is 56 + 368 / 2 = 240.
    s.activity->setCenter({w / 2, 56 + (h - 112) / 2});
    s.activity->setAutoresizingMask(
        AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
        AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
    root->addSubview(s.activity);

    s.infoButton =
        std::make_shared<Button>(ButtonType::RoundedRect, Rect(w / 2 - 60, h - 48, 120, 40));
    s.infoButton->setTitle("About");
    s.infoButton->setAutoresizingMask(AutoresizingFlexibleLeftMargin |
                                      AutoresizingFlexibleRightMargin |
                                      AutoresizingFlexibleTopMargin);
    // The layout wires the button to the screen's action.
    std::weak_ptr<ViewController> weak = s.weak_from_this();
    SampleViewController* screen = &s;
    // The raw pointer is used only while the weak reference still locks, so a press after the
    // controller is gone does nothing.
    s.infoButton->addTarget([weak, screen] {
      if (weak.lock()) screen->showInfo();
    });
    root->addSubview(s.infoButton);
    s.setView(root);
  });
}

SampleViewController::SampleViewController(std::string url)
    : ViewController("SampleViewController"),
      WebViewDelegate({WebViewCallback::ShouldStartLoad, WebViewCallback::DidStartLoad,
                       WebViewCallback::DidFinishLoad, WebViewCallback::DidFailLoad}),
      AlertViewDelegate({AlertViewCallback::ClickedButton}),
      url_(std::move(url)) {
  registerSampleLayout();
}

SampleViewController::~SampleViewController() {
  // Detaching the delegate keeps the web view from calling into a destroyed controller.
  if (webView) webView->setDelegate(nullptr);
}

void SampleViewController::viewDidLoad() {
  // Set before loading so the first finished load fades the web view in from alpha 0.
  firstLoad_ = true;
  label->setFont(Font::boldSystem(24));
  webView->setDelegate(this);
  webView->setAlpha(0);
  webView->setScalesPageToFit(true);
  if (url_.empty()) {
    webView->loadHTMLString(kBuiltInPage, "https://sample.invalid/");
  } else {
    webView->loadRequest(
        net::UrlRequest(Url::fromString(url_), net::CachePolicy::ReloadIgnoringLocalCacheData));
  }
}

void SampleViewController::viewDidUnload() {
  if (webView) webView->setDelegate(nullptr);
  label.reset();
  infoButton.reset();
  activity.reset();
  webView.reset();
}

void SampleViewController::showInfo() {
  auto alert = std::make_shared<AlertView>("Flumora", "A sample screen of the platform layer.",
                                           this, "Dismiss", std::vector<std::string>{"Reload"});
  alert->show();
}

void SampleViewController::clickedButtonAtIndex(AlertView&, long index) {
  // Only index 1 reloads; any other index does nothing.
  if (index == 1 && webView) webView->reload();
}

bool SampleViewController::shouldStartLoad(WebView&, const net::UrlRequest& request,
                                           const NavigationAction& action) {
  // Link clicks open in the desktop's browser and never load here; every other navigation
  // proceeds.
  if (action.type == NavigationType::LinkClicked) {
    Application::shared().openURL(request.urlString());
    return false;
  }
  return true;
}

void SampleViewController::didStartLoad(WebView&) {
  if (activity) activity->startAnimating();
}

void SampleViewController::didFinishLoad(WebView& web) {
  if (firstLoad_) {
    firstLoad_ = false;
    View::beginAnimations("web");
    web.setAlpha(1);
    View::commitAnimations();
  }
  if (activity) activity->stopAnimating();
}

void SampleViewController::didFailLoad(WebView&, ErrorPtr error) {
  // A cancelled load is not shown to the user.
  if (error->domain() == kWebLoadCancelledDomain && error->code() == kWebLoadCancelledCode) return;
  auto alert = std::make_shared<AlertView>("OOOPS! :(", std::string(error->localizedDescription()),
                                           nullptr, "Dismiss", std::vector<std::string>{});
  alert->show();
}

}  // namespace flumora::sample
