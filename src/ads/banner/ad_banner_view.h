#pragma once

// The view an application places on a screen to show banner ads. It keeps no
// state of its own: everything lives in its loader, the companion attached
// to it in the private-object table, which fetches, shows and refreshes the
// ads by itself once a request is loaded.

#include <memory>
#include <string>

#include "ads/foundation/ad_delegates.h"
#include "platform/core/live_count.h"
#include "platform/ui/view.h"

namespace flumora {

class AdObjectPrivate;
class AdRequest;
class AdWebView;

namespace ui {
class ViewController;
}

class AdBannerView : public ui::View {
 public:
  // The zero frame gives a banner to be placed later.
  explicit AdBannerView(ui::Rect frame = {});
  ~AdBannerView() override;

  const std::string& adUnitID() const;
  void setAdUnitID(std::string adUnitID);
  // The screen the banner presents its own screens from; not owned.
  ui::ViewController* rootViewController() const;
  void setRootViewController(ui::ViewController* controller);
  // Not owned; hears of received ads, failures and the banner's screens.
  std::weak_ptr<AdBannerViewDelegate> delegate() const;
  void setDelegate(std::weak_ptr<AdBannerViewDelegate> delegate);
  // Whether the ad shown came from a refresh rather than loadRequest.
  bool hasAutoRefreshed() const;
  std::shared_ptr<AdWebView> webView() const;

  // Loads an ad for the request (none: an empty request). Without a root
  // view controller nothing loads and the delegate hears of an error.
  void loadRequest(const std::shared_ptr<AdRequest>& request);

  // The companion that does the work.
  std::shared_ptr<AdObjectPrivate> loader() const;

 private:
  void commonInitializer();

  LiveCount<AdBannerView> live_;
};

}  // namespace flumora
