#pragma once

// What the ad system needs to know about the ad network and its own timing.
// The application fills it from the "[ads]" group of its configuration file;
// the defaults point at the ad network's stand-in on loopback.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flumora {

// Loopback ports of the ad network's stand-in.
inline constexpr int kAdScriptPort = 47820;
inline constexpr int kAdServerPort = 47821;

// What the user agreed to share with the ad network.
struct AdPrivacy {
  // The GDPR applies to the user: sent as gdpr=1.
  bool gdprApplies = false;
  // The user's TCF consent string, sent as gdpr_consent; empty: none.
  std::string consentString;
  // Directed at children: sent as tag_for_child_directed_treatment=1, and
  // nothing that follows a person leaves the device.
  bool childDirected = false;
  // Sent as limit_ad_tracking=1; no device identifier (hashed or not), no
  // location and no timings of presses leave the device.
  bool limitTracking = false;

  bool withholdsTracking() const { return limitTracking || childDirected; }
  // A choice made in either holds; the other's consent string when this has none.
  AdPrivacy combinedWith(const AdPrivacy& other) const {
    return {gdprApplies || other.gdprApplies,
            consentString.empty() ? other.consentString : consentString,
            childDirected || other.childDirected, limitTracking || other.limitTracking};
  }
};

struct AdSettings {
  // host[:port] of the static host that serves the ad-building script.
  std::string scriptHost = "127.0.0.1:" + std::to_string(kAdScriptPort);
  // host[:port] of the ad server (the build page's base URL and the ads).
  std::string adServerHost = "127.0.0.1:" + std::to_string(kAdServerPort);
  // Hosts ending with this suffix are the ad network's click servers.
  std::string clickServerDomainSuffix = "127.0.0.1";
  // The host whose reachability names the network type of ad requests.
  std::string reachabilityHost = "ads.flumora.org";
  // The ad system's error domain.
  std::string errorDomain = "org.flumora.ads.ErrorDomain";
  // The key of the precise location form; without one no precise location is
  // sent (the textual form needs no key).
  std::optional<std::array<uint8_t, 16>> locationKey;
  // URL schemes of application stores that ad content may hand to the desktop,
  // besides http, https, tel and sms.
  std::vector<std::string> storeSchemes = {"appstream", "store-apps"};
  // The user's privacy choices for every request.
  AdPrivacy privacy;

  // The loader's timing, in seconds.
  double fallbackReloadInterval = 60;  // retry when the server named no interval
  double backoffCap = 900;             // longest wait after repeated failures
  double buildTimeout = 15;            // the script must answer within this
  double renderTimeout = 15;           // the ad page must finish loading within this
  double refreshFloor = 10;            // shortest refresh interval taken from a header
  double fetchTimeout = 60;            // a fetch of the script or an ad ends within this
  // An ad nobody pressed is unloaded when it uses more processor time than
  // heavyAdWindowLimit in any heavyAdWindow seconds, or heavyAdTotalLimit in all.
  double heavyAdWindow = 30;
  double heavyAdWindowLimit = 15;
  double heavyAdTotalLimit = 60;
  // MiB an ad page's process may take before the engine ends it (a page
  // process of an ordinary ad takes 100 to 200).
  unsigned pageMemoryLimit = 1024;

  // "http://" for loopback hosts (the stand-in), "https://" otherwise, then
  // the host; no trailing slash.
  std::string scriptBaseUrl() const { return baseUrlFor(scriptHost); }
  std::string adServerBaseUrl() const { return baseUrlFor(adServerHost); }
  static std::string baseUrlFor(std::string_view hostAndPort);
  // True for 127.0.0.0/8, ::1 and "localhost", with or without a port.
  static bool isLoopbackHost(std::string_view hostAndPort);

  // The process's settings (the defaults until some are set). Setting them
  // also points the network checker at the reachability host.
  static const AdSettings& current();
  static void setCurrent(AdSettings settings);
};

}  // namespace flumora
