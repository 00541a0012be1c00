#pragma once

// The full-screen ad screens as the URL opener makes them: an in-app browser
// or a web-app screen, prepared with the opener's options. The application
// installs it once at start-up.

#include "ads/messages/ad_screen_factory.h"

namespace flumora {

class AdViewControllerFactory final : public AdScreenFactory {
 public:
  std::shared_ptr<AdBrowserScreen> makeBrowser(const AdScreenOptions& options) override;
  std::shared_ptr<AdWebAppScreen> makeWebApp(const AdScreenOptions& options) override;
  bool hasOpenScreen() const override;

  // Makes it the process's factory (AdScreenFactory::shared()).
  static void install();
};

}  // namespace flumora
