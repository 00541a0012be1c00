/*
 * Builds URL values from text: the text is first checked character by character, then split by
 * GUri with escapes left in place. The original text becomes the absolute string, and the parts
 * are copied out with only the path percent-decoded. Relative references are resolved against a
 * base with GUri before being parsed again the same way. Also provides the query-value escaping
 * and the strict UTF-8 unescaping that the path decoding uses.
 */
#include "platform/core/url.h"

#include <glib.h>

#include <cstring>

namespace flumora {
namespace {

// Parts are split by GUri with escapes kept and no DNS rules applied to the
// host, so the URL answers exactly for what was written.
constexpr GUriFlags kSplitFlags = GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS);

bool isHex(char c) { return g_ascii_isxdigit(c); }

// Accepts only ASCII letters, digits and the listed marks. Every '%' must be followed by two hex
// digits, so "%4" and "%zz" fail, and at most one '#' may appear.
bool legalCharacters(std::string_view text) {
  static constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/?#[]%";
  bool seenHash = false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (c >= 0x80 || !(g_ascii_isalnum(c) || kMarks.find(char(c)) != std::string_view::npos))
      return false;
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
      return false;
    if (c == '#') {
      if (seenHash) return false;
      seenHash = true;
    }
  }
  return true;
}

// Owns a string that GLib allocated and frees it with g_free when it goes out of scope, including
// on early returns.
struct GFreeString {
  char* p = nullptr;
  ~GFreeString() { g_free(p); }
};

}  // namespace

std::optional<Url> Url::fromString(std::string_view text) {
  if (text.empty() || !legalCharacters(text)) return std::nullopt;
  std::string s(text);
  GFreeString scheme, userinfo, host, path, query, fragment;
  // g_uri_split leaves -1 when the text has no port, and the URL then has no port.
  int port = -1;
  if (!g_uri_split(s.c_str(), kSplitFlags, &scheme.p, &userinfo.p, &host.p, &port, &path.p,
                   &query.p, &fragment.p, nullptr))
    return std::nullopt;
  Url url;
  url.text_ = std::move(s);
  // GUri lowercases the scheme; keep it as written, case matters to callers.
  if (scheme.p) url.scheme_ = url.text_.substr(0, std::strlen(scheme.p));
  if (host.p) url.host_ = host.p;
  if (port >= 0) url.port_ = port;
  std::string rawPath = path.p ? path.p : "";
  // When decoding fails (a bad escape or non-UTF-8 bytes), the path stays exactly as written.
  url.path_ = unescapeUtf8(rawPath).value_or(rawPath);
  if (query.p) url.query_ = query.p;
  if (fragment.p) url.fragment_ = fragment.p;
  return url;
}

std::optional<Url> Url::fromString(std::string_view text, const Url& base) {
  // A base without a scheme cannot anchor a resolution, so the result is absent. The resolved text
  // then goes through the full single-argument parse.
  if (base.scheme_.empty() || !legalCharacters(text)) return std::nullopt;
  std::string rel(text);
  GFreeString resolved;
  resolved.p = g_uri_resolve_relative(base.text_.c_str(), rel.c_str(), kSplitFlags, nullptr);
  if (!resolved.p) return std::nullopt;
  return fromString(resolved.p);
}

std::string Url::resourceSpecifier() const {
  if (scheme_.empty()) return text_;
  // The `+ 1` skips the colon, so "mailto:a@b" gives "a@b".
  return text_.substr(scheme_.size() + 1);
}

std::string Url::lastPathComponent() const {
  std::string_view p = path_;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

bool UrlObject::isEqual(const Object& other) const {
  auto* o = dynamic_cast<const UrlObject*>(&other);
  return o && o->url_ == url_;
}

std::optional<Url> urlFromValue(const Value& v) {
  if (auto o = v.as<UrlObject>()) return o->url();
  return std::nullopt;
}

std::string escapeQueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      // The high nibble and then the low nibble of each byte are written, so a space becomes "%20"
      // and the two UTF-8 bytes of "é" become "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> unescapeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
    // The two hex digits form one byte, so "%41" becomes "A"; the result may contain bytes that
    // are checked as UTF-8 only once the whole text is decoded.
    out += char(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]));
    i += 2;
  }
  if (!g_utf8_validate_len(out.data(), out.size(), nullptr)) return std::nullopt;
  return out;
}

}  // namespace flumora
