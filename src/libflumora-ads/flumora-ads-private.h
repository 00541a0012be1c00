#pragma once

// What the library's types share behind the C API. Nothing here is installed.

// The library is built with hidden visibility: what the public headers
// declare is the one thing it exports (the version script says the same).
#define FLUMORA_ADS_COMPILATION
#pragma GCC visibility push(default)
#include "flumora-ads.h"
#pragma GCC visibility pop

#include <memory>
#include <string>

namespace flumora {
class AdRequest;
}

namespace flumora::ads_api {

// Whether flumora_ads_init() has run.
bool initialised();

// The ad unit of new banners.
const std::string& adUnitId();

// A new request of the ad system with what `request` (may be null) holds.
std::shared_ptr<AdRequest> makeRequest(FlumoraAdsRequest* request);

}  // namespace flumora::ads_api
