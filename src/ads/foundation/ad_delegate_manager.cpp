/*
 * Turns each public event method into one dispatch. deliver moves the call onto the main thread
 * when needed, and deliverOnMainThread fans it out: first to the banner delegate about adView_,
 * then to the SDK's interstitial delegate, then to the application's, both about interstitial_.
 * Each delegate is looked up through didYouNilOutYourDelegate, so one that is gone or does not
 * implement the event is skipped, while one that exists is pinned until the end of the run-loop
 * pass.
 */
#include "ads/foundation/ad_delegate_manager.h"

#include "platform/core/run_loop.h"

namespace flumora {

void AdDelegateManager::didReceiveAd() { deliver(AdDelegateCallback::DidReceiveAd, nullptr); }
void AdDelegateManager::didFailToReceiveAdWithError(const ErrorPtr& error) {
  deliver(AdDelegateCallback::DidFailToReceiveAd, error);
}
void AdDelegateManager::willPresentScreen() {
  deliver(AdDelegateCallback::WillPresentScreen, nullptr);
}
void AdDelegateManager::willDismissScreen() {
  deliver(AdDelegateCallback::WillDismissScreen, nullptr);
}
void AdDelegateManager::didDismissScreen() {
  deliver(AdDelegateCallback::DidDismissScreen, nullptr);
}
void AdDelegateManager::willLeaveApplication() {
  deliver(AdDelegateCallback::WillLeaveApplication, nullptr);
}

void AdDelegateManager::deliver(AdDelegateCallback event, const ErrorPtr& error) {
  // shared_from_this needs the manager to be owned by a shared_ptr, as create() makes it.
  // Capturing that pointer keeps the manager alive until the main thread has run the delivery.
  if (!RunLoop::isMainThread()) {
    // Delegates only ever run on the main thread; the sender waits.
    auto self = shared_from_this();
    RunLoop::main().performOnMainThreadAndWait(
        [self, event, error] { self->deliverOnMainThread(event, error); });
    return;
  }
  deliverOnMainThread(event, error);
}

void AdDelegateManager::deliverOnMainThread(AdDelegateCallback event, const ErrorPtr& error) {
  // A delegate may let the ad (and so this manager) go from its callback.
  if (auto self = weak_from_this().lock()) RunLoop::main().keepUntilEndOfPass(self);

  // Read before the first call: a delegate may clear the fields.
  AdBannerView* view = adView_;
  AdInterstitial* interstitial = interstitial_;
  // The lookup pins the banner delegate even when the view is null or the event is not
  // implemented, so it outlives anything its own callback lets go.
  auto bannerDelegate = didYouNilOutYourDelegate(bannerDelegate_, event);
  if (bannerDelegate && view) {
    switch (event) {
      case AdDelegateCallback::DidReceiveAd:
        bannerDelegate->adViewDidReceiveAd(*view);
        break;
      case AdDelegateCallback::DidFailToReceiveAd:
        bannerDelegate->adViewDidFailToReceiveAdWithError(*view, error);
        break;
      case AdDelegateCallback::WillPresentScreen:
        bannerDelegate->adViewWillPresentScreen(*view);
        break;
      case AdDelegateCallback::WillDismissScreen:
        bannerDelegate->adViewWillDismissScreen(*view);
        break;
      case AdDelegateCallback::DidDismissScreen:
        bannerDelegate->adViewDidDismissScreen(*view);
        break;
      case AdDelegateCallback::WillLeaveApplication:
        bannerDelegate->adViewWillLeaveApplication(*view);
        break;
    }
  }
  // The SDK's own interstitial delegate hears each event before the application's, and both get
  // the interstitial pointer read before the banner call.
  for (const auto* slot : {&sdkInterstitialDelegate_, &interstitialDelegate_}) {
    auto delegate = didYouNilOutYourDelegate(*slot, event);
    // A missing interstitial skips both slots, but each slot's delegate has still been pinned by
    // the lookup above.
    if (!delegate || !interstitial) continue;
    switch (event) {
      case AdDelegateCallback::DidReceiveAd:
        delegate->interstitialDidReceiveAd(*interstitial);
        break;
      case AdDelegateCallback::DidFailToReceiveAd:
        delegate->interstitialDidFailToReceiveAdWithError(*interstitial, error);
        break;
      case AdDelegateCallback::WillPresentScreen:
        delegate->interstitialWillPresentScreen(*interstitial);
        break;
      case AdDelegateCallback::WillDismissScreen:
        delegate->interstitialWillDismissScreen(*interstitial);
        break;
      case AdDelegateCallback::DidDismissScreen:
        delegate->interstitialDidDismissScreen(*interstitial);
        break;
      case AdDelegateCallback::WillLeaveApplication:
        delegate->interstitialWillLeaveApplication(*interstitial);
        break;
    }
  }
}

}  // namespace flumora
