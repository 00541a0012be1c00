/*
 * Builds the two kinds of full-screen ad screen, each a new object with the opener's options
 * applied. It answers whether an ad screen is up from the process-wide count that every presented
 * ad screen raises.
 */
#include "ads/screens/ad_view_controller_factory.h"

#include "ads/screens/ad_browser_controller.h"
#include "ads/screens/ad_web_app_view_controller.h"

namespace flumora {

std::shared_ptr<AdBrowserScreen> AdViewControllerFactory::makeBrowser(
    const AdScreenOptions& options) {
  auto browser = std::make_shared<AdBrowserController>();
  browser->applyOptions(options);
  return browser;
}

std::shared_ptr<AdWebAppScreen> AdViewControllerFactory::makeWebApp(
    const AdScreenOptions& options) {
  auto screen = std::make_shared<AdWebAppViewController>();
  screen->applyOptions(options);
  return screen;
}

bool AdViewControllerFactory::hasOpenScreen() const {
  return AdViewController::openScreenCount() > 0;
}

void AdViewControllerFactory::install() {
  AdScreenFactory::setShared(std::make_shared<AdViewControllerFactory>());
}

}  // namespace flumora
