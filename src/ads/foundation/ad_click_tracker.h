#pragma once

// One tracking ping at a time (a click, an impression, a tracking message):
// fetches the URL, follows web redirects, counts a redirect to any other
// scheme (an app or store link) as success without opening it, records the
// click ticket in the statistics, and tells its delegate how the ping ended,
// once. A background task keeps the ping going while the application is in
// the background; where there are none, a process-wide count says that pings
// are running. The fetched body is never kept: its file is deleted when the
// ping ends.

#include <cstdint>
#include <memory>
#include <optional>

#include "ads/foundation/ad_cached_file.h"
#include "platform/core/delegate.h"
#include "platform/core/error.h"
#include "platform/core/url.h"
#include "platform/ui/application.h"

namespace flumora {

class AdClickTracker;

enum class AdClickTrackerCallback { DidRedirect, DidFail };

class AdClickTrackerDelegate : public OptionalCallbacks<AdClickTrackerCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  // The ping succeeded; `url` is the tracker's trackingURL.
  virtual void trackerDidRedirect(AdClickTracker& tracker, const Url& url) {
    (void)tracker;
    (void)url;
  }
  virtual void trackerDidFailWithError(AdClickTracker& tracker, const ErrorPtr& error) {
    (void)tracker;
    (void)error;
  }
};

class AdClickTracker : public AdCachedFileDelegate {
 public:
  AdClickTracker() = default;
  // Abandons the ping.
  ~AdClickTracker() override;
  AdClickTracker(const AdClickTracker&) = delete;
  AdClickTracker& operator=(const AdClickTracker&) = delete;

  // Not owned: whoever sets it clears it before it goes away.
  AdClickTrackerDelegate* delegate() const { return delegate_; }
  void setDelegate(AdClickTrackerDelegate* delegate) { delegate_ = delegate; }

  // Abandons any earlier ping and starts pinging `url`; none is ignored.
  void trackURL(const std::optional<Url>& url);
  // Abandons the current ping without a report.
  void reset();
  // The current ping has ended (either way).
  bool hasTracked() const { return hasTracked_; }
  // The URL reached after the redirects followed so far; none when idle.
  std::optional<Url> trackingURL() const;

  // Pings running without a background task, in the whole process.
  static uint32_t trackingCount();
  static bool activeTrackings() { return trackingCount() != 0; }

  // The fetch's reports.
  void downloadDidEnd(AdCachedFile& file) override;
  void downloadDidFail(AdCachedFile& file, const ErrorPtr& error) override;
  ErrorPtr shouldRedirectToURL(AdCachedFile& file, const Url& url) override;

 private:
  void beginBackgroundTask();
  void endBackgroundTask();
  void pingDidEnd();
  void discardFetch();

  AdClickTrackerDelegate* delegate_ = nullptr;
  std::shared_ptr<AdCachedFile> tracker_;
  bool hasTracked_ = false;
  ui::BackgroundTaskId backgroundTaskID_ = ui::kInvalidBackgroundTask;
  // This tracker holds one unit of the process-wide count.
  bool counted_ = false;
  // Lets a background task's expiry find this tracker only while it lives.
  std::shared_ptr<AdClickTracker*> handle_ = std::make_shared<AdClickTracker*>(this);
};

}  // namespace flumora
