#pragma once

// The device signals module: it records the real presses on ad web views
// (the platform's hit test) apart from the "touch" messages an ad page sends
// about itself (a script can send those), and gives ad requests and click
// URLs short texts the ad server uses to tell people from scripts. It never
// uses a device or other raw identifier and writes nothing to disk.
//
// The click text (ad_gmcs) is made of unreserved URL characters only:
//   "sg1p1d<ms>t<n>"  a real press on the clicked ad's view preceded the
//                     click by <ms> milliseconds
//   "sg1p0t<n>"       that view was not pressed (a press on another ad
//                     says nothing of this click)
// where <n> is the number of page "touch" messages since the ad request.
// The request text (ad_gmrs) is "sgs=<token>.<presses>.<touches>": a random
// token made once per process, the real presses and the page touches so far.
// A server takes a click for a person's when its text has "p1" and a short
// "d" (the press came moments before the click); "p0", or a request text
// whose touches grow while its presses do not, points at a script.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flumora {

class AdSignals {
 public:
  // The process's module.
  static AdSignals& shared();
  AdSignals();

  // A real press on an ad web view, now.
  void recordPress();
  // A "touch" message of an ad page (-1: the value was missing).
  void recordPageTouch(int32_t x, int32_t y, int32_t d);
  // A new ad request of that type and SDK version.
  void recordRequest(int32_t requestType, std::string_view sdkVersion);

  // Fills `out` for a click with the ticket `clickString` on a view last
  // pressed `pressAge` seconds ago (none: not pressed); false (and `out`
  // left empty) when there is no ticket.
  bool clickSignals(std::string_view clickString, std::optional<double> pressAge,
                    std::string& out) const;
  // Fills `out` with "key=value"; returns non-zero.
  int requestSignals(std::string& out) const;

  uint32_t pressCount() const { return pressCount_; }
  uint32_t pageTouchCount() const { return pageTouchCount_; }
  const std::string& sessionToken() const { return token_; }

 private:
  std::string token_;
  uint32_t pressCount_ = 0;
  uint32_t pageTouchCount_ = 0;
  uint32_t pageTouchesSinceRequest_ = 0;
  uint32_t requestCount_ = 0;
};

// The four entry points the ad code calls.
// Click signals: true means `out` is to be appended to the click URL as a
// bare query item.
bool ad_gmcs(std::string_view clickString, std::optional<double> pressAge, std::string& out);
// Request signals: non-zero means `out` holds "key=value".
int ad_gmrs(std::string& out);
// A new ad request; the result is not used.
int ad_gig(int32_t requestType, std::string_view sdkVersion);
// A page's "touch" message; -1 for a missing value.
void ad_htg(int32_t x, int32_t y, int32_t d);

}  // namespace flumora
