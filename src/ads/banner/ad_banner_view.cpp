/*
 * Forwards each property and load of the banner to its loader, found in the private-object table
 * under the banner's address. The loader is made and registered in the constructor and removed in
 * the destructor. When no loader is found, getters give an empty string, null or false, and
 * setters and loads do nothing. A load without a root view controller never reaches the loader;
 * the delegate hears of an invalid-parameters error instead.
 */
#include "ads/banner/ad_banner_view.h"

#include "ads/banner/ad_banner_loader.h"
#include "ads/foundation/ad_delegate_manager.h"
#include "ads/foundation/ad_private_utilities.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_request_error.h"
#include "ads/foundation/ad_web_view.h"
#include "platform/core/log.h"

namespace flumora {

AdBannerView::AdBannerView(ui::Rect frame) : ui::View(frame) { commonInitializer(); }

void AdBannerView::commonInitializer() {
  setBackgroundColor(ui::Color::clear());
  // The loader takes this banner's bounds and adds its web view to it, and the table keeps it
  // under this banner's address until the destructor removes it.
  AdPrivateUtilities::setPrivateObject(AdObjectPrivate::initWithView(*this), this);
}

AdBannerView::~AdBannerView() {
  if (auto l = loader()) {
    // The loader's delayed calls and reload timer are stopped first, and only then is it told the
    // banner is going away.
    l->cancelPendingActions();
    l->detachView();
  }
  AdPrivateUtilities::removePrivateObjectForKey(this);
}

std::shared_ptr<AdObjectPrivate> AdBannerView::loader() const {
  return AdPrivateUtilities::privateObjectForKey<AdObjectPrivate>(this);
}

const std::string& AdBannerView::adUnitID() const {
  // Static, so the returned reference stays valid when there is no loader.
  static const std::string none;
  auto l = loader();
  return l ? l->adUnitID() : none;
}

void AdBannerView::setAdUnitID(std::string adUnitID) {
  if (auto l = loader()) l->setAdUnitID(std::move(adUnitID));
}

ui::ViewController* AdBannerView::rootViewController() const {
  auto l = loader();
  return l ? l->rootViewController() : nullptr;
}

void AdBannerView::setRootViewController(ui::ViewController* controller) {
  if (auto l = loader()) l->setRootViewController(controller);
}

std::weak_ptr<AdBannerViewDelegate> AdBannerView::delegate() const {
  auto l = loader();
  return l ? l->delegateManager()->bannerDelegate() : std::weak_ptr<AdBannerViewDelegate>();
}

void AdBannerView::setDelegate(std::weak_ptr<AdBannerViewDelegate> delegate) {
  auto l = loader();
  if (!l) return;
  l->delegateManager()->setBannerDelegate(std::move(delegate));
  l->delegateManager()->setAdView(this);
}

bool AdBannerView::hasAutoRefreshed() const {
  auto l = loader();
  return l && l->hasAutoRefreshed();
}

std::shared_ptr<AdWebView> AdBannerView::webView() const {
  auto l = loader();
  return l ? l->webView() : nullptr;
}

void AdBannerView::loadRequest(const std::shared_ptr<AdRequest>& request) {
  auto l = loader();
  if (!l) return;
  if (!l->rootViewController()) {
    logLine(
        "<Ads> Must set the rootViewController property of AdBannerView before calling "
        "loadRequest:");
    auto privateRequest = request ? AdRequestPrivate::privateFor(request) : nullptr;
    l->delegateManager()->didFailToReceiveAdWithError(
        AdRequestError::errorWithCode(AdRequestErrorInvalidParameters, privateRequest.get()));
    return;
  }
  l->loadRequest(request);
}

}  // namespace flumora
