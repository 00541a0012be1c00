#include "ads/banner/ad_banner_loader.h"

#include <glib.h>

#include <utility>

#include "ads/banner/ad_banner_view.h"
#include "ads/banner/ad_build_page.h"
#include "ads/banner/ad_response_headers.h"
#include "ads/foundation/ad_delegate_manager.h"
#include "ads/foundation/ad_macros.h"
#include "ads/foundation/ad_network_utilities.h"
#include "ads/foundation/ad_notification_center.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_request_error.h"
#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_statistics_core.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_web_view_delegate.h"
#include "ads/messages/ad_web_view_delegate_banner.h"
#include "ads/screens/ad_view_controller.h"
#include "ads/signals/ad_signals.h"
#include "ads/signals/ad_timing.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/web_view.h"

namespace flumora {

namespace {

constexpr std::string_view kLoadAdURL = "loadAdURL";
constexpr std::string_view kInvalidRequest = "invalidRequest";
constexpr std::string_view kUnableToServe = "unableToServe";

std::shared_ptr<UserDefaults>& defaultsOverride() {
  static std::shared_ptr<UserDefaults> store;
  return store;
}

std::shared_ptr<UserDefaults> loaderDefaults() { return defaultsOverride(); }

UserDefaults& userDefaults() {
  return defaultsOverride() ? *defaultsOverride() : UserDefaults::standardUserDefaults();
}

// Whether the application has finished launching: observed from the first
// use of a loader until the launch notification arrives.
struct LaunchWatch {
  bool finished = false;
  NotificationCenter::Token token = 0;

  static LaunchWatch& shared() {
    static LaunchWatch* watch = [] {
      auto* w = new LaunchWatch();
      w->token = NotificationCenter::defaultCenter().addObserver(
          w, std::string(UIApplicationDidFinishLaunchingNotification), nullptr,
          [w](const Notification&) {
            w->finished = true;
            NotificationCenter::defaultCenter().removeObserver(w->token);
          });
      return w;
    }();
    return *watch;
  }
};

// Loads wait only while the application is in the background. A window that
// merely lost the focus (inactive) is still on screen, and a load refused
// then would leave the banner without its next refresh.
bool applicationAllowsLoads() {
  if (!LaunchWatch::shared().finished) return true;
  return ui::Application::shared().applicationState() != ui::ApplicationState::Background;
}

Dictionary rectDictionary(ui::Rect r) {
  return Dictionary{{"x", Value(r.origin.x)},
                    {"y", Value(r.origin.y)},
                    {"w", Value(r.size.width)},
                    {"h", Value(r.size.height)}};
}

std::string trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool isCancelledLoad(const ErrorPtr& error) {
  return error && error->domain() == ui::kWebLoadCancelledDomain &&
         error->code() == ui::kWebLoadCancelledCode;
}

}  // namespace

// The banner page's delegate, with two changes. Only a failure of the ad
// being rendered fails the ad: in every other state the page on screen is an
// earlier one (the script being checked, the next ad being built or fetched,
// a failure already reported), and a cancelled load (replaced by the next
// page) is no failure at all. And the loader hears when its page has
// rendered or failed, to schedule the next load. Each callback holds the
// loader: the host may let the banner go from the delegate calls made here.
class AdObjectPrivate::BannerPageDelegate final : public AdBannerWebViewDelegate {
 public:
  explicit BannerPageDelegate(AdObjectPrivate& loader)
      : AdBannerWebViewDelegate(loader), loader_(loader) {}

  void pageProcessDidEnd(ui::WebView&, ui::PageProcessEnd why) override {
    auto keep = loader_.weak_from_this().lock();
    loader_.pageProcessDidEnd(why);
  }

  bool shouldStartLoad(ui::WebView& webView, const net::UrlRequest& request,
                       const ui::NavigationAction& action) override {
    auto keep = loader_.weak_from_this().lock();
    return AdBannerWebViewDelegate::shouldStartLoad(webView, request, action);
  }

  void didFinishLoad(ui::WebView& webView) override {
    auto keep = loader_.weak_from_this().lock();
    bool rendering = loader_.state() == kAdStateRenderingAd;
    AdBannerWebViewDelegate::didFinishLoad(webView);
    if (rendering && loader_.state() == kAdStateShowingAd) loader_.adPageDidLoad();
  }

  void didFailLoad(ui::WebView& webView, ErrorPtr error) override {
    auto keep = loader_.weak_from_this().lock();
    if (loader_.state() != kAdStateRenderingAd || isCancelledLoad(error)) {
      AdWebViewDelegate::didFailLoad(webView, error);
      return;
    }
    AdBannerWebViewDelegate::didFailLoad(webView, error);
    if (loader_.state() == kAdStateFailed) loader_.adPageDidFail();
  }

 private:
  AdObjectPrivate& loader_;
};

// The build page's delegate, which also tells the loader when the page has
// started: the script's time runs from then, not from the view's making,
// since the engine may first have to bring up a page process (seconds on a
// busy machine).
class AdObjectPrivate::BuildPageDelegate final : public AdWebViewDelegate {
 public:
  explicit BuildPageDelegate(AdObjectPrivate& loader) : loader_(loader) {}

  // The build page shares the banner's process: its end is the banner's.
  void pageProcessDidEnd(ui::WebView&, ui::PageProcessEnd why) override {
    auto keep = loader_.weak_from_this().lock();
    loader_.pageProcessDidEnd(why);
  }

  void didStartLoad(ui::WebView& webView) override {
    auto keep = loader_.weak_from_this().lock();
    AdWebViewDelegate::didStartLoad(webView);
    loader_.buildPageDidStart(webView);
  }

 private:
  AdObjectPrivate& loader_;
};

void AdObjectPrivate::useUserDefaults(std::shared_ptr<UserDefaults> defaults) {
  defaultsOverride() = std::move(defaults);
}

AdObjectPrivate::AdObjectPrivate(ui::Rect frame)
    : AdClickTrackerDelegate(
          {AdClickTrackerCallback::DidRedirect, AdClickTrackerCallback::DidFail}) {
  LaunchWatch::shared();
  delegateManager_ = AdDelegateManager::create();
  webView_ = AdWebView::initWithFrame(frame);
  webView_->setScalesPageToFit(false);
  webView_->setMediaPlaybackRequiresUserAction(true);
  // The creative is made for the banner's frame: zoomed by a large text
  // setting it would no longer fit.
  webView_->setFollowsTextScale(false);
  webView_->setHidden(true);
}

std::shared_ptr<AdObjectPrivate> AdObjectPrivate::initWithFrame(ui::Rect frame) {
  auto loader = std::make_shared<AdObjectPrivate>(frame);
  // The delegate keeps a reference to the loader: made once the loader is whole.
  loader->webViewDelegate_ = std::make_shared<BannerPageDelegate>(*loader);
  loader->observeApplication();
  return loader;
}

std::shared_ptr<AdObjectPrivate> AdObjectPrivate::initWithView(AdBannerView& banner) {
  auto loader = initWithFrame(banner.bounds());
  loader->adView_ = &banner;
  banner.addSubview(loader->webView_);
  std::weak_ptr<AdObjectPrivate> weak = loader;
  loader->visibility_ = std::make_unique<ui::VisibilityWatch>(banner, [weak](bool visible) {
    if (auto self = weak.lock()) self->bannerVisibilityChanged(visible);
  });
  return loader;
}

void AdObjectPrivate::observeApplication() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::weak_ptr<AdObjectPrivate> weak = weak_from_this();
  auto on = [&](std::string_view name, void (AdObjectPrivate::*method)()) {
    appObservers_.push_back(
        center.addObserver(this, std::string(name), nullptr, [weak, method](const Notification&) {
          if (auto self = weak.lock()) ((*self).*method)();
        }));
  };
  // The platform version check for the background notifications always
  // holds here, so the older resign/become-active pair is never observed: a
  // window that merely loses the focus keeps its banner refreshing.
  on(UIApplicationDidEnterBackgroundNotification, &AdObjectPrivate::appDidBackground);
  on(UIApplicationWillEnterForegroundNotification, &AdObjectPrivate::appDidForeground);
  on(AdViewControllerWillPresentFullScreen, &AdObjectPrivate::adWillPresentFullScreen);
  on(AdViewControllerDidRelinquishFullScreen, &AdObjectPrivate::adDidRelinquishFullScreen);
}

AdObjectPrivate::~AdObjectPrivate() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  for (auto token : appObservers_) center.removeObserver(token);
  visibility_.reset();
  RunLoop::main().cancelPreviousPerformRequests(this);
  resetReloadTimer();
  if (renderTimer_) renderTimer_->invalidate();
  if (webView_) {
    webView_->setDelegate(nullptr);
    webView_->loadHTMLString("", "");
  }
  webViewDelegate_.reset();
  dismantleBuildView();
  if (buildAdJS_) buildAdJS_->setDelegate(nullptr);
  setAdHTML(nullptr);
  request_.reset();
  if (delegateManager_) delegateManager_->setAdView(nullptr);
  delegateManager_.reset();
  for (const auto& tracker : trackers_) {
    tracker->setDelegate(nullptr);
    tracker->reset();
  }
  trackers_.clear();
}

void AdObjectPrivate::detachView() {
  visibility_.reset();
  adView_ = nullptr;
  if (delegateManager_) delegateManager_->setAdView(nullptr);
}

// Loading.

bool AdObjectPrivate::isMakingRequest() const {
  return state_ != kAdStateIdle && state_ != kAdStateScriptFailed && state_ != kAdStateShowingAd &&
         state_ != kAdStateFailed;
}

void AdObjectPrivate::loadRequest(const std::shared_ptr<AdRequest>& request) {
  // No request means a new empty one; a request of another kind means none.
  std::shared_ptr<AdRequestPrivate> p =
      request ? AdRequestPrivate::privateFor(request) : std::make_shared<AdRequestPrivate>();
  loadPrivateRequest(std::move(p), false);
}

void AdObjectPrivate::loadInterstitialRequest(const std::shared_ptr<AdRequest>& request) {
  std::shared_ptr<AdRequestPrivate> p =
      request ? AdRequestPrivate::privateFor(request) : std::make_shared<AdRequestPrivate>();
  if (p) p->setInterstitialAd(true);
  loadPrivateRequest(std::move(p), false);
}

void AdObjectPrivate::loadPrivateRequest(std::shared_ptr<AdRequestPrivate> request,
                                         bool autoRefresh) {
  if (isMakingRequest() || !applicationAllowsLoads()) return;
  auto keep = weak_from_this().lock();
  // The platform minimum (3.0) is always met on the systems this runs on.
  if (!AdRequestPrivate::deviceAtLeastMinimumOSMajorVersion(3, 0)) {
    delegateManager_->didFailToReceiveAdWithError(
        AdRequestError::errorWithCode(AdRequestErrorOSTooOld, request.get()));
    changeState(kAdStateFailed);
    return;
  }
  // A new load from the application replaces the ad at once; a refresh
  // counts only once its ad is shown (a failed one leaves the ad on screen).
  if (!autoRefresh) hasAutoRefreshed_ = false;
  refreshing_ = autoRefresh;
  if (request != request_) {
    request_ = request ? AdRequestPrivate::initWithRequest(*request)
                       : std::make_shared<AdRequestPrivate>();
  }
  AdStatistics& stats = AdStatistics::sharedStatistics();
  if (!stats.timingNamed(kAdParameterTimeSinceFirstRequest)) {
    stats.startTimingNamed(kAdParameterTimeSinceFirstRequest);
  }
  request_->setCounter(int32_t(stats.incrementAdRequestCount()));
  changeState(kAdStateBuildingURL);
  ensureSupportFiles();
}

void AdObjectPrivate::ensureSupportFiles() {
  if (!buildAdJS_) {
    buildAdJS_ = AdCachedFile::initWithDelegate(
        this, AdSettings::current().scriptBaseUrl() + std::string(AdBuildPage::kScriptPath));
    changeState(kAdStateFetchingScript);
  }
  if (!buildAdJS_) {
    // A script host that makes no URL: nothing can be fetched.
    failedToDownloadJavaScriptWithError(nullptr);
    return;
  }
  AdStatisticsCore store(std::string(kStoreIdentifier), loaderDefaults());
  double now = currentClock().secondsSince2001();
  const Value& expire = store.dateForKey(kExpireDateKey);
  if (expire.isDate() && expire.dateValue() >= now) {
    auto script = buildAdJS_->content();
    if (script && !script->empty()) {
      buildAdUrl();
      return;
    }
  }
  store.setDate(Value::date(now + kScriptFreshSeconds), kExpireDateKey);
  store.synchronize();
  changeState(kAdStateFetchingScript);
  buildAdJS_->validate();
}

void AdObjectPrivate::buildAdUrl() {
  auto script = buildAdJS_ ? buildAdJS_->content() : std::nullopt;
  if (!script || script->empty()) {
    failedToDownloadJavaScriptWithError(nullptr);
    return;
  }
  changeState(kAdStateBuildingURL);
  Dictionary parameters = request_->parameters();
  if (!adUnitID_.empty()) parameters.set("slotname", Value(adUnitID_));
  if (request_->isInterstitialAd()) {
    parameters.set("format", Value("interstitial_mb"));
  } else {
    ui::View* frameSource = adView_ ? static_cast<ui::View*>(adView_) : webView_.get();
    parameters.set("ad_frame", Value(rectDictionary(frameSource->frame())));
    parameters.set("ad_bounds", Value(rectDictionary(frameSource->bounds())));
  }
  std::string json = AdMacros::jsonify(Value(std::move(parameters))).value_or("");

  dismantleBuildView();
  buildAdWebViewDelegate_ = std::make_shared<BuildPageDelegate>(*this);
  // The build page and the ad come from the same network: one engine process
  // serves both.
  buildAdWebView_ = std::make_shared<ui::WebView>(ui::Rect(0, 0, 1, 1), webView_.get());
  buildAdWebView_->setHidden(true);
  // The script answers through a chain of short timers in a page nobody
  // sees: this page alone keeps its timers at full pace, and only while it
  // builds (the view goes with the answer).
  buildAdWebView_->setThrottlesTimersWhenHidden(false);
  buildAdWebView_->setDelegate(buildAdWebViewDelegate_.get());
  AdNotificationCenter& center = AdNotificationCenter::defaultCenter();
  std::weak_ptr<AdObjectPrivate> weak = weak_from_this();
  for (std::string_view name : {kLoadAdURL, kInvalidRequest, kUnableToServe}) {
    buildObservers_.push_back(center.addObserver(this, std::string(name),
                                                 std::shared_ptr<const void>(buildAdWebView_),
                                                 [weak](const Notification& n) {
                                                   if (auto self = weak.lock())
                                                     self->scriptAnswered(n);
                                                 }));
  }
  // A page that never starts must not hold the banner either: it gets the
  // same time to start as the script gets to answer once it has.
  startBuildTimer();
  buildAdWebView_->loadHTMLString(AdBuildPage::html(*script, json),
                                  AdSettings::current().adServerBaseUrl());
}

void AdObjectPrivate::startBuildTimer() {
  if (buildTimer_) buildTimer_->invalidate();
  std::weak_ptr<AdObjectPrivate> weak = weak_from_this();
  buildTimer_ =
      RunLoop::main().scheduleTimer(AdSettings::current().buildTimeout, false, [weak](Timer&) {
        if (auto self = weak.lock()) self->buildTimedOut();
      });
}

void AdObjectPrivate::buildPageDidStart(ui::WebView& webView) {
  if (&webView != buildAdWebView_.get() || buildPageStarted_ || state_ != kAdStateBuildingURL)
    return;
  buildPageStarted_ = true;
  // A script that throws or never answers must not hold the banner.
  startBuildTimer();
}

void AdObjectPrivate::dismantleBuildView() {
  if (buildTimer_) buildTimer_->invalidate();
  buildTimer_.reset();
  buildPageStarted_ = false;
  AdNotificationCenter& center = AdNotificationCenter::defaultCenter();
  for (auto token : buildObservers_) center.removeObserver(token);
  buildObservers_.clear();
  if (buildAdWebView_) {
    buildAdWebView_->setDelegate(nullptr);
    buildAdWebView_->stopLoading();
  }
  buildAdWebView_.reset();
  buildAdWebViewDelegate_.reset();
}

void AdObjectPrivate::scriptAnswered(const Notification& notification) {
  // The answer's parameters outlive the web view that sent them.
  Dictionary answer = notification.userInfo;
  std::string name = notification.name;
  dismantleBuildView();
  if (name == kLoadAdURL) {
    loadAdURL(answer);
    return;
  }
  logLine((name == kUnableToServe ? "<Ads> Unable to serve: " : "<Ads> Invalid Request: ") +
          Value(answer).description());
  failWithCode(AdRequestErrorInvalidParameters);
}

void AdObjectPrivate::loadAdURL(const Dictionary& answer) {
  if (answer.contains("errors")) {
    failWithCode(AdRequestErrorInvalidParameters);
    return;
  }
  std::optional<Url> url;
  if (const Value* text = answer.find("url"); text && text->isString()) {
    url = Url::fromString(text->str());
  }
  // Only web URLs: the answer is text from a page, and the ad is fetched
  // with the application's own connection.
  std::string scheme = url ? url->scheme() : "";
  for (char& c : scheme) c = char(g_ascii_tolower(c));
  if (!url || (scheme != "http" && scheme != "https") || url->host().empty()) {
    logLine("<Ads> Ad URL refused: not an http or https URL");
    failWithCode(AdRequestErrorInvalidParameters);
    return;
  }
  changeState(kAdStateLoadingAd);
  std::string type;
  if (const Value* t = answer.find("type"); t && t->isString()) type = std::string(t->str());
  ad_gig(AdRequestPrivate::requestTypeFromString(type), AdRequest::sdkVersion());
  Dictionary spam = request_->spamSignals();
  if (!spam.empty()) {
    if (auto withSignals = AdNetworkUtilities::appendQueryParameters(spam, *url)) {
      url = std::move(withSignals);
    }
  }
  if (type == "mediation") {
    if (auto numbered = AdNetworkUtilities::appendQueryKey("seq_num", Value("1"), *url)) {
      url = std::move(numbered);
    }
  }
  AdStatistics::sharedStatistics().startTimingNamed(kAdParameterPriorRequestLatency);
  loadHTMLFromURL(*url);
}

void AdObjectPrivate::buildTimedOut() {
  if (!buildAdWebView_ || state_ != kAdStateBuildingURL) return;
  bool started = buildPageStarted_;
  dismantleBuildView();
  logLine(started ? "<Ads> The ad-building script did not answer in time"
                  : "<Ads> The ad-building page did not start in time");
  failWithCode(AdRequestErrorTimeout);
  // A page that cannot even start in the banner's process finds it stuck
  // (an ad in it that never returns): the next build gets a fresh one.
  if (!started) webView_->terminatePageProcess();
}

void AdObjectPrivate::loadHTMLFromURL(const Url& url) {
  setAdHTML(AdCachedFile::initWithDelegate(this, url));
}

void AdObjectPrivate::setAdHTML(std::shared_ptr<AdCachedFile> file) {
  if (file == adHTML_) return;
  if (adHTML_) {
    adHTML_->setDelegate(nullptr);
    adHTML_->invalidate();
  }
  adHTML_ = std::move(file);
  pendingTrackingURLs_.reset();
  pendingClickURLs_.reset();
  if (adHTML_) adHTML_->validate();
}

std::optional<std::string> AdObjectPrivate::adHTMLString() const {
  return adHTML_ ? adHTML_->content() : std::nullopt;
}

std::optional<Url> AdObjectPrivate::adHTMLBaseURL() const {
  if (!adHTML_) return std::nullopt;
  return adHTML_->httpDestinationURL();
}

// The cached files' reports.

void AdObjectPrivate::downloadDidEnd(AdCachedFile& file) {
  auto keep = weak_from_this().lock();
  if (&file == buildAdJS_.get()) {
    buildAdUrl();
  } else if (&file == adHTML_.get()) {
    processHTTPHeaders(file);
    showAd();
  }
}

void AdObjectPrivate::downloadDidFail(AdCachedFile& file, const ErrorPtr& error) {
  auto keep = weak_from_this().lock();
  if (&file == buildAdJS_.get()) {
    failedToDownloadJavaScriptWithError(error);
  } else if (&file == adHTML_.get()) {
    failedAdRequestWithError(error, file);
  }
}

ErrorPtr AdObjectPrivate::shouldRedirectToURL(AdCachedFile& file, const Url&) {
  processHTTPHeaders(file);
  return nullptr;
}

void AdObjectPrivate::failedToDownloadJavaScriptWithError(const ErrorPtr& error) {
  (void)error;
  changeState(kAdStateScriptFailed);
  auto script = buildAdJS_ ? buildAdJS_->content() : std::nullopt;
  if (script && !script->empty()) {
    buildAdUrl();
    return;
  }
  delegateManager_->didFailToReceiveAdWithError(
      AdRequestError::errorWithCode(AdRequestErrorNetwork, nullptr));
  // Without a next attempt a first launch with the script host down would
  // end this banner for good.
  scheduleReloadTimer(schedule_.afterFailure(std::nullopt, AdSettings::current()));
}

void AdObjectPrivate::failedAdRequestWithError(const ErrorPtr& error, const AdCachedFile& file) {
  (void)error;
  int status = file.httpStatusCode();
  long code = AdRequestErrorNetwork;
  if (status == 400) {
    logLine(
        "<Ads> Server rejected ad parameters.  Typically this is because the ad unit ID is "
        "incorrect.");
    code = AdRequestErrorInvalidParameters;
  } else if (status >= 400) {
    code = AdRequestErrorServer;
  }
  failWithCode(code, refreshField(file));
}

void AdObjectPrivate::failWithCode(long code, std::optional<std::string> field) {
  changeState(kAdStateFailed);
  report(code);
  scheduleReloadTimer(schedule_.afterFailure(field, AdSettings::current()));
}

void AdObjectPrivate::report(long code) {
  if (!delegateManager_) return;
  delegateManager_->didFailToReceiveAdWithError(
      AdRequestError::errorWithCode(code, request_.get()));
}

std::optional<std::string> AdObjectPrivate::refreshField(const AdCachedFile& file) const {
  auto field = file.httpHeaders().value(kAdsRefreshRateHeader);
  if (field && field->empty()) return std::nullopt;
  return field;
}

void AdObjectPrivate::processHTTPHeaders(const AdCachedFile& file) {
  const net::HttpHeaders& headers = file.httpHeaders();
  if (auto field = headers.value(kAdsTrackingUrlsHeader)) {
    pendingTrackingURLs_ = createOrReuseArray(std::move(pendingTrackingURLs_), *field);
  }
  if (auto field = headers.value(kAdsClickTrackingUrlsHeader)) {
    pendingClickURLs_ = createOrReuseArray(std::move(pendingClickURLs_), *field);
  }
  if (auto name = headers.value(kAdsOrientationHeader)) {
    if (AdOrientation code = orientationFromString(*name)) supportedOrientations_ = code;
  }
  if (auto field = headers.value(kAdsInterstitialTimeoutHeader); field && !field->empty()) {
    if (auto seconds = AdResponseHeaders::secondsFromField(*field)) {
      UserDefaults& defaults = userDefaults();
      defaults.setDouble(float(*seconds), kApplicationTimeoutKey);
      defaults.synchronize();
    }
  }
}

std::optional<std::vector<Url>> AdObjectPrivate::createOrReuseArray(
    std::optional<std::vector<Url>> array, std::string_view header) {
  std::vector<Url> urls = AdResponseHeaders::urlsFromField(header);
  if (urls.empty()) return array;
  if (!array) array.emplace();
  array->insert(array->end(), urls.begin(), urls.end());
  return array;
}

void AdObjectPrivate::showAd() {
  Url base = adHTML_->httpDestinationURL();
  std::string text = trimmed(adHTML_->content().value_or(""));
  std::optional<std::string> field = refreshField(*adHTML_);
  if (text.empty()) {
    // No ad is a failed load too: it must not end the refreshes.
    failWithCode(AdRequestErrorNoAd, field);
    return;
  }
  // The next load is scheduled once the page has rendered or failed (or
  // timed out): only a shown ad ends the back-off. Nothing the ad before
  // stored outlives it.
  webView_->clearWebsiteData();
  changeState(kAdStateRenderingAd);
  webView_->loadHTMLString(text, base.absoluteString());
}

void AdObjectPrivate::adPageDidLoad() {
  std::optional<std::string> field = adHTML_ ? refreshField(*adHTML_) : std::nullopt;
  scheduleReloadTimer(schedule_.afterSuccess(field, AdSettings::current()));
}

void AdObjectPrivate::adPageDidFail() {
  scheduleReloadTimer(schedule_.afterFailure(std::nullopt, AdSettings::current()));
}

void AdObjectPrivate::renderTimedOut() {
  if (state_ != kAdStateRenderingAd) return;
  logLine("<Ads> The ad page did not finish loading in time");
  failWithCode(AdRequestErrorTimeout);
  // A page that loads for so long may never return from its script: only
  // the end of its process stops it for sure, and the next ad's page (and
  // the build page sharing the process) start in a fresh one.
  webView_->terminatePageProcess();
}

void AdObjectPrivate::changeState(int state) {
  if (state == state_) return;
  state_ = state;
  if (renderTimer_) renderTimer_->invalidate();
  renderTimer_.reset();
  if (state == kAdStateRenderingAd) {
    std::weak_ptr<AdObjectPrivate> weak = weak_from_this();
    renderTimer_ =
        RunLoop::main().scheduleTimer(AdSettings::current().renderTimeout, false, [weak](Timer&) {
          if (auto self = weak.lock()) self->renderTimedOut();
        });
  }
  if (state == kAdStateShowingAd) {
    if (webView_) webView_->setTouched(false);
    timeLastLoaded_ = AdTiming::counter();
    // Before the host hears of the ad, so that it reads the new value.
    hasAutoRefreshed_ = refreshing_;
  }
  if (heavyTimer_) heavyTimer_->invalidate();
  heavyTimer_.reset();
  // The ad's cost counts from the moment its page starts to render.
  auto* costs = webView_ ? dynamic_cast<ui::PageCostSource*>(webView_->engine()) : nullptr;
  if (state == kAdStateRenderingAd && costs) heavyWatch_.start(costs->pageCost());
  if (state == kAdStateShowingAd && costs) scheduleHeavyAdCheck();
}

void AdObjectPrivate::scheduleHeavyAdCheck() {
  std::weak_ptr<AdObjectPrivate> weak = weak_from_this();
  heavyTimer_ = RunLoop::main().scheduleTimer(heavyWatch_.nextInterval(), false, [weak](Timer&) {
    if (auto self = weak.lock()) self->checkHeavyAd();
  });
}

void AdObjectPrivate::checkHeavyAd() {
  heavyTimer_.reset();
  // A pressed ad may cost what it costs: nothing more to watch for this ad.
  if (!webView_ || webView_->touched()) return;
  auto* source = dynamic_cast<ui::PageCostSource*>(webView_->engine());
  if (!source) return;
  if (auto why = heavyWatch_.check(source->pageCost(), AdTiming::counter())) {
    unloadHeavyAd(*why);
    return;
  }
  scheduleHeavyAdCheck();
}

void AdObjectPrivate::unloadHeavyAd(const std::string& why) {
  logLine("<Ads> Unloaded a heavy ad: " + why);
  if (heavyTimer_) heavyTimer_->invalidate();
  heavyTimer_.reset();
  webView_->setHidden(true);
  // A blank page cannot replace one whose script never returns: the
  // process goes, and its end brings the next ad (pageProcessDidEnd).
  webView_->terminatePageProcess();
}

void AdObjectPrivate::pageProcessDidEnd(ui::PageProcessEnd why) {
  // Both views report the same end; the first one acts.
  bool underWay = state_ == kAdStateBuildingURL || state_ == kAdStateRenderingAd;
  if (!underWay && state_ != kAdStateShowingAd) {
    if (webView_) webView_->setHidden(true);
    return;
  }
  logLine(std::string("<Ads> The ad page's process ended: ") +
          (why == ui::PageProcessEnd::Crashed          ? "it crashed"
           : why == ui::PageProcessEnd::ExceededMemory ? "it used too much memory"
                                                       : "ended by the application"));
  if (heavyTimer_) heavyTimer_->invalidate();
  heavyTimer_.reset();
  // An empty view would show a blank (or the last frame, frozen): hidden
  // until the next ad has rendered.
  webView_->setHidden(true);
  if (state_ == kAdStateBuildingURL) dismantleBuildView();
  changeState(kAdStateFailed);
  if (underWay) report(AdRequestErrorNetwork);
  // The next ad comes soon after one end; after ends in a row, with the
  // failures' growing interval, so that ads that keep crashing are not
  // loaded in a loop.
  double next = schedule_.afterFailure(std::nullopt, AdSettings::current());
  scheduleReloadTimer(schedule_.consecutiveFailures() == 1 ? kRecoverySeconds : next);
}

// The reload timer.

void AdObjectPrivate::scheduleReloadTimer(double seconds) {
  resetReloadTimer();
  // While paused the schedule keeps the interval for the resumption.
  // Full-screen ad screens nest and may predate this banner: it waits for the last one.
  if (seconds <= 0 || refreshStopped_ || inBackground_ || fullScreen_ ||
      AdViewController::openScreenCount() > 0) {
    return;
  }
  if (!bannerOnScreen()) {
    heldReloadDue_ = currentClock().monotonicSeconds() + seconds;
    return;
  }
  startReloadTimer(seconds);
}

void AdObjectPrivate::startReloadTimer(double seconds) {
  std::weak_ptr<AdObjectPrivate> weak = weak_from_this();
  reloadTimer_ = RunLoop::main().scheduleTimer(seconds, false, [weak](Timer&) {
    if (auto self = weak.lock()) self->reloadCurrentRequest();
  });
}

void AdObjectPrivate::resetReloadTimer() {
  if (reloadTimer_) reloadTimer_->invalidate();
  reloadTimer_.reset();
  heldReloadDue_.reset();
}

// A loader without a banner (one that only loads) has nobody to hide from.
bool AdObjectPrivate::bannerOnScreen() const { return !visibility_ || visibility_->isVisible(); }

void AdObjectPrivate::bannerVisibilityChanged(bool visible) {
  if (!visible) {
    if (!reloadTimer_ || !reloadTimer_->isValid()) return;
    double due = reloadTimer_->fireTime();
    resetReloadTimer();
    heldReloadDue_ = due;
    return;
  }
  if (!heldReloadDue_) return;
  double left = *heldReloadDue_ - currentClock().monotonicSeconds();
  heldReloadDue_.reset();
  if (left > 0) {
    startReloadTimer(left);
  } else {
    reloadCurrentRequest();
  }
}

void AdObjectPrivate::activateReloadTimer() { scheduleReloadTimer(schedule_.resumeInterval()); }

void AdObjectPrivate::deactivateReloadTimer() { resetReloadTimer(); }

void AdObjectPrivate::appDidBackground() {
  inBackground_ = true;
  deactivateReloadTimer();
}

void AdObjectPrivate::appDidForeground() {
  inBackground_ = false;
  activateReloadTimer();
}

void AdObjectPrivate::adWillPresentFullScreen() {
  fullScreen_ = true;
  deactivateReloadTimer();
}

void AdObjectPrivate::adDidRelinquishFullScreen() {
  fullScreen_ = false;
  activateReloadTimer();
}

void AdObjectPrivate::reloadCurrentRequest() {
  reloadTimer_.reset();
  if (isMakingRequest()) {
    // The ad page is still rendering (a refresh interval shorter than its
    // load): try again later rather than lose the refresh. Any end of the
    // load under way schedules afresh.
    scheduleReloadTimer(schedule_.resumeInterval());
    return;
  }
  loadPrivateRequest(request_, true);
}

void AdObjectPrivate::stopRefresh() {
  refreshStopped_ = true;
  resetReloadTimer();
}

void AdObjectPrivate::resumeRefresh() {
  if (!std::exchange(refreshStopped_, false)) return;
  if (request_ && !isMakingRequest()) activateReloadTimer();
}

void AdObjectPrivate::cancelPendingActions() {
  RunLoop::main().cancelPreviousPerformRequests(this);
  resetReloadTimer();
}

// Trackers.

void AdObjectPrivate::trackURLs(const std::vector<Url>& urls) {
  for (const Url& url : urls) {
    auto tracker = std::make_shared<AdClickTracker>();
    tracker->setDelegate(this);
    trackers_.insert(tracker);
    tracker->trackURL(url);
  }
}

void AdObjectPrivate::trackerDidRedirect(AdClickTracker&, const Url&) { scheduleCleanupTrackers(); }

void AdObjectPrivate::trackerDidFailWithError(AdClickTracker&, const ErrorPtr&) {
  scheduleCleanupTrackers();
}

void AdObjectPrivate::scheduleCleanupTrackers() {
  std::weak_ptr<AdObjectPrivate> weak = weak_from_this();
  RunLoop::main().performDeferred(
      [weak] {
        if (auto self = weak.lock()) self->cleanupTrackers();
      },
      this, "cleanupTrackers");
}

void AdObjectPrivate::cleanupTrackers() {
  for (auto it = trackers_.begin(); it != trackers_.end();) {
    if ((*it)->hasTracked()) {
      (*it)->setDelegate(nullptr);
      it = trackers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace flumora
