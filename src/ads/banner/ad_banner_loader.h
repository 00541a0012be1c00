#pragma once

// The banner's ad loader. It takes a request, makes sure the ad-building
// script is on disk and fresh, runs the script in a hidden web view to get
// the ad URL, fetches the ad HTML, shows it in the banner's web view, keeps
// the ad server's tracking URLs, reports to the application's delegate and
// loads again on a timer. Main thread only.
//
// The timer only reloads a banner the user can see: while the banner is
// hidden, covered by another screen, out of the window or in a minimised
// window the refresh waits, the ad on show stays, and on showing again a
// refresh that fell due meanwhile runs at once (else the timer goes on with
// what was left).
//
// Every path ends in a state from which the next load can start, and every
// failure leaves a next attempt scheduled: the build page must start and
// its script answer, each within a time-out, the ad page must render within
// one, and failed loads retry with a growing interval (AdReloadSchedule).
//
// The host may let the banner (and with it this loader) go from any delegate
// call; every way into the loader from outside (a load, the cached files'
// reports, the page's delegate, timers and notifications) holds it until it
// returns.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/banner/ad_heavy_ad_watch.h"
#include "ads/banner/ad_reload_schedule.h"
#include "ads/foundation/ad_cached_file.h"
#include "ads/foundation/ad_click_tracker.h"
#include "ads/messages/ad_loader_interface.h"
#include "platform/core/notification_center.h"
#include "platform/core/run_loop.h"
#include "platform/ui/geometry.h"
#include "platform/ui/visibility.h"
#include "platform/ui/web_engine.h"

namespace flumora {

class AdBannerView;
class AdRequest;
class AdWebViewDelegate;
class UserDefaults;

namespace ui {
class WebView;
class WebViewDelegate;
}  // namespace ui

class AdObjectPrivate : public AdLoaderInterface,
                        public AdCachedFileDelegate,
                        public AdClickTrackerDelegate,
                        public std::enable_shared_from_this<AdObjectPrivate> {
 public:
  static constexpr std::string_view kStoreIdentifier = "AdObjectPrivate";
  static constexpr std::string_view kExpireDateKey = "expireDate";
  static constexpr std::string_view kApplicationTimeoutKey = "applicationTimeout";
  // How long a checked script is taken as fresh.
  static constexpr double kScriptFreshSeconds = 86400;
  // How soon the next ad comes after the ad page's process ended.
  static constexpr double kRecoverySeconds = 1;

  // A loader with its own web view of that frame, not yet in a banner.
  static std::shared_ptr<AdObjectPrivate> initWithFrame(ui::Rect frame);
  // The loader of `banner`: the banner's bounds, its web view added to it.
  static std::shared_ptr<AdObjectPrivate> initWithView(AdBannerView& banner);
  // Stops everything; the web views are emptied and let go.
  ~AdObjectPrivate() override;
  AdObjectPrivate(const AdObjectPrivate&) = delete;
  AdObjectPrivate& operator=(const AdObjectPrivate&) = delete;

  // The user defaults holding the script's check date and the interstitial
  // time-out (default: the standard user defaults).
  static void useUserDefaults(std::shared_ptr<UserDefaults> defaults);

  void loadRequest(const std::shared_ptr<AdRequest>& request);
  void loadInterstitialRequest(const std::shared_ptr<AdRequest>& request);
  // Cancels the delayed calls aimed at the loader and stops the reload timer.
  void cancelPendingActions();
  // The application's own hold on refreshes: stopped, no reload is scheduled
  // (the ad on show stays); resumed, the refresh goes on with the server's
  // interval, still only while the banner can be seen.
  void stopRefresh();
  void resumeRefresh();
  bool refreshStopped() const { return refreshStopped_; }
  // The banner is going away.
  void detachView();

  // The URLs of a blank-separated header field appended to `array` (made
  // only when there is something to add).
  static std::optional<std::vector<Url>> createOrReuseArray(std::optional<std::vector<Url>> array,
                                                            std::string_view header);

  const std::string& adUnitID() const { return adUnitID_; }
  void setAdUnitID(std::string id) { adUnitID_ = std::move(id); }
  void setRootViewController(ui::ViewController* c) { rootViewController_ = c; }
  AdBannerView* adView() const { return adView_; }
  bool hasAutoRefreshed() const { return hasAutoRefreshed_; }
  std::optional<std::string> adHTMLString() const;
  std::optional<Url> adHTMLBaseURL() const;
  const std::shared_ptr<AdCachedFile>& adHTML() const { return adHTML_; }
  bool isMakingRequest() const;

  // What tests and benchmarks look at.
  const std::shared_ptr<ui::WebView>& buildAdWebView() const { return buildAdWebView_; }
  const TimerPtr& reloadTimer() const { return reloadTimer_; }
  double reloadSeconds() const { return schedule_.reloadSeconds(); }
  int consecutiveFailures() const { return schedule_.consecutiveFailures(); }
  size_t trackerCount() const { return trackers_.size(); }

  // AdLoaderInterface
  int state() const override { return state_; }
  void changeState(int state) override;
  // An ad nobody pressed that costs too much is taken down; the next
  // refresh brings the next one.
  void scheduleHeavyAdCheck();
  void checkHeavyAd();
  void unloadHeavyAd(const std::string& why);
  // The process of the banner's pages ended (a crash, a memory kill, ours).
  void pageProcessDidEnd(ui::PageProcessEnd why);
  double timeLastLoaded() const override { return timeLastLoaded_; }
  ui::ViewController* rootViewController() const override { return rootViewController_; }
  std::shared_ptr<AdDelegateManager> delegateManager() const override { return delegateManager_; }
  std::shared_ptr<AdWebView> webView() const override { return webView_; }
  std::shared_ptr<AdRequestPrivate> request() const override { return request_; }
  int supportedOrientations() const override { return supportedOrientations_; }
  std::vector<Url> pendingTrackingURLs() const override {
    return pendingTrackingURLs_.value_or(std::vector<Url>{});
  }
  std::vector<Url> pendingClickURLs() const override {
    return pendingClickURLs_.value_or(std::vector<Url>{});
  }
  void trackURLs(const std::vector<Url>& urls) override;

  // AdCachedFileDelegate
  void downloadDidEnd(AdCachedFile& file) override;
  void downloadDidFail(AdCachedFile& file, const ErrorPtr& error) override;
  ErrorPtr shouldRedirectToURL(AdCachedFile& file, const Url& url) override;

  // AdClickTrackerDelegate
  void trackerDidRedirect(AdClickTracker& tracker, const Url& url) override;
  void trackerDidFailWithError(AdClickTracker& tracker, const ErrorPtr& error) override;

  // The ad being rendered has loaded (it is shown) or failed to load.
  void adPageDidLoad();
  void adPageDidFail();

  explicit AdObjectPrivate(ui::Rect frame);

 private:
  class BannerPageDelegate;
  class BuildPageDelegate;

  void observeApplication();
  void loadPrivateRequest(std::shared_ptr<AdRequestPrivate> request, bool autoRefresh);
  void ensureSupportFiles();
  void buildAdUrl();
  void startBuildTimer();
  void buildPageDidStart(ui::WebView& webView);
  void dismantleBuildView();
  void scriptAnswered(const Notification& notification);
  void loadAdURL(const Dictionary& answer);
  void buildTimedOut();
  void renderTimedOut();
  void loadHTMLFromURL(const Url& url);
  void setAdHTML(std::shared_ptr<AdCachedFile> file);
  void processHTTPHeaders(const AdCachedFile& file);
  void showAd();
  void failedToDownloadJavaScriptWithError(const ErrorPtr& error);
  void failedAdRequestWithError(const ErrorPtr& error, const AdCachedFile& file);
  // Reports `code` against the current request, enters the failed state and
  // schedules the next attempt.
  void failWithCode(long code, std::optional<std::string> refreshField = std::nullopt);
  void report(long code);

  void scheduleReloadTimer(double seconds);
  void startReloadTimer(double seconds);
  void resetReloadTimer();
  bool bannerOnScreen() const;
  void bannerVisibilityChanged(bool visible);
  void activateReloadTimer();
  void deactivateReloadTimer();
  void reloadCurrentRequest();
  void appDidBackground();
  void appDidForeground();
  void adWillPresentFullScreen();
  void adDidRelinquishFullScreen();
  void scheduleCleanupTrackers();
  void cleanupTrackers();
  std::optional<std::string> refreshField(const AdCachedFile& file) const;

  AdBannerView* adView_ = nullptr;
  std::string adUnitID_;
  std::shared_ptr<AdDelegateManager> delegateManager_;
  ui::ViewController* rootViewController_ = nullptr;
  std::shared_ptr<AdWebView> webView_;
  std::shared_ptr<ui::WebView> buildAdWebView_;
  std::shared_ptr<ui::WebViewDelegate> webViewDelegate_;
  std::shared_ptr<AdWebViewDelegate> buildAdWebViewDelegate_;
  std::shared_ptr<AdCachedFile> buildAdJS_;
  std::shared_ptr<AdCachedFile> adHTML_;
  std::shared_ptr<AdRequestPrivate> request_;
  int state_ = 0;
  bool refreshStopped_ = false;
  double timeLastLoaded_ = 0;
  std::set<std::shared_ptr<AdClickTracker>> trackers_;
  std::optional<std::vector<Url>> pendingTrackingURLs_;
  std::optional<std::vector<Url>> pendingClickURLs_;
  TimerPtr reloadTimer_;
  AdReloadSchedule schedule_;
  bool hasAutoRefreshed_ = false;
  // Whether the load under way is a refresh.
  bool refreshing_ = false;
  int supportedOrientations_ = 1;

  // Waits with a limit: the build page's start, then the script's answer;
  // the ad page's load.
  TimerPtr buildTimer_;
  bool buildPageStarted_ = false;
  TimerPtr renderTimer_;
  // Samples the shown ad's cost while nobody has pressed it.
  AdHeavyAdWatch heavyWatch_;
  TimerPtr heavyTimer_;
  // Reloads wait while the application is in the background or a
  // full-screen ad is up.
  bool inBackground_ = false;
  bool fullScreen_ = false;
  // Whether the banner can be seen; while it cannot, the reload waits with
  // its due time (monotonic seconds) here instead of on a timer.
  std::unique_ptr<ui::VisibilityWatch> visibility_;
  std::optional<double> heldReloadDue_;
  std::vector<NotificationCenter::Token> appObservers_;
  std::vector<NotificationCenter::Token> buildObservers_;
};

}  // namespace flumora
