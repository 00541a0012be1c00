#pragma once

// Reading the ad server's "X-Ads-*" response fields: URL lists, the refresh
// interval and other numbers.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/url.h"

namespace flumora {

inline constexpr std::string_view kAdsRefreshRateHeader = "X-Ads-Refresh-Rate";
inline constexpr std::string_view kAdsTrackingUrlsHeader = "X-Ads-Tracking-Urls";
inline constexpr std::string_view kAdsClickTrackingUrlsHeader = "X-Ads-Click-Tracking-Urls";
inline constexpr std::string_view kAdsOrientationHeader = "X-Ads-Orientation";
inline constexpr std::string_view kAdsInterstitialTimeoutHeader = "X-Ads-Interstitial-Timeout";

class AdResponseHeaders {
 public:
  AdResponseHeaders() = delete;

  // The absolute URLs of a field that lists them separated by blanks, in
  // order. Empty pieces and pieces that form no web URL (http or https with
  // a host) are dropped: the URLs are pinged with our own connection, and a
  // pending click URL changes where a click goes. A field the
  // server sent more than once reaches us joined with ", " (as HTTP combines
  // repeated fields); a URL never holds a blank, so that comma is a
  // separator too and every field's URLs are read.
  static std::vector<Url> urlsFromField(std::string_view text);

  // A decimal number of seconds: optional blanks around an optional sign,
  // digits, an optional fraction and exponent. Absent for anything else,
  // infinities and NaN included.
  static std::optional<double> secondsFromField(std::string_view text);
};

}  // namespace flumora
