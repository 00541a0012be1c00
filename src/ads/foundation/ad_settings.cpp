/*
 * Holds the process-wide ad settings and derives base URLs from host[:port] strings, choosing
 * plain http only for loopback hosts. setCurrent passes the reachability host and the page memory
 * limit to their consumers before it replaces the stored settings.
 */
#include "ads/foundation/ad_settings.h"

#include <utility>

#include "ads/foundation/ad_network_checker.h"
#include "platform/ui/web_engine.h"

namespace flumora {

namespace {

// A function-local static made on first call. current() returns a reference into it, which
// setCurrent overwrites in place.
AdSettings& currentSettings() {
  static AdSettings settings;
  return settings;
}

// The host without its port ("[::1]:80" -> "::1", "a.b:80" -> "a.b").
std::string_view hostPart(std::string_view hostAndPort) {
  // For bracketed IPv6 the host is the text inside the brackets; an unclosed bracket gives
  // everything after '['.
  if (!hostAndPort.empty() && hostAndPort.front() == '[') {
    size_t close = hostAndPort.find(']');
    return close == std::string_view::npos ? hostAndPort.substr(1)
                                           : hostAndPort.substr(1, close - 1);
  }
  // Exactly one colon means host:port. Two or more, as in a bare "::1", mean the whole text is the
  // host.
  size_t colon = hostAndPort.find(':');
  if (colon != std::string_view::npos &&
      hostAndPort.find(':', colon + 1) == std::string_view::npos) {
    return hostAndPort.substr(0, colon);
  }
  return hostAndPort;
}

}  // namespace

bool AdSettings::isLoopbackHost(std::string_view hostAndPort) {
  std::string_view host = hostPart(hostAndPort);
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  // A dotted IPv4 address, not a name that merely begins with "127.".
  for (char c : host) {
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

std::string AdSettings::baseUrlFor(std::string_view hostAndPort) {
  return std::string(isLoopbackHost(hostAndPort) ? "http://" : "https://") +
         std::string(hostAndPort);
}

const AdSettings& AdSettings::current() { return currentSettings(); }

void AdSettings::setCurrent(AdSettings settings) {
  AdNetworkChecker::setHostName(settings.reachabilityHost);
  ui::setOutsidePageMemoryLimit(settings.pageMemoryLimit);
  currentSettings() = std::move(settings);
}

}  // namespace flumora
