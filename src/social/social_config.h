#pragma once

// Where the social network lives. The application reads these from its
// configuration; the defaults point at the stand-in service on loopback.

#include <string>
#include <string_view>

namespace flumora::social {

struct SocialConfig {
  // The stand-in service's port when nothing else is configured.
  static constexpr int kDefaultServicePort = 47801;

  std::string dialogBaseUrl;  // followed by the dialog action
  std::string graphBaseUrl;   // followed by the graph path
  std::string restBaseUrl;    // followed by the REST method name
  // Whose cookies are the login session (deleted at logout).
  std::string loginSiteUrl;

  // Every endpoint on one server, e.g. "https://127.0.0.1:47801".
  static SocialConfig forService(std::string_view origin);
  static SocialConfig defaults();

  // Whether the access token may travel to this base: https anywhere, plain
  // http only to this machine (the stand-in).
  static bool isSafeBaseUrl(std::string_view url);
  // "localhost", 127.0.0.0/8 or ::1.
  static bool isLoopbackHost(std::string_view host);
};

}  // namespace flumora::social
