#pragma once

// A simulated world with virtual time and a fresh shared ad statistics
// object whose store lives in a temporary user-defaults file.

#include <memory>
#include <string>

#include "../platform/core/temp_dir.h"
#include "ads/foundation/ad_statistics.h"
#include "platform/core/user_defaults.h"
#include "platform/sim/sim_backend.h"

namespace flumora::testing {

struct AdStatsFixture {
  TempDir dir;
  sim::Environment env;
  std::string defaultsPath = dir / "defaults.plist";

  AdStatsFixture() {
    dir.useForXdg();
    AdStatistics::releaseSharedStatistics();
    AdStatistics::setSharedUserDefaults(UserDefaults::openAtPath(defaultsPath));
  }
  ~AdStatsFixture() {
    AdStatistics::releaseSharedStatistics();
    AdStatistics::setSharedUserDefaults(nullptr);
  }
  AdStatistics& stats() { return AdStatistics::sharedStatistics(); }
  // What a fresh process would read back from disk.
  Dictionary savedStore() const {
    return UserDefaults::openAtPath(defaultsPath)
        ->dictionaryForKey("ads_stats_shared")
        .value_or(Dictionary{});
  }
};

}  // namespace flumora::testing
