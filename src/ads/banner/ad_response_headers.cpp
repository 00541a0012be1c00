/*
 * Parses the ad server's response fields. urlsFromField splits a field at spaces and keeps each
 * piece that parses as an http or https URL with a host. secondsFromField checks the text against
 * a strict decimal grammar before converting it with GLib's locale-independent strtod.
 */
#include "ads/banner/ad_response_headers.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace flumora {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The scheme is compared without case, so "HTTPS" passes; a URL with no host is refused.
bool isWebUrl(const Url& url) {
  return !url.host().empty() && (g_ascii_strcasecmp(url.scheme().c_str(), "http") == 0 ||
                                 g_ascii_strcasecmp(url.scheme().c_str(), "https") == 0);
}

}  // namespace

std::vector<Url> AdResponseHeaders::urlsFromField(std::string_view text) {
  std::vector<Url> urls;
  size_t start = 0;
  // The loop uses <= so the piece after the last space is read too. A trailing space yields an
  // empty piece, which is skipped. For example, "a, b" splits into "a," (comma dropped) and "b".
  while (start <= text.size()) {
    size_t blank = text.find(' ', start);
    size_t end = blank == std::string_view::npos ? text.size() : blank;
    std::string_view piece = trimmed(text.substr(start, end - start));
    // "a, b" is how two fields "a" and "b" arrive.
    if (blank != std::string_view::npos && !piece.empty() && piece.back() == ',') {
      piece.remove_suffix(1);
    }
    if (!piece.empty()) {
      auto url = Url::fromString(piece);
      if (url && !url->absoluteString().empty() && isWebUrl(*url)) {
        urls.push_back(std::move(*url));
      }
    }
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return urls;
}

std::optional<double> AdResponseHeaders::secondsFromField(std::string_view text) {
  std::string_view t = trimmed(text);
  if (t.empty()) return std::nullopt;
  // g_ascii_strtod alone would also take hex numbers, "inf" and "nan".
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  // A lone sign or point, such as "-" or ".", has no digits and is refused; "5." and ".5" pass.
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // The text is copied because a string_view need not end in a NUL, and strtod reads up to one.
  std::string copy(t);
  double value = g_ascii_strtod(copy.c_str(), nullptr);  // a point whatever the language
  // An exponent that overflows, such as "1e999", comes back as infinity and is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace flumora
