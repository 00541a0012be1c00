/*
 * Implements WebView by forwarding its calls to an engine that the current backend creates, and by
 * passing the engine's reports on to the delegate. The scroll view's change handler and every
 * settings setter go through applySettings, which copies the scroll flag into settings_ and pushes
 * the whole set to the engine. Without an engine, most calls do nothing or return false, while
 * loads log a line instead. The shared alive_ flag, cleared in the destructor, keeps script
 * completions from reaching a destroyed view.
 */
#include "platform/ui/web_view.h"

#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/ui/backend.h"

namespace flumora::ui {

namespace {
// A function-local static, created on first use, holds the process-wide limit in mebibytes. It is
// 1024 until it is set.
unsigned& outsideMemoryLimit() {
  static unsigned limit = 1024;
  return limit;
}
}  // namespace

void setOutsidePageMemoryLimit(unsigned mebibytes) { outsideMemoryLimit() = mebibytes; }
unsigned outsidePageMemoryLimit() { return outsideMemoryLimit(); }

// A view that shares a process takes that view's content source and ignores the source argument.
// Its engine is created against the other view's engine.
WebView::WebView(Rect frame, const WebView* sharesProcessWith, WebContentSource source)
    : View(frame), source_(sharesProcessWith ? sharesProcessWith->source_ : source) {
  // The scroll view fills the web view's bounds and stretches with it.
  scrollView_ = std::make_shared<ScrollView>(Rect({0, 0}, frame.size));
  scrollView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // The handler captures this, which is why the destructor clears it before the members go away.
  scrollView_->setChangeHandler([this] { applySettings(); });
  addSubview(scrollView_);
  engine_ = Backend::current().createWebEngine(
      *this, sharesProcessWith ? sharesProcessWith->engine_.get() : nullptr, source_);
  // Sent again once engine_ exists, because any earlier call could not reach an engine.
  applySettings();
}

WebView::~WebView() {
  *alive_ = false;
  // Cleared so that the scroll view, being shared, cannot call applySettings on a view that is
  // being destroyed.
  scrollView_->setChangeHandler({});
  engine_.reset();  // no engine report after this point
}

void WebView::layoutSubviews() {}

void WebView::reportMissingEngine() { logLine("Web view has no engine: nothing is loaded"); }

void WebView::loadRequest(const net::UrlRequest& request) {
  // A void call is returned from a void function, so the load stops after the log line.
  if (!engine_) return reportMissingEngine();
  engine_->loadRequest(request);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  if (!engine_) return reportMissingEngine();
  engine_->loadHTMLString(html, baseURL);
}

void WebView::evaluateScript(const std::string& script,
                             std::function<void(std::string)> completion) {
  // Even with no engine, the completion runs later on the main loop with empty text, so callers
  // always get an answer asynchronously.
  if (!engine_) {
    if (completion) {
      std::weak_ptr<bool> alive = alive_;
      RunLoop::main().performDeferred([alive, completion] {
        if (alive.lock()) completion("");
      });
    }
    return;
  }
  // The engine's callback holds only a weak copy of the flag. Once the view is gone, the flag is
  // either expired or false, and the completion is dropped.
  std::weak_ptr<bool> alive = alive_;
  engine_->evaluateScript(script, [alive, completion](std::string result) {
    auto a = alive.lock();
    if (a && *a && completion) completion(std::move(result));
  });
}

void WebView::goBack() {
  // Checking canGoBack first makes a call at the start of history do nothing.
  if (engine_ && engine_->canGoBack()) engine_->goBack();
}

void WebView::goForward() {
  if (engine_ && engine_->canGoForward()) engine_->goForward();
}

void WebView::reload() {
  if (engine_) engine_->reload();
}

void WebView::stopLoading() {
  if (engine_) engine_->stopLoading();
}

bool WebView::canGoBack() const { return engine_ && engine_->canGoBack(); }
bool WebView::canGoForward() const { return engine_ && engine_->canGoForward(); }
bool WebView::isLoading() const { return engine_ && engine_->isLoading(); }
void WebView::terminatePageProcess() {
  if (engine_) engine_->terminatePageProcess();
}
void WebView::clearWebsiteData() {
  // Only views of the Outside compartment clear their data; for Application views this does
  // nothing.
  if (engine_ && source_ == WebContentSource::Outside) engine_->clearWebsiteData();
}

void WebView::applySettings() {
  // The scroll flag is read from the scroll view itself, so changes made there reach the engine
  // through the change handler.
  settings_.scrollEnabled = scrollView_->isScrollEnabled();
  if (engine_) engine_->applySettings(settings_);
}

// Each setter stores its field and then pushes the whole settings set, not just the changed field.
void WebView::setScalesPageToFit(bool v) {
  settings_.scalesPageToFit = v;
  applySettings();
}

void WebView::setDataDetectorTypes(unsigned types) {
  settings_.dataDetectorTypes = types;
  applySettings();
}

void WebView::setAllowsInlineMediaPlayback(bool v) {
  settings_.allowsInlineMediaPlayback = v;
  applySettings();
}

void WebView::setMediaPlaybackRequiresUserAction(bool v) {
  settings_.mediaPlaybackRequiresUserAction = v;
  applySettings();
}

void WebView::setMediaPlaybackAllowsStreaming(bool v) {
  settings_.mediaPlaybackAllowsStreaming = v;
  applySettings();
}

void WebView::setThrottlesTimersWhenHidden(bool v) {
  settings_.throttlesTimersWhenHidden = v;
  applySettings();
}

void WebView::setFollowsTextScale(bool v) {
  settings_.followsTextScale = v;
  applySettings();
}

// The delegate may release the web view's owner from a callback; the view
// stays alive until the callback has returned.
bool WebView::engineShouldStartLoad(const net::UrlRequest& request,
                                    const NavigationAction& action) {
  // lock() gives null when no shared_ptr owns the view; the callback runs either way.
  auto keep = weak_from_this().lock();
  if (delegate_ && delegate_->implements(WebViewCallback::ShouldStartLoad)) {
    return delegate_->shouldStartLoad(*this, request, action);
  }
  // With no delegate, or one that does not implement the callback, every navigation starts.
  return true;
}

void WebView::engineDidStartLoad(const net::UrlRequest& request) {
  auto keep = weak_from_this().lock();
  // request_ is set here and again on commit, so request() follows the page being loaded.
  request_ = request;
  if (delegate_ && delegate_->implements(WebViewCallback::DidStartLoad))
    delegate_->didStartLoad(*this);
}

void WebView::engineDidFinishLoad() {
  auto keep = weak_from_this().lock();
  if (delegate_ && delegate_->implements(WebViewCallback::DidFinishLoad))
    delegate_->didFinishLoad(*this);
}

void WebView::engineDidFailLoad(ErrorPtr error) {
  auto keep = weak_from_this().lock();
  if (delegate_ && delegate_->implements(WebViewCallback::DidFailLoad))
    delegate_->didFailLoad(*this, error);
}

void WebView::enginePageProcessDidEnd(PageProcessEnd why) {
  auto keep = weak_from_this().lock();
  if (delegate_ && delegate_->implements(WebViewCallback::PageProcessDidEnd))
    delegate_->pageProcessDidEnd(*this, why);
}

}  // namespace flumora::ui
