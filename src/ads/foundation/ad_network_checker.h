#pragma once

// Watches whether the ad network can be reached and names the kind of
// network for ad requests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/reachability.h"

namespace flumora {

class AdNetworkChecker {
 public:
  enum NetworkType : int32_t {
    kNetworkTypeUnknown = 0,
    kNetworkTypeNotReachable = 1,
    kNetworkTypeLocal = 2,
    kNetworkTypeCellular = 3,
  };

  // The host watched unless configured otherwise.
  static constexpr std::string_view kDefaultHostName = "ads.flumora.org";
  // The host that new watches look at (a setting; changing it does not move
  // a watch that is already running).
  static std::string hostName();
  static void setHostName(std::string_view host);

  // Made on first use and enabled at once.
  static AdNetworkChecker& sharedChecker();

  AdNetworkChecker() = default;
  ~AdNetworkChecker();
  AdNetworkChecker(const AdNetworkChecker&) = delete;
  AdNetworkChecker& operator=(const AdNetworkChecker&) = delete;

  // True while a watch exists.
  bool enabled() const { return networkRef_ != nullptr; }
  void setEnabled(bool enabled);
  // Type back to unknown; watches the host when not watching yet. The type
  // stays unknown until the watch reports.
  void startNetworkChecking();
  void stopNetworkChecking();
  void setNetworkTypeFromFlags(const net::ReachabilityFlags& flags);

  int32_t networkType() const { return networkType_; }
  uint32_t changeCount() const { return changeCount_; }
  // "wi" on a local network, "ed" on a cellular one, none otherwise.
  std::optional<std::string> networkTypeString() const;

 private:
  std::shared_ptr<net::Reachability> networkRef_;
  int32_t networkType_ = kNetworkTypeUnknown;
  uint32_t changeCount_ = 0;
};

}  // namespace flumora
