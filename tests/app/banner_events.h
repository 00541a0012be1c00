#pragma once

// What a banner tells its delegate, recorded for an end-to-end test: the ads
// received and the error codes, each with the moment it came.

#include <chrono>
#include <vector>

#include "ads/banner/ad_banner_view.h"
#include "platform/core/error.h"

namespace flumora::testing {

struct BannerEvents : AdBannerViewDelegate {
  using Clock = std::chrono::steady_clock;

  BannerEvents()
      : AdBannerViewDelegate(
            {AdBannerViewCallback::DidReceiveAd, AdBannerViewCallback::DidFailToReceiveAd}) {}
  void adViewDidReceiveAd(AdBannerView&) override {
    ++received;
    receivedAt.push_back(Clock::now());
  }
  void adViewDidFailToReceiveAdWithError(AdBannerView&, const ErrorPtr& e) override {
    codes.push_back(e ? e->code() : -1);
    failedAt.push_back(Clock::now());
  }

  int received = 0;
  std::vector<Clock::time_point> receivedAt;
  std::vector<long> codes;
  std::vector<Clock::time_point> failedAt;
};

inline double secondsBetween(BannerEvents::Clock::time_point a, BannerEvents::Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace flumora::testing
