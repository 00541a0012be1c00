#include "app/banner_attachment.h"

#include "ads/foundation/ad_request.h"
#include "app/app_config.h"
#include "app/layouts.h"

namespace flumora::app {

std::shared_ptr<AdBannerView> attachBanner(ui::ViewController& screen) {
  const ui::ViewPtr& view = screen.view();
  auto banner = std::make_shared<AdBannerView>(bannerFrameIn(view->frame().size));
  banner->setAdUnitID(AppConfig::current().adUnitId);
  banner->setRootViewController(&screen);
  view->addSubview(banner);
  // A window resized later (rotated, maximised, shortened by the keyboard)
  // finds the banner on its bottom edge again.
  keepInBannerStrip(*view, banner);
  banner->loadRequest(AdRequest::request());
  return banner;
}

}  // namespace flumora::app
