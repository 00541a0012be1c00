#pragma once

// An embedded web view: a view whose page an engine draws, and a delegate
// asked before every navigation and told of load start, finish and failure.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/delegate.h"
#include "platform/core/error.h"
#include "platform/core/live_count.h"
#include "platform/core/url.h"
#include "platform/ui/controls.h"
#include "platform/ui/web_engine.h"

namespace flumora::ui {

class WebView;

// The engine's refusal of a navigation (a policy decision said no).
inline constexpr std::string_view kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long kWebKitErrorFrameLoadInterrupted = 102;
// The URL-loading layer's errors, among them a load cancelled before it ended.
inline constexpr std::string_view kWebLoadCancelledDomain = kUrlErrorDomain;
inline constexpr long kWebLoadCancelledCode = -999;

enum class WebViewCallback {
  ShouldStartLoad,
  DidStartLoad,
  DidFinishLoad,
  DidFailLoad,
  PageProcessDidEnd,
};

class WebViewDelegate : public OptionalCallbacks<WebViewCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  virtual bool shouldStartLoad(WebView& webView, const net::UrlRequest& request,
                               const NavigationAction& action) {
    (void)webView;
    (void)request;
    (void)action;
    return true;
  }
  virtual void didStartLoad(WebView& webView) { (void)webView; }
  virtual void didFinishLoad(WebView& webView) { (void)webView; }
  virtual void didFailLoad(WebView& webView, ErrorPtr error) {
    (void)webView;
    (void)error;
  }
  // The process that showed the page has ended (crashed, ended for its
  // memory, or by terminatePageProcess): the view is empty until its next load.
  virtual void pageProcessDidEnd(WebView& webView, PageProcessEnd why) {
    (void)webView;
    (void)why;
  }
};

class WebView : public View, private WebEngineClient {
 public:
  // `sharesProcessWith`: a view whose engine process this one's pages share
  // (when the engine has processes), cheaper than a process of its own, for
  // views that show content of the same origin and trust.
  // `source`: whose content it shows (a view sharing a process is of its
  // relative's compartment).
  explicit WebView(Rect frame = {}, const WebView* sharesProcessWith = nullptr,
                   WebContentSource source = WebContentSource::Application);
  ~WebView() override;
  ViewKind kind() const override { return ViewKind::WebView; }

  // Not retained: the owner clears it before the delegate goes away.
  WebViewDelegate* delegate() const { return delegate_; }
  void setDelegate(WebViewDelegate* d) { delegate_ = d; }

  void loadRequest(const net::UrlRequest& request);
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  // Asynchronous: the completion runs later on the main loop with the value as
  // text, in the order of the calls; not at all once the web view is gone.
  void evaluateScript(const std::string& script, std::function<void(std::string)> completion = {});
  void goBack();
  void goForward();
  void reload();
  void stopLoading();
  bool canGoBack() const;
  bool canGoForward() const;
  bool isLoading() const;
  // Ends the process that shows the page (one that hangs or costs too
  // much); the delegate hears of it as of any end of that process.
  void terminatePageProcess();
  // Forgets what pages of an outside compartment stored (see WebEngine).
  void clearWebsiteData();
  // The request of the page being shown or loaded.
  const net::UrlRequest& request() const { return request_; }

  // The page's scroll area, the web view's first subview.
  ScrollView& scrollView() const { return *scrollView_; }

  const WebViewSettings& settings() const { return settings_; }
  bool scalesPageToFit() const { return settings_.scalesPageToFit; }
  void setScalesPageToFit(bool v);
  unsigned dataDetectorTypes() const { return settings_.dataDetectorTypes; }
  void setDataDetectorTypes(unsigned types);
  bool allowsInlineMediaPlayback() const { return settings_.allowsInlineMediaPlayback; }
  void setAllowsInlineMediaPlayback(bool v);
  bool mediaPlaybackRequiresUserAction() const { return settings_.mediaPlaybackRequiresUserAction; }
  void setMediaPlaybackRequiresUserAction(bool v);
  bool mediaPlaybackAllowsStreaming() const { return settings_.mediaPlaybackAllowsStreaming; }
  void setMediaPlaybackAllowsStreaming(bool v);
  bool throttlesTimersWhenHidden() const { return settings_.throttlesTimersWhenHidden; }
  void setThrottlesTimersWhenHidden(bool v);
  bool followsTextScale() const { return settings_.followsTextScale; }
  void setFollowsTextScale(bool v);

  WebEngine* engine() const { return engine_.get(); }
  WebContentSource contentSource() const { return source_; }

  void layoutSubviews() override;

 protected:
  // The user let go of a press on the page, or pressed an activation key
  // while it had the focus (see UserInput). Nothing by default.
  virtual void didReceiveUserInput(UserInput input) { (void)input; }

 private:
  bool engineShouldStartLoad(const net::UrlRequest& request,
                             const NavigationAction& action) override;
  void engineDidStartLoad(const net::UrlRequest& request) override;
  void engineDidCommitLoad(const net::UrlRequest& request) override { request_ = request; }
  void engineDidFinishLoad() override;
  void engineDidFailLoad(ErrorPtr error) override;
  void enginePageProcessDidEnd(PageProcessEnd why) override;
  void engineDidReceiveUserInput(UserInput input) override { didReceiveUserInput(input); }
  void applySettings();
  void reportMissingEngine();

  std::unique_ptr<WebEngine> engine_;
  WebContentSource source_;
  WebViewDelegate* delegate_ = nullptr;
  net::UrlRequest request_;
  std::shared_ptr<ScrollView> scrollView_;
  WebViewSettings settings_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  LiveCount<WebView> live_;
};

}  // namespace flumora::ui
