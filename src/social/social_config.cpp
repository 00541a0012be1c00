/*
 * Builds the social service's endpoint set from one origin and decides whether a base URL may
 * carry the access token: https to any host, plain http only to a loopback host.
 */
#include "social/social_config.h"

#include <gio/gio.h>

#include "platform/core/url.h"
#include "social/sn_contract.h"

namespace flumora::social {

SocialConfig SocialConfig::forService(std::string_view origin) {
  std::string base(origin);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return SocialConfig{base + std::string(kSNDialogPath), base + std::string(kSNGraphPath),
                      base + std::string(kSNRestPath), base};
}

SocialConfig SocialConfig::defaults() {
  return forService("https://127.0.0.1:" + std::to_string(kDefaultServicePort));
}

bool SocialConfig::isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  std::string text(host);
  // Only IP literals parse here, so any hostname other than "localhost" yields null and counts as
  // not loopback.
  GInetAddress* address = g_inet_address_new_from_string(text.c_str());
  if (!address) return false;
  bool loopback = g_inet_address_get_is_loopback(address);
  g_object_unref(address);
  return loopback;
}

bool SocialConfig::isSafeBaseUrl(std::string_view text) {
  std::optional<Url> url = Url::fromString(text);
  if (!url || url->host().empty()) return false;
  if (url->scheme() == "https") return true;
  return url->scheme() == "http" && isLoopbackHost(url->host());
}

}  // namespace flumora::social
