#pragma once

// Codes and names that several ad components share: the orientations of the
// full-screen ad screens, the notifications those screens post, and the
// states of the banner's loader.

#include <cstdint>
#include <optional>
#include <string_view>

namespace flumora {

// Which orientations a full-screen ad screen accepts.
enum AdOrientation : int32_t {
  kAdOrientationNone = 0,
  kAdOrientationAny = 1,
  kAdOrientationPortrait = 2,
  kAdOrientationLandscape = 3,
};

// "any" 1, "portrait" 2, "landscape" 3 (exact, lower case); anything else,
// empty or absent, 0.
inline AdOrientation orientationFromString(std::optional<std::string_view> name) {
  if (!name) return kAdOrientationNone;
  if (*name == "any") return kAdOrientationAny;
  if (*name == "portrait") return kAdOrientationPortrait;
  if (*name == "landscape") return kAdOrientationLandscape;
  return kAdOrientationNone;
}

// Posted on the process-wide notification centre, with the screen as sender,
// when a full-screen ad screen comes up and when it has gone; the banner
// pauses and resumes its reloads on them.
inline constexpr std::string_view AdViewControllerWillPresentFullScreen =
    "AdViewControllerWillPresentFullScreen";
inline constexpr std::string_view AdViewControllerDidRelinquishFullScreen =
    "AdViewControllerDidRelinquishFullScreen";

// The banner loader's states.
enum AdState : int32_t {
  kAdStateIdle = 0,
  kAdStateFetchingScript = 1,
  kAdStateScriptFailed = 2,
  kAdStateBuildingURL = 3,
  kAdStateLoadingAd = 4,
  kAdStateRenderingAd = 5,
  kAdStateShowingAd = 6,
  kAdStateFailed = 7,
};

}  // namespace flumora
