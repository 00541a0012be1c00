/*
 * Fans each ad event out, on the main thread, to the banner delegate and to two interstitial
 * delegate slots. Each public method maps to one Event, and deliver runs the delivery on the main
 * thread, waiting for it when called from elsewhere. deliverOnMainThread maps the event to a
 * banner and an interstitial callback code. It passes each delegate slot with its code to
 * didYouNilOutYourDelegate and calls the matching method on what comes back, but only when the ad
 * object for that side is also set.
 */
#include "ads/loading/ad_delegate_manager.h"

#include "platform/core/run_loop.h"

namespace flumora {

enum class AdDelegateManager::Event {
  DidReceiveAd,
  DidFail,
  WillPresentScreen,
  WillDismissScreen,
  DidDismissScreen,
  WillLeaveApplication,
};

void AdDelegateManager::didReceiveAd() { deliver(Event::DidReceiveAd, nullptr); }
void AdDelegateManager::didFailToReceiveAdWithError(const ErrorPtr& error) {
  deliver(Event::DidFail, error);
}
void AdDelegateManager::willPresentScreen() { deliver(Event::WillPresentScreen, nullptr); }
void AdDelegateManager::willDismissScreen() { deliver(Event::WillDismissScreen, nullptr); }
void AdDelegateManager::didDismissScreen() { deliver(Event::DidDismissScreen, nullptr); }
void AdDelegateManager::willLeaveApplication() { deliver(Event::WillLeaveApplication, nullptr); }

void AdDelegateManager::deliver(Event event, const ErrorPtr& error) {
  if (!RunLoop::isMainThread()) {
    // Delegates only ever run on the main thread; the sender waits.
    auto self = shared_from_this();
    RunLoop::main().performOnMainThreadAndWait(
        [self, event, error] { self->deliverOnMainThread(event, error); });
    return;
  }
  deliverOnMainThread(event, error);
}

// The weak_from_this lock below does nothing for a manager that no shared_ptr owns, unlike the hop
// in deliver.
void AdDelegateManager::deliverOnMainThread(Event event, const ErrorPtr& error) {
  // A delegate may let the ad (and so this manager) go from its callback.
  if (auto self = weak_from_this().lock()) RunLoop::main().keepUntilEndOfPass(self);

  using B = AdBannerViewCallback;
  using I = AdInterstitialCallback;
  // DidReceiveAd is the starting value and its case only breaks, so each event ends with one code
  // per side; DidFail, for example, gives DidFailToReceiveAd to both.
  B banner = B::DidReceiveAd;
  I inter = I::DidReceiveAd;
  switch (event) {
    case Event::DidReceiveAd:
      break;
    case Event::DidFail:
      banner = B::DidFailToReceiveAd;
      inter = I::DidFailToReceiveAd;
      break;
    case Event::WillPresentScreen:
      banner = B::WillPresentScreen;
      inter = I::WillPresentScreen;
      break;
    case Event::WillDismissScreen:
      banner = B::WillDismissScreen;
      inter = I::WillDismissScreen;
      break;
    case Event::DidDismissScreen:
      banner = B::DidDismissScreen;
      inter = I::DidDismissScreen;
      break;
    case Event::WillLeaveApplication:
      banner = B::WillLeaveApplication;
      inter = I::WillLeaveApplication;
      break;
  }

  // Read before the first call: a delegate may clear the fields.
  AdBannerView* view = adView_;
  AdInterstitial* interstitial = interstitial_;
  // The banner delegate is called first, then the SDK interstitial slot, then the app's
  // interstitial delegate.
  auto bannerDelegate = didYouNilOutYourDelegate(bannerDelegate_, banner);
  // A banner delegate without a view, or a view without a delegate, gets nothing.
  if (bannerDelegate && view) {
    switch (event) {
      case Event::DidReceiveAd:
        bannerDelegate->adViewDidReceiveAd(*view);
        break;
      case Event::DidFail:
        // Only DidFail carries an error; every other public method delivers null.
        bannerDelegate->adViewDidFailToReceiveAdWithError(*view, error);
        break;
      case Event::WillPresentScreen:
        bannerDelegate->adViewWillPresentScreen(*view);
        break;
      case Event::WillDismissScreen:
        bannerDelegate->adViewWillDismissScreen(*view);
        break;
      case Event::DidDismissScreen:
        bannerDelegate->adViewDidDismissScreen(*view);
        break;
      case Event::WillLeaveApplication:
        bannerDelegate->adViewWillLeaveApplication(*view);
        break;
    }
  }
  // Each slot is read again just before its own call, so a delegate cleared by an earlier callback
  // in this pass is skipped. view and interstitial, however, stay as they were read above.
  for (const auto* slot : {&sdkInterstitialDelegate_, &interstitialDelegate_}) {
    auto delegate = didYouNilOutYourDelegate(*slot, inter);
    if (!delegate || !interstitial) continue;
    switch (event) {
      case Event::DidReceiveAd:
        delegate->interstitialDidReceiveAd(*interstitial);
        break;
      case Event::DidFail:
        delegate->interstitialDidFailToReceiveAdWithError(*interstitial, error);
        break;
      case Event::WillPresentScreen:
        delegate->interstitialWillPresentScreen(*interstitial);
        break;
      case Event::WillDismissScreen:
        delegate->interstitialWillDismissScreen(*interstitial);
        break;
      case Event::DidDismissScreen:
        delegate->interstitialDidDismissScreen(*interstitial);
        break;
      case Event::WillLeaveApplication:
        delegate->interstitialWillLeaveApplication(*interstitial);
        break;
    }
  }
}

}  // namespace flumora
