#pragma once

// The ad-building script the stand-in serves at /ads/sdk-core-v40.js.

#include <string>

namespace ad_service {

// The script text. `adServerOrigin` ("http://127.0.0.1:PORT") is where the ad
// URLs it builds point; `defaultAnswer` is what it answers when the request's
// extras name no answer ("" or "ok": a "loadAdURL" for a mobile ad).
std::string buildScript(const std::string& adServerOrigin, const std::string& defaultAnswer);

}  // namespace ad_service
