/*
 * Builds a response from a URL, a status and headers, and derives the expected length from
 * Content-Length and the MIME type and charset from Content-Type, once, at construction.
 */
#include "platform/net/http_response.h"

#include <glib.h>

#include <charconv>

namespace flumora::net {
namespace {

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

}  // namespace

HttpResponse::HttpResponse(Url url, int statusCode, HttpHeaders headers)
    : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)) {
  if (auto len = headers_.value("Content-Length")) {
    std::string_view t = trim(*len);
    int64_t n = -1;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole trimmed value must be a non-negative integer or the default length stays, so " 42
    // " gives 42 but "42abc" or "-1" is ignored.
    if (ec == std::errc() && end == t.data() + t.size() && n >= 0) expectedContentLength_ = n;
  }
  if (auto type = headers_.value("Content-Type")) {
    std::string_view rest = *type;
    size_t semi = rest.find(';');
    mimeType_ = lower(trim(rest.substr(0, semi)));
    // Each later parameter is checked, a later charset overrides an earlier one, and surrounding
    // quotes are stripped, so Text/HTML; Charset="UTF-8" gives text/html and utf-8.
    while (semi != std::string_view::npos) {
      rest = rest.substr(semi + 1);
      semi = rest.find(';');
      std::string_view param = trim(rest.substr(0, semi));
      size_t eq = param.find('=');
      if (eq == std::string_view::npos || lower(trim(param.substr(0, eq))) != "charset") continue;
      std::string_view v = trim(param.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      textEncodingName_ = lower(v);
    }
  }
}

std::string HttpResponse::description() const {
  return "<HTTPURLResponse " + std::to_string(statusCode_) + " " + url_.absoluteString() + ">";
}

}  // namespace flumora::net
