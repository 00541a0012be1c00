#pragma once

// Where the application's remote services live and the values that identify
// it to them. Read once at start-up from
// $XDG_CONFIG_HOME/<application id>/flumora.conf (key file format); every key
// is optional and the built-in defaults point at the stand-in services on
// loopback, so a fresh checkout runs without a configuration file.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/foundation/ad_settings.h"
#include "platform/core/error.h"
#include "social/social_config.h"

namespace flumora::app {

inline constexpr std::string_view kConfigFileName = "flumora.conf";
inline constexpr std::string_view kConfigErrorDomain = "org.flumora.app.config";

// Fixed loopback ports of the stand-in sites (the social service has its own
// default in SocialConfig).
inline constexpr int kContentPort = 47810;
inline constexpr int kMicroblogPort = 47811;
inline constexpr int kSocialPagePort = 47812;
inline constexpr int kFilmDatabasePort = 47813;
inline constexpr int kRadioPort = 47814;

struct AppConfig {
  // Origins (scheme, host and port, no trailing slash) of the sites shown in web views.
  std::string contentSiteUrl;
  std::string microblogSiteUrl;
  std::string socialWebUrl;
  std::string filmDatabaseUrl;
  std::string radioDirectoryUrl;
  // The social network's endpoints for the client.
  social::SocialConfig social;
  std::string socialAppId;  // 15 decimal digits
  // The hosts the Like button's page may load from, each with its
  // subdomains: the social network's main domain and its content-delivery
  // domain. Empty: the login site's host (see likeMainDomain()).
  std::string likeMainDomainName;
  std::string likeCdnDomainName;
  std::string adUnitId;  // 15 lowercase hexadecimal characters
  std::string contactAddress;
  std::string webSiteName;  // the maker's web-site domain name, lower case
  std::array<std::string, 4> storeLinks;
  // A certificate authority to trust besides the system's (empty: none).
  std::string extraCaFile;
  // [mail]: the account feedback mail leaves through. Without a server the
  // mail goes to the desktop's mail client, or into `outbox` when that is set.
  struct Mail {
    std::string server;           // smtp:// or smtps:// URL
    std::string user;             // empty: no login
    std::string sender;           // the address mail is sent from
    std::string passwordCommand;  // empty: the desktop keyring
    std::string outbox;           // a Maildir folder instead of sending
  } mail;
  // The ad network and the ad loader's timing ("[ads]" group).
  AdSettings ads;

  static AppConfig defaults();
  // The defaults overlaid with the file's values. A missing file is no error;
  // an unreadable file or a bad value keeps the default and adds an error to
  // `problems` (one per problem).
  static AppConfig load(const std::string& path, std::vector<ErrorPtr>* problems = nullptr);
  // $XDG_CONFIG_HOME/<application id>/flumora.conf, when a home is known.
  static std::optional<std::string> defaultPath();

  // The process's configuration (the defaults until one is set). Setting it
  // also sets the ad system's settings.
  static const AppConfig& current();
  static void setCurrent(AppConfig config);

  // The URLs the screens are built from.
  std::string contentUrl(std::string_view path) const { return contentSiteUrl + std::string(path); }
  std::string menuPageUrl() const;
  std::string likeTargetUrl() const;
  std::string microblogPageUrl() const;
  std::string socialPageUrl() const;
  std::string filmDatabaseHomeUrl() const;
  std::string radioPlaylistUrl() const;
  // The Like button's domains as configured, else the login site's host.
  std::string likeMainDomain() const;
  std::string likeCdnDomain() const;
  // The web-site name with a capital first letter.
  std::string capitalizedWebSiteName() const;
};

// Whether `text` is an absolute http (https, either) URL with a host.
bool isHttpUrl(std::string_view text);
bool isHttpsUrl(std::string_view text);
bool isWebUrl(std::string_view text);
// Whether `text` is "host" or "host:port" (a domain name, a dotted IPv4
// address or a bracketed IPv6 address; port 1 to 65535), nothing more.
bool isHostAndPort(std::string_view text);

}  // namespace flumora::app
