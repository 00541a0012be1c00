#pragma once

// What ad content may make the application do. Ad pages are outside input:
// only the ad network's own pages get the privileged messages, nothing leaves
// the application without a user's action and an allowed scheme, and text
// from pages reaches the log and mail headers only once made harmless.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/url.h"

namespace flumora {

// The URL's scheme in lower case (the classifications compare it so).
std::string lowercasedScheme(const Url& url);

// Whether the URL's origin is the configured ad server or script host.
bool isAdNetworkOrigin(const Url& url);

// Messages that act beyond the page itself (pings, openings, device queries,
// script in another page): only the ad network's pages may send them.
bool isPrivilegedAdMessage(std::string_view name);
// The only messages the hidden page that builds the ad may send.
bool isAdBuildAnswer(std::string_view name);

// Schemes that may be handed to the desktop: http, https, tel, sms and the
// configured store schemes (compared without regard to case).
bool isAllowedOutsideScheme(std::string_view scheme);

// Page text for the log: control characters escaped, cut to a sane length.
std::string loggableText(std::string_view text);

// Splits a page's address list at every "," and keeps the non-empty
// addresses that cannot smuggle headers or commands (the mail layer's check).
std::vector<std::string> safeMailAddresses(std::string_view list);

}  // namespace flumora
