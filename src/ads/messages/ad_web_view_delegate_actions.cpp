// The actions of ad page messages, and the pings and answers they lead to.

#include <climits>
#include <cstdlib>

#include "ads/foundation/ad_click_tracker.h"
#include "ads/foundation/ad_identifier_utilities.h"
#include "ads/foundation/ad_network_utilities.h"
#include "ads/foundation/ad_notification_center.h"
#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_message_policy.h"
#include "ads/messages/ad_screen_factory.h"
#include "ads/messages/ad_web_view_delegate.h"
#include "ads/signals/ad_signals.h"
#include "ads/signals/ad_timing.h"
#include "encoding/ad_json.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"

namespace flumora {
namespace {

std::optional<std::string> stringParameter(const std::optional<Dictionary>& parameters,
                                           std::string_view key) {
  if (!parameters) return std::nullopt;
  const Value* value = parameters->find(key);
  if (!value || !value->isString()) return std::nullopt;
  return std::string(value->str());
}

std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    pieces.emplace_back(
        text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

// The URL with `item` appended to its query as it is (no "=", no escaping),
// before any fragment.
std::optional<Url> appendBareQueryItem(const Url& url, std::string_view item) {
  std::string text = url.absoluteString();
  size_t hash = text.find('#');
  std::string fragment = hash == std::string::npos ? "" : text.substr(hash);
  text.resize(hash == std::string::npos ? text.size() : hash);
  text += url.query() ? "&" : "?";
  text += item;
  return Url::fromString(text + fragment);
}

void refuse(std::string_view name, std::string_view why) {
  logLine("<Ads> Ignored message \"" + loggableText(name) + "\": " + std::string(why));
}

// Script crosses from one page into another only between pages of the ad
// network's origin, whatever the views that show them are for: a banner
// can be made to show any site.
bool bothPagesAreTheNetworks(ui::WebView& opening, ui::WebView& sender) {
  const std::optional<Url>& there = opening.request().url();
  const std::optional<Url>& here = sender.request().url();
  return there && here && isAdNetworkOrigin(*there) && isAdNetworkOrigin(*here);
}

}  // namespace

bool AdWebViewDelegate::RateLimit::allow(double now) {
  if (now - windowStart_ >= kWindow || now < windowStart_) {
    windowStart_ = now;
    used_ = 0;
  }
  if (used_ >= budget_) {
    if (used_++ == budget_)
      logLine("<Ads> An ad page's messages are coming too fast; some ignored");
    return false;
  }
  ++used_;
  return true;
}

void AdWebViewDelegate::runAction(ui::WebView& webView, const Url& url,
                                  const AdNotification& message, bool userAction) {
  const std::string& name = message.name();
  const std::optional<Dictionary>& parameters = message.parameters();
  if (contentRole() == ContentRole::BuildPage && !isAdBuildAnswer(name)) {
    refuse(name, "not an answer of the build page");
    return;
  }
  if (isPrivilegedAdMessage(name) && !showsNetworkContent(webView)) {
    refuse(name, "sent by a page that is not the ad network's");
    return;
  }

  if (name == "click") {
    trackURLString(stringParameter(parameters, "u"), true, &webView);
  } else if (name == "close") {
    if (auto* screen = dynamic_cast<AdRelinquishableScreen*>(viewController_)) {
      screen->relinquishScreen();
    }
  } else if (name == "httpTrack") {
    trackURLString(stringParameter(parameters, "u"), false);
  } else if (name == "log") {
    if (!logLimit_.allow(AdTiming::counter())) return;
    std::optional<std::string> text = stringParameter(parameters, "string");
    logLine(text ? loggableText(*text) : "(null)");
  } else if (name == "open") {
    opener_.openNotification(message, userAction);
  } else if (name == "touch") {
    processTouchSignals(parameters);
  } else if (name == "vibrate") {
    if (!vibrateLimit_.allow(AdTiming::counter())) return;
    ui::Application::shared().playVibration();
  } else if (name == "canOpenURLs") {
    std::optional<std::string> urls = stringParameter(parameters, "urls");
    processCanOpenURLs(urls ? splitAtCommas(*urls) : std::vector<std::string>{}, webView);
  } else if (name == "evalInOpener") {
    std::shared_ptr<ui::WebView> opening = openingWebView();
    if (!opening) return;
    if (!bothPagesAreTheNetworks(*opening, webView)) {
      refuse(name, "a page taking part is not the ad network's");
      return;
    }
    Dictionary copy = parameters.value_or(Dictionary{});
    std::weak_ptr<ui::WebView> sender = shared(webView);
    RunLoop::main().performDeferred(
        [this, copy, sender] { evaluateJavaScriptInOpener(copy, sender); }, this,
        "evaluateJavaScriptInOpener");
  } else {
    AdNotificationCenter::defaultCenter().postNotificationFromURL(url, shared(webView), 0);
  }
}

void AdWebViewDelegate::countPingsAfresh() {
  pingsStarted_ = 0;
  for (const auto& tracker : trackers_) tracker->reset();
  trackers_.clear();
}

void AdWebViewDelegate::forgetEndedTrackers() {
  std::erase_if(trackers_, [](const auto& tracker) { return tracker->hasTracked(); });
}

void AdWebViewDelegate::trackURLString(const std::optional<std::string>& urlString,
                                       bool appendSpamSignals, ui::WebView* sender) {
  forgetEndedTrackers();
  std::optional<Url> url = urlString ? Url::fromString(*urlString) : std::nullopt;
  if (url && appendSpamSignals) {
    std::optional<std::string> clickString = AdNetworkUtilities::parameterValueForKey("ai", *url);
    std::string signals;
    auto* pressed = dynamic_cast<AdWebView*>(sender);
    std::optional<double> pressAge = pressed ? pressed->secondsSincePress() : std::nullopt;
    if (clickString && !clickString->empty() && ad_gmcs(*clickString, pressAge, signals)) {
      if (auto withSignals = appendBareQueryItem(*url, signals)) url = withSignals;
    }
  }
  if (!url) return;
  // A page may not flood the network: a bounded number per page, and a few at
  // once, the oldest abandoned for the newest.
  if (pingsStarted_ >= kMaxPings) {
    if (pingsStarted_++ == kMaxPings) logLine("<Ads> Ignored further pings of an ad page");
    return;
  }
  ++pingsStarted_;
  if (trackers_.size() >= kMaxRunningPings) {
    trackers_.front()->reset();
    trackers_.erase(trackers_.begin());
  }
  // A tracker per ping: a click followed at once by a tracking message keeps both.
  auto tracker = std::make_shared<AdClickTracker>();
  trackers_.push_back(tracker);
  tracker->trackURL(url);
}

int AdWebViewDelegate::intForKey(std::string_view key,
                                 const std::optional<Dictionary>& parameters) {
  std::optional<std::string> text = stringParameter(parameters, key);
  if (!text) return -1;
  // The leading integer, as a number reads from text ("12px" is 12, "x" is 0).
  long long value = std::strtoll(text->c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

void AdWebViewDelegate::processTouchSignals(const std::optional<Dictionary>& parameters) {
  ad_htg(intForKey("tx", parameters), intForKey("ty", parameters), intForKey("td", parameters));
}

void AdWebViewDelegate::processCanOpenURLs(const std::vector<std::string>& urls,
                                           ui::WebView& webView) {
  Array array;
  for (const std::string& url : urls) array.push_back(Value(url));
  Dictionary openable = AdIdentifierUtilities::sharedInstance().canOpenURLs(array);
  // The answer is whether a press would open it here: a scheme the opener
  // refuses is not openable, whatever the platform could do with it.
  for (const std::string& text : urls) {
    std::optional<Url> url = Url::fromString(text);
    if (!url || !isAllowedOutsideScheme(url->scheme())) openable.set(text, Value(false));
  }
  AdNotificationCenter::postJSNotification("openableURLs", openable, webView);
}

void AdWebViewDelegate::evaluateJavaScriptInOpener(const Dictionary& parameters,
                                                   const std::weak_ptr<ui::WebView>& sender) {
  std::shared_ptr<ui::WebView> opening = openingWebView();
  std::shared_ptr<ui::WebView> page = sender.lock();
  if (!opening || !page) return;
  // Either page may have moved on since the message came: checked again now.
  if (!bothPagesAreTheNetworks(*opening, *page)) {
    refuse("evalInOpener", "a page taking part is not the ad network's");
    return;
  }
  // The opener may still be moving on to another site while the script is
  // on its way: the page itself checks its origin in the same turn as it
  // runs the script, and a page of any other origin runs nothing.
  static const std::string kOtherOrigin = "\x01 not the ad network's page";
  std::optional<std::string> script = stringParameter(parameters, "js");
  const AdSettings& settings = AdSettings::current();
  encoding::Ad_QVJSON json;
  std::optional<std::string> arguments = json.stringWithObject(
      Value(Array{Value(script.value_or("")), Value(settings.adServerBaseUrl()),
                  Value(settings.scriptBaseUrl()), Value(kOtherOrigin)}));
  if (!arguments) return;
  std::string guarded =
      "(function (a) { var o = location.origin;"
      " if (o !== new URL(a[1]).origin && o !== new URL(a[2]).origin) return a[3];"
      " return (0, eval)(a[0]); })(" +
      *arguments + ")";
  opening->evaluateScript(guarded, [sender](std::string result) {
    if (result == kOtherOrigin) {
      refuse("evalInOpener", "the opener's page is not the ad network's");
      return;
    }
    if (auto page = sender.lock()) {
      AdNotificationCenter::postJSNotification("evalJavaScriptInOpenerResult",
                                               Dictionary{{"result", Value(result)}}, *page);
    }
  });
}

}  // namespace flumora
