#pragma once

// What the web-view delegates and the URL opener need of the banner's ad
// loader. The loader implements it; the delegates hold it without owning it
// (the loader owns them), so a delegate never outlives its loader.

#include <memory>
#include <vector>

#include "platform/core/url.h"

namespace flumora {

class AdDelegateManager;
class AdRequestPrivate;
class AdWebView;

namespace ui {
class ViewController;
}

class AdLoaderInterface {
 public:
  virtual ~AdLoaderInterface() = default;

  // The loader's state, one of the kAdState* constants (0 to 7).
  virtual int state() const = 0;
  // Entering the shown state clears the web view's touched flag and stamps
  // timeLastLoaded(); the click test depends on both. No effect when unchanged.
  virtual void changeState(int state) = 0;
  // The monotonic time (AdTiming's counter, seconds) when the ad was last shown.
  virtual double timeLastLoaded() const = 0;

  // The screen full-screen ads are presented from; not owned, may be null.
  virtual ui::ViewController* rootViewController() const = 0;
  virtual std::shared_ptr<AdDelegateManager> delegateManager() const = 0;
  // The visible web view showing the ad page.
  virtual std::shared_ptr<AdWebView> webView() const = 0;
  // The current request (for the errors reported against it); may be empty.
  virtual std::shared_ptr<AdRequestPrivate> request() const = 0;

  // The orientation code for the full-screen screens this banner opens.
  virtual int supportedOrientations() const = 0;
  // The ad server's impression and click-tracking URLs for the current ad.
  virtual std::vector<Url> pendingTrackingURLs() const = 0;
  virtual std::vector<Url> pendingClickURLs() const = 0;
  // Pings each URL with a tracker of its own.
  virtual void trackURLs(const std::vector<Url>& urls) = 0;
};

}  // namespace flumora
