#pragma once

// The callbacks an application may implement to hear of its ads. Every one
// is optional: a delegate names the ones it implements (OptionalCallbacks),
// and only those are called.

#include "platform/core/delegate.h"
#include "platform/core/error.h"

namespace flumora {

class AdBannerView;
class AdInterstitial;

// The events an ad reports, the same for a banner and an interstitial.
enum class AdDelegateCallback {
  DidReceiveAd,
  DidFailToReceiveAd,
  WillPresentScreen,
  WillDismissScreen,
  DidDismissScreen,
  WillLeaveApplication,
};
using AdBannerViewCallback = AdDelegateCallback;
using AdInterstitialCallback = AdDelegateCallback;

class AdBannerViewDelegate : public OptionalCallbacks<AdBannerViewCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  virtual void adViewDidReceiveAd(AdBannerView& view) { (void)view; }
  virtual void adViewDidFailToReceiveAdWithError(AdBannerView& view, const ErrorPtr& error) {
    (void)view;
    (void)error;
  }
  virtual void adViewWillPresentScreen(AdBannerView& view) { (void)view; }
  virtual void adViewWillDismissScreen(AdBannerView& view) { (void)view; }
  virtual void adViewDidDismissScreen(AdBannerView& view) { (void)view; }
  virtual void adViewWillLeaveApplication(AdBannerView& view) { (void)view; }
};

// Interstitials are not built in this program; the protocol is here so the
// delegate manager can name it.

class AdInterstitialDelegate : public OptionalCallbacks<AdInterstitialCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  virtual void interstitialDidReceiveAd(AdInterstitial& ad) { (void)ad; }
  virtual void interstitialDidFailToReceiveAdWithError(AdInterstitial& ad, const ErrorPtr& error) {
    (void)ad;
    (void)error;
  }
  virtual void interstitialWillPresentScreen(AdInterstitial& ad) { (void)ad; }
  virtual void interstitialWillDismissScreen(AdInterstitial& ad) { (void)ad; }
  virtual void interstitialDidDismissScreen(AdInterstitial& ad) { (void)ad; }
  virtual void interstitialWillLeaveApplication(AdInterstitial& ad) { (void)ad; }
};

}  // namespace flumora
