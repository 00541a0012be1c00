#pragma once

// The user agent the ad system sends with its own fetches and pings, and the
// URL query operations the ad code shares.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/url.h"
#include "platform/core/value.h"

namespace flumora {

class AdNetworkUtilities {
 public:
  // Empty until a web view's request has told us the engine's user agent.
  static const std::string& userAgentString();
  // Kept only when non-empty (and then only when it differs).
  static void setUserAgentString(std::string_view userAgent);

  // Escapes every byte of the UTF-8 text but ASCII letters, digits and "-._~".
  static std::string encodeURL(std::string_view text);

  // Appends "key=escaped value" pairs to the URL's text, "?" before the first
  // when the URL has no query yet and "&" otherwise; a value whose text is
  // empty appends the key alone. Keys go in as they are, so a key that is not
  // legal in a URL gives no URL.
  static std::optional<Url> appendQueryParameters(const Dictionary& parameters, const Url& url);
  // One pair; a null value counts as the empty text.
  static std::optional<Url> appendQueryKey(std::string_view key, const Value& value,
                                           const Url& url);

  // Appends `item` as it is (no "=", no escaping) to the query: after "&"
  // when the URL has a query, else after "?"; before any fragment. None when
  // the result is not a URL.
  static std::optional<Url> appendBareQueryItem(std::string_view item, const Url& url);

  // Splits at "&" and ";"; each "key=value" piece gives the unescaped key,
  // lowercased, and the unescaped value. Other pieces, and pieces that do not
  // unescape to UTF-8, are skipped; a later key replaces an earlier one.
  static Dictionary dictionaryFromQueryString(std::string_view query);
  // The value (still escaped) of the first "key=value" pair of the URL's query
  // whose key is exactly `key`; absent when there is none.
  static std::optional<std::string> parameterValueForKey(std::string_view key, const Url& url);
};

}  // namespace flumora
