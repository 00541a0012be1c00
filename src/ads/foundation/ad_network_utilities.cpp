/*
 * Holds the process-wide user agent and builds and reads URL query strings as text. Appending
 * works on the absolute string split at its first "#" and then parses the result again as a URL.
 * Reading splits the query with the local split helper, which keeps empty pieces, and skips any
 * piece that is not exactly one "key=value".
 */
#include "ads/foundation/ad_network_utilities.h"

#include <glib.h>

#include <vector>

namespace flumora {
namespace {

std::string& userAgent() {
  static std::string* text = new std::string;  // outlives every static teardown
  return *text;
}

// Each separator ends a piece, so empty pieces are kept: "a&&b" gives "a", "" and "b", and ""
// gives one empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

std::string lowercaseUtf8(std::string_view text) {
  // The length is passed, so the text need not end in a NUL; the lowered copy GLib allocates is
  // freed once it has been copied.
  gchar* lower = g_utf8_strdown(text.data(), gssize(text.size()));
  std::string out(lower);
  g_free(lower);
  return out;
}

// The URL text before its fragment, and the fragment with its "#".
std::pair<std::string, std::string> splitFragment(const std::string& text) {
  size_t hash = text.find('#');
  if (hash == std::string::npos) return {text, {}};
  return {text.substr(0, hash), text.substr(hash)};
}

// The text a query value is sent as.
std::string queryText(const Value& value) {
  // Null gives the empty text, which makes appendQueryParameters write the key with no "=".
  if (value.isNull()) return {};
  return value.description();
}

}  // namespace

const std::string& AdNetworkUtilities::userAgentString() { return userAgent(); }

void AdNetworkUtilities::setUserAgentString(std::string_view text) {
  // Empty input is ignored, so a user agent once learned is never cleared.
  if (!text.empty() && text != userAgent()) userAgent() = std::string(text);
}

std::string AdNetworkUtilities::encodeURL(std::string_view text) { return escapeQueryValue(text); }

std::optional<Url> AdNetworkUtilities::appendQueryParameters(const Dictionary& parameters,
                                                             const Url& url) {
  // Items belong to the query, before any fragment.
  auto [text, fragment] = splitFragment(url.absoluteString());
  bool first = true;
  for (const Dictionary::Entry& entry : parameters) {
    text += (first && !url.query()) ? '?' : '&';
    first = false;
    text += entry.key.str();
    std::string escaped = encodeURL(queryText(entry.value));
    if (!escaped.empty()) {
      text += '=';
      text += escaped;
    }
  }
  // Parsing again is what rejects a key that makes the text no longer a URL.
  return Url::fromString(text + fragment);
}

std::optional<Url> AdNetworkUtilities::appendBareQueryItem(std::string_view item, const Url& url) {
  auto [text, fragment] = splitFragment(url.absoluteString());
  text += url.query() ? '&' : '?';
  text += item;
  return Url::fromString(text + fragment);
}

std::optional<Url> AdNetworkUtilities::appendQueryKey(std::string_view key, const Value& value,
                                                      const Url& url) {
  Dictionary one;
  one.set(key, value);
  return appendQueryParameters(one, url);
}

Dictionary AdNetworkUtilities::dictionaryFromQueryString(std::string_view query) {
  Dictionary out;
  // Both "&" and ";" separate pairs; empty pieces fail the two-part test below.
  for (std::string_view piece : split(query, "&;")) {
    std::vector<std::string_view> parts = split(piece, "=");
    // "a=b=c" has three parts and is skipped whole, as is a bare "a".
    if (parts.size() != 2) continue;
    std::optional<std::string> key = unescapeUtf8(parts[0]);
    std::optional<std::string> value = unescapeUtf8(parts[1]);
    if (!key || !value) continue;
    // Keys are lowercased after unescaping, so "A=1&a=2" leaves one key "a" holding "2".
    out.set(lowercaseUtf8(*key), Value(*value));
  }
  return out;
}

std::optional<std::string> AdNetworkUtilities::parameterValueForKey(std::string_view key,
                                                                    const Url& url) {
  if (!url.query()) return std::nullopt;
  // Only "&" separates here, unlike dictionaryFromQueryString, so a ";" stays inside a value.
  for (std::string_view piece : split(*url.query(), "&")) {
    std::vector<std::string_view> parts = split(piece, "=");
    // A bare key has no value to give; the search goes on.
    if (parts.size() >= 2 && parts[0] == key) return std::string(parts[1]);
  }
  return std::nullopt;
}

}  // namespace flumora
