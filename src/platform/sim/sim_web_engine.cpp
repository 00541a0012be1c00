/*
 * Simulates a web engine's load cycle for tests. Every navigation first asks the client through
 * engineShouldStartLoad; begin then records the request, updates the back and forward history and
 * schedules the start notification on the main run loop. generation_ goes up on every begin,
 * finish, fail and process end, so callbacks scheduled for an earlier load find a mismatch and do
 * nothing. flushStart sends a pending engineDidStartLoad once, and it runs before commit, finish
 * and fail, so the client always hears a start first.
 */
#include "platform/sim/sim_web_engine.h"

#include "platform/core/run_loop.h"

namespace flumora::sim {

// Scheduled callbacks capture this and are registered with this as their owner, so they are
// cancelled here.
SimWebEngine::~SimWebEngine() { RunLoop::main().cancelPreviousPerformRequests(this); }

SimWebEngine* SimWebEngine::of(const ui::WebView& view) {
  return dynamic_cast<SimWebEngine*>(view.engine());
}

bool SimWebEngine::decideAndStart(const net::UrlRequest& request,
                                  const ui::NavigationAction& action, bool keepHistory) {
  if (!client_.engineShouldStartLoad(request, action)) return false;
  currentGesture_ = action.userGesture;
  begin(request, keepHistory);
  return true;
}

void SimWebEngine::begin(const net::UrlRequest& request, bool keepHistory) {
  // A start still pending from the previous load is reported first, so every begun load reports
  // its start.
  flushStart();
  // Loading A and then B leaves back_ = [A] and clears forward_; goBack and goForward pass false
  // because they move the history themselves.
  if (keepHistory && hasPage_) {
    back_.push_back(current_);
    forward_.clear();
  }
  current_ = request;
  hasPage_ = true;
  loading_ = true;
  startPending_ = true;
  started_.push_back(request);
  unsigned long gen = ++generation_;
  RunLoop::main().performAfterDelay(
      startDelay_,
      [this, gen] {
        // A later load, finish, failure or process end has changed the generation, so this
        // callback belongs to a stale load.
        if (gen != generation_) return;
        flushStart();
        if (autoFinish_ && loading_) {
          // With auto-finish the load ends on a pass after its start, and only if nothing newer
          // has happened by then.
          RunLoop::main().performDeferred(
              [this, gen] {
                if (gen == generation_ && loading_) finishLoad();
              },
              this);
        }
      },
      this);
}

void SimWebEngine::flushStart() {
  if (!startPending_) return;
  startPending_ = false;
  client_.engineDidStartLoad(current_);
}

void SimWebEngine::loadRequest(const net::UrlRequest& request) {
  decideAndStart(request, {ui::NavigationType::Other}, true);
}

void SimWebEngine::loadHTMLString(const std::string& html, const std::string& baseURL) {
  // An empty base URL loads as about:blank, and the HTML is kept only when the delegate allows the
  // load.
  net::UrlRequest r = net::UrlRequest::withURL(baseURL.empty() ? "about:blank" : baseURL);
  if (decideAndStart(r, {ui::NavigationType::Other}, true)) {
    html_ = html;
    baseURL_ = baseURL;
  }
}

void SimWebEngine::evaluateScript(const std::string& script,
                                  std::function<void(std::string)> completion) {
  evaluated_.push_back(script);
  // The answer is computed now but delivered on a later pass; a missing handler answers with an
  // empty string, and an empty completion is skipped.
  std::string answer = scripts_ ? scripts_(script) : std::string();
  RunLoop::main().performDeferred(
      [completion, answer] {
        if (completion) completion(answer);
      },
      this);
}

void SimWebEngine::goBack() {
  if (back_.empty()) return;
  net::UrlRequest target = back_.back();
  // When the delegate refuses, the history stays unchanged.
  if (!client_.engineShouldStartLoad(target, {ui::NavigationType::BackForward})) return;
  flushStart();
  currentGesture_ = false;
  back_.pop_back();
  forward_.push_back(current_);
  begin(target, false);
}

void SimWebEngine::goForward() {
  if (forward_.empty()) return;
  net::UrlRequest target = forward_.back();
  if (!client_.engineShouldStartLoad(target, {ui::NavigationType::BackForward})) return;
  flushStart();
  currentGesture_ = false;
  forward_.pop_back();
  back_.push_back(current_);
  begin(target, false);
}

void SimWebEngine::reload() {
  if (!hasPage_) return;
  decideAndStart(current_, {ui::NavigationType::Reload}, false);
}

void SimWebEngine::stopLoading() {
  if (!loading_) return;
  failLoad(Error::make(std::string(ui::kWebLoadCancelledDomain), ui::kWebLoadCancelledCode,
                       "cancelled"));
}

bool SimWebEngine::navigate(const std::string& url, ui::NavigationType type,
                            std::vector<std::pair<std::string, std::string>> headers,
                            bool userGesture) {
  net::UrlRequest r = net::UrlRequest::withURL(url);
  for (auto& [name, value] : headers) r.addValueForHttpHeaderField(value, name);
  // Reload navigations keep the history as it is; every other type pushes the current page.
  return decideAndStart(r, {type, userGesture, false}, type != ui::NavigationType::Reload);
}

bool SimWebEngine::redirect(const std::string& url) {
  net::UrlRequest r = net::UrlRequest::withURL(url);
  // The redirect is asked with the gesture flag of the navigation it redirects; a refusal fails
  // the load only while it is still loading.
  if (!client_.engineShouldStartLoad(r, {ui::NavigationType::Other, currentGesture_, true})) {
    if (loading_) {
      failLoad(Error::make(std::string(ui::kWebKitErrorDomain),
                           ui::kWebKitErrorFrameLoadInterrupted, "Frame load interrupted"));
    }
    return false;
  }
  // A redirect replaces the current request without touching history or the generation, so a
  // pending auto-finish still applies.
  current_ = r;
  started_.push_back(r);
  flushStart();
  client_.engineDidCommitLoad(r);
  return true;
}

void SimWebEngine::finishLoad() {
  flushStart();
  // The start is flushed even when no load is under way, but finishing twice reports only once.
  if (!loading_) return;
  loading_ = false;
  ++generation_;
  client_.engineDidFinishLoad();
}

void SimWebEngine::failLoad(ErrorPtr error) {
  flushStart();
  // Unlike finishLoad, this does not check loading_; stopLoading makes that check before it calls
  // here.
  loading_ = false;
  ++generation_;
  client_.engineDidFailLoad(std::move(error));
}

void SimWebEngine::endProcess(ui::PageProcessEnd why) {
  if (why == ui::PageProcessEnd::Terminated) ++terminations_;
  // A start not yet reported is dropped without being sent to the client.
  startPending_ = false;
  loading_ = false;
  hasPage_ = false;
  ++generation_;
  client_.enginePageProcessDidEnd(why);
}

}  // namespace flumora::sim
