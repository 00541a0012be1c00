#pragma once

// The application against every stand-in, with the ad network's request log
// at hand.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app_world.h"
#include "encoding/ad_json.h"
#include "support/service_client.h"

namespace flumora::testing {

// The application with every stand-in, the ad network's among them, and
// that network's request log at hand.
struct AdsWorld : AppWorld {
  // `adServiceArgs` go to the ad network's stand-in; `configure` changes
  // the configuration (pointed at the stand-ins) before the launch.
  AdsWorld(std::vector<std::string> adServiceArgs,
           const std::function<void(app::AppConfig&)>& configure)
      : AppWorld(
            Options().withSocial().withAdNetwork(std::move(adServiceArgs)).configuring(configure)) {
  }

  // What reached the ad network's stand-in, as JSON objects.
  std::vector<Dictionary> requestLog() {
    auto answer = exchange(net::UrlRequest(*Url::fromString(ads->origin() + "/control/log")));
    std::vector<Dictionary> out;
    encoding::Ad_QVJSON json;
    auto value = json.objectWithString(answer.body);
    if (!value || !value->isArray()) return out;
    for (const Value& v : value->array()) {
      if (v.isDictionary()) out.push_back(v.dict());
    }
    return out;
  }
  size_t logged(std::string_view path, std::string_view queryPart = "") {
    size_t n = 0;
    for (const Dictionary& r : requestLog()) {
      std::string query(r.get("query").isString() ? r.get("query").str() : "");
      n += r.get("path").isString() && r.get("path").str() == path &&
           query.find(queryPart) != std::string::npos;
    }
    return n;
  }
  void control(const std::string& pathAndQuery) {
    exchange(net::UrlRequest(*Url::fromString(ads->origin() + "/control/" + pathAndQuery)));
  }
};

}  // namespace flumora::testing
