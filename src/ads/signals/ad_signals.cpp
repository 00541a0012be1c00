#include "ads/signals/ad_signals.h"

#include <cmath>
#include <random>

#include "ads/signals/ad_timing.h"

namespace flumora {
namespace {

// 16 random hex digits from the system's entropy source: a token that
// names this run and nothing else.
std::string randomToken() {
  std::random_device source;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    uint32_t word = source();
    for (int j = 0; j < 4; ++j, word >>= 4) token += kHex[word & 15];
  }
  return token;
}

}  // namespace

AdSignals& AdSignals::shared() {
  static auto* signals = new AdSignals;  // lives as long as the process
  return *signals;
}

AdSignals::AdSignals() : token_(randomToken()) {}

void AdSignals::recordPress() { ++pressCount_; }

void AdSignals::recordPageTouch(int32_t x, int32_t y, int32_t d) {
  // The page's word is counted, never trusted as a press; the values
  // themselves are not kept.
  (void)x;
  (void)y;
  (void)d;
  ++pageTouchCount_;
  ++pageTouchesSinceRequest_;
}

void AdSignals::recordRequest(int32_t requestType, std::string_view sdkVersion) {
  (void)requestType;
  (void)sdkVersion;
  ++requestCount_;
  pageTouchesSinceRequest_ = 0;
}

bool AdSignals::clickSignals(std::string_view clickString, std::optional<double> pressAge,
                             std::string& out) const {
  if (clickString.empty()) return false;
  out = "sg1";
  if (pressAge) {
    double ms = std::floor(*pressAge * 1000.0);
    out += "p1d" + std::to_string(ms > 0 ? static_cast<unsigned long long>(ms) : 0ULL);
  } else {
    out += "p0";
  }
  out += "t" + std::to_string(pageTouchesSinceRequest_);
  return true;
}

int AdSignals::requestSignals(std::string& out) const {
  out = "sgs=" + token_ + "." + std::to_string(pressCount_) + "." + std::to_string(pageTouchCount_);
  return 1;
}

bool ad_gmcs(std::string_view clickString, std::optional<double> pressAge, std::string& out) {
  return AdSignals::shared().clickSignals(clickString, pressAge, out);
}

int ad_gmrs(std::string& out) { return AdSignals::shared().requestSignals(out); }

int ad_gig(int32_t requestType, std::string_view sdkVersion) {
  AdSignals::shared().recordRequest(requestType, sdkVersion);
  return 0;
}

void ad_htg(int32_t x, int32_t y, int32_t d) { AdSignals::shared().recordPageTouch(x, y, d); }

}  // namespace flumora
