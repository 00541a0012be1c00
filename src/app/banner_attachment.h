#pragma once

// The banner along the bottom edge of the menu and of the content screens
// that carry one: 320 by 50 points, its top 50 points above the bottom of
// the screen's view and centred on it, the topmost subview, loading ads of
// the configured ad unit by itself from then on.

#include <memory>

#include "ads/banner/ad_banner_view.h"
#include "platform/ui/view_controller.h"

namespace flumora::app {

// Made for `screen`, which presents the banner's own screens and must hold
// the result as long as its view lives.
std::shared_ptr<AdBannerView> attachBanner(ui::ViewController& screen);

}  // namespace flumora::app
