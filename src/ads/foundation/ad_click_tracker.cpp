#include "ads/foundation/ad_click_tracker.h"

#include <string>

#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_statistics.h"
#include "platform/core/run_loop.h"

namespace flumora {
namespace {

uint32_t& runningWithoutTask() {
  static uint32_t count = 0;
  return count;
}

bool isWebScheme(const Url& url) {
  std::string scheme = url.scheme();
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme.starts_with("http");
}

}  // namespace

uint32_t AdClickTracker::trackingCount() { return runningWithoutTask(); }

AdClickTracker::~AdClickTracker() { reset(); }

std::optional<Url> AdClickTracker::trackingURL() const {
  if (!tracker_) return std::nullopt;
  return tracker_->httpDestinationURL();
}

void AdClickTracker::trackURL(const std::optional<Url>& url) {
  if (!url) return;
  reset();
  beginBackgroundTask();
  tracker_ = AdCachedFile::initWithDelegate(this, *url);
  tracker_->setKeepsCopy(false);
  tracker_->validate();
}

void AdClickTracker::reset() {
  hasTracked_ = false;
  discardFetch();
  endBackgroundTask();
}

void AdClickTracker::discardFetch() {
  if (!tracker_) return;
  std::shared_ptr<AdCachedFile> fetch = std::move(tracker_);
  fetch->setDelegate(nullptr);
  fetch->invalidate();
}

void AdClickTracker::downloadDidEnd(AdCachedFile& file) {
  (void)file;  // keeps no copy
  pingDidEnd();
}

void AdClickTracker::pingDidEnd() {
  if (hasTracked_) return;
  hasTracked_ = true;
  AdStatistics::sharedStatistics().addClickTrackingURL(tracker_->sourceURL());
  // The delegate may let this tracker go when it hears the end.
  std::weak_ptr<AdClickTracker*> alive = handle_;
  if (delegate_ && delegate_->implements(AdClickTrackerCallback::DidRedirect)) {
    delegate_->trackerDidRedirect(*this, tracker_->httpDestinationURL());
  }
  if (alive.expired()) return;
  endBackgroundTask();
}

void AdClickTracker::downloadDidFail(AdCachedFile& file, const ErrorPtr& error) {
  (void)file;
  if (hasTracked_) return;  // a refused redirect after success, or a second report
  hasTracked_ = true;
  std::weak_ptr<AdClickTracker*> alive = handle_;
  if (delegate_ && delegate_->implements(AdClickTrackerCallback::DidFail)) {
    delegate_->trackerDidFailWithError(*this, error);
  }
  if (alive.expired()) return;
  endBackgroundTask();
}

ErrorPtr AdClickTracker::shouldRedirectToURL(AdCachedFile& file, const Url& url) {
  (void)file;
  if (isWebScheme(url)) return nullptr;
  // An app or store link ends the ping as a success and is never opened. The
  // fetch reports the refusal after this returns, so it must outlive a
  // delegate that lets this tracker go on hearing of the success.
  RunLoop::main().keepUntilEndOfPass(tracker_);
  pingDidEnd();
  return Error::make(AdSettings::current().errorDomain, 0);
}

void AdClickTracker::beginBackgroundTask() {
  ui::Application& app = ui::Application::shared();
  if (app.isMultitaskingSupported()) {
    std::weak_ptr<AdClickTracker*> handle = handle_;
    backgroundTaskID_ = app.beginBackgroundTask([handle] {
      if (auto tracker = handle.lock()) (*tracker)->reset();
    });
    return;
  }
  if (!counted_) {
    counted_ = true;
    ++runningWithoutTask();
  }
}

void AdClickTracker::endBackgroundTask() {
  if (backgroundTaskID_ != ui::kInvalidBackgroundTask) {
    ui::Application::shared().endBackgroundTask(backgroundTaskID_);
    backgroundTaskID_ = ui::kInvalidBackgroundTask;
    return;
  }
  // Only a tracker that counted itself may take itself off the count: an idle
  // tracker's reset must not hide another tracker's running ping.
  if (counted_) {
    counted_ = false;
    if (runningWithoutTask() > 0) --runningWithoutTask();
  }
}

}  // namespace flumora
