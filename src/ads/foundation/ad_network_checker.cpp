/*
 * Keeps at most one reachability watch on a configurable host and turns its reports into a network
 * type and a count of reports. The watch's callback feeds setNetworkTypeFromFlags; starting and
 * stopping both put the type back to unknown. The shared checker starts watching on first use and
 * is never destroyed.
 */
#include "ads/foundation/ad_network_checker.h"

namespace flumora {
namespace {

std::string& configuredHost() {
  // Allocated and never freed, so the setting stays valid while other statics are torn down.
  static std::string* host = new std::string(AdNetworkChecker::kDefaultHostName);
  return *host;
}

}  // namespace

std::string AdNetworkChecker::hostName() { return configuredHost(); }

void AdNetworkChecker::setHostName(std::string_view host) {
  // An empty host restores the default rather than clearing the setting.
  configuredHost() = host.empty() ? std::string(kDefaultHostName) : std::string(host);
}

AdNetworkChecker& AdNetworkChecker::sharedChecker() {
  // Never deleted, so its destructor, and the stop it makes, does not run at process exit.
  static AdNetworkChecker* shared = [] {
    auto* checker = new AdNetworkChecker;
    checker->setEnabled(true);
    return checker;
  }();
  return *shared;
}

AdNetworkChecker::~AdNetworkChecker() { stopNetworkChecking(); }

void AdNetworkChecker::setEnabled(bool enable) {
  // Asking for the current state does nothing, so enabling twice does not reset the type.
  if (enable == enabled()) return;
  if (enable) {
    startNetworkChecking();
  } else {
    stopNetworkChecking();
  }
}

void AdNetworkChecker::startNetworkChecking() {
  // The reset happens even when a watch already exists, so a second start leaves the type unknown
  // until that watch reports again.
  networkType_ = kNetworkTypeUnknown;
  if (networkRef_) return;
  networkRef_ = net::Reachability::withHostName(hostName());
  // The watch is owned here and unscheduled before this checker goes away,
  // so the callback never outlives it.
  networkRef_->schedule(
      [this](const net::ReachabilityFlags& flags) { setNetworkTypeFromFlags(flags); });
}

void AdNetworkChecker::stopNetworkChecking() {
  if (networkRef_) {
    networkRef_->unschedule();
    networkRef_.reset();
  }
  networkType_ = kNetworkTypeUnknown;
}

void AdNetworkChecker::setNetworkTypeFromFlags(const net::ReachabilityFlags& flags) {
  // Every report counts, including one that leaves the type as it was.
  ++changeCount_;
  if (!flags.reachable) {
    networkType_ = kNetworkTypeNotReachable;
  } else {
    networkType_ = flags.isWwan ? kNetworkTypeCellular : kNetworkTypeLocal;
  }
}

std::optional<std::string> AdNetworkChecker::networkTypeString() const {
  switch (networkType_) {
    case kNetworkTypeLocal:
      return "wi";
    case kNetworkTypeCellular:
      return "ed";
    default:
      // Unknown and not reachable both give none, and the request then sends no "net" item.
      return std::nullopt;
  }
}

}  // namespace flumora
