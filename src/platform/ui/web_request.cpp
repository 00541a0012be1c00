/*
 * Implements WebRequest's header lookup and its reading of the URL. Headers stay in insertion
 * order and are matched by name without regard to case. The scheme is read by hand from the text
 * before the first colon, and the host comes from GLib's URI parser.
 */
#include "platform/ui/web_request.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace flumora::ui {

static bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so std::equal never reads past the end of b. Each char is cast
  // to unsigned char before tolower, so bytes above 127 are not passed as negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

std::optional<std::string_view> WebRequest::header(std::string_view name) const {
  for (auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

// Replaces the value of the first header whose name matches and keeps that header's spelling of
// the name, so "Accept" then "ACCEPT" leave one entry named Accept. It appends only when no header
// matches.
void WebRequest::setHeader(std::string name, std::string value) {
  for (auto& [k, v] : headers) {
    if (equalsIgnoringCase(k, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::string WebRequest::scheme() const {
  size_t colon = url.find(':');
  // With no colon, or a colon first, there is no scheme, so ":x" gives empty.
  if (colon == std::string::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // Any other character before the colon gives empty, so "a b:c" has no scheme while "mailto:x"
    // gives "mailto".
    if (!(std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.')) return {};
  }
  return url.substr(0, colon);
}

std::string WebRequest::host() const {
  // An unparsable URL gives empty. So does a URL with no host part, whose host pointer is null.
  // The host is copied before the GUri is released.
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  const char* h = g_uri_get_host(uri);
  std::string out = h ? h : "";
  g_uri_unref(uri);
  return out;
}

}  // namespace flumora::ui
