#include "app/banner_attachment.h"

#include "ads/foundation/ad_request.h"
#include "app/app_config.h"

namespace flumora::app {

std::shared_ptr<AdBannerView> attachBanner(ui::ViewController& screen) {
  const ui::ViewPtr& view = screen.view();
  double height = view->frame().size.height;
  auto banner = std::make_shared<AdBannerView>(
      ui::Rect(0, height - kBannerHeight, kBannerWidth, kBannerHeight));
  // A window resized later keeps the banner on the bottom edge.
  banner->setAutoresizingMask(ui::AutoresizingFlexibleTopMargin);
  banner->setAdUnitID(AppConfig::current().adUnitId);
  banner->setRootViewController(&screen);
  view->addSubview(banner);
  banner->loadRequest(AdRequest::request());
  return banner;
}

}  // namespace flumora::app
