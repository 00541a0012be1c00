#pragma once

// Every ad event an application may hear of passes through one manager per
// ad, which forwards it to the delegates that implement the matching
// callback, always on the main thread (an event raised on another thread is
// re-issued there and waited for). Delegates and the ad are not owned; a
// delegate that is called is kept alive until the end of the pass.

#include <memory>

#include "ads/foundation/ad_delegates.h"
#include "platform/core/error.h"
#include "platform/core/run_loop.h"

namespace flumora {

class AdDelegateManager : public std::enable_shared_from_this<AdDelegateManager> {
 public:
  static std::shared_ptr<AdDelegateManager> create() {
    return std::make_shared<AdDelegateManager>();
  }

  std::weak_ptr<AdBannerViewDelegate> bannerDelegate() const { return bannerDelegate_; }
  void setBannerDelegate(std::weak_ptr<AdBannerViewDelegate> d) { bannerDelegate_ = std::move(d); }
  // The banner the banner delegate hears about; not owned: the banner clears
  // it before it goes away. Without one the banner delegate is not called.
  AdBannerView* adView() const { return adView_; }
  void setAdView(AdBannerView* view) { adView_ = view; }
  std::weak_ptr<AdInterstitialDelegate> interstitialDelegate() const {
    return interstitialDelegate_;
  }
  void setInterstitialDelegate(std::weak_ptr<AdInterstitialDelegate> d) {
    interstitialDelegate_ = std::move(d);
  }
  std::weak_ptr<AdInterstitialDelegate> sdkInterstitialDelegate() const {
    return sdkInterstitialDelegate_;
  }
  void setSdkInterstitialDelegate(std::weak_ptr<AdInterstitialDelegate> d) {
    sdkInterstitialDelegate_ = std::move(d);
  }
  AdInterstitial* interstitial() const { return interstitial_; }
  void setInterstitial(AdInterstitial* ad) { interstitial_ = ad; }

  void didReceiveAd();
  void didFailToReceiveAdWithError(const ErrorPtr& error);
  void willPresentScreen();
  void willDismissScreen();
  void didDismissScreen();
  void willLeaveApplication();

  // Whether the delegate is there and implements `callback`; a delegate that
  // is there is kept alive until the end of the current pass.
  template <class Delegate, class Callback>
  static std::shared_ptr<Delegate> didYouNilOutYourDelegate(const std::weak_ptr<Delegate>& delegate,
                                                            Callback callback) {
    std::shared_ptr<Delegate> alive = delegate.lock();
    if (!alive) return nullptr;
    RunLoop::main().keepUntilEndOfPass(alive);
    return alive->implements(callback) ? alive : nullptr;
  }

 private:
  void deliver(AdDelegateCallback event, const ErrorPtr& error);
  void deliverOnMainThread(AdDelegateCallback event, const ErrorPtr& error);

  std::weak_ptr<AdBannerViewDelegate> bannerDelegate_;
  AdBannerView* adView_ = nullptr;
  std::weak_ptr<AdInterstitialDelegate> interstitialDelegate_;
  std::weak_ptr<AdInterstitialDelegate> sdkInterstitialDelegate_;
  AdInterstitial* interstitial_ = nullptr;
};

}  // namespace flumora
