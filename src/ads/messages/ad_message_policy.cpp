/*
 * Provides pure checks and text helpers for message handling. They decide whether a URL comes from
 * the ad network's configured base URLs and which message names are privileged or answer the ad
 * URL build. They also decide which outside schemes may be opened, and how text and address lists
 * from a page are made fit for logs and mail.
 */
#include "ads/messages/ad_message_policy.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ads/foundation/ad_settings.h"
#include "platform/ui/mail_message.h"

namespace flumora {
namespace {

constexpr size_t kMaxLoggedBytes = 1024;

std::string lowercaseAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// "scheme://host[:port]" as AdSettings writes its base URLs.
std::string originOf(const Url& url) {
  std::string host = url.host();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string out = lowercaseAscii(url.scheme()) + "://" + lowercaseAscii(host);
  if (url.port()) out += ":" + std::to_string(*url.port());
  return out;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string lowercasedScheme(const Url& url) { return lowercaseAscii(url.scheme()); }

bool isAdNetworkOrigin(const Url& url) {
  // A URL without a host is never counted as an ad network origin.
  if (url.host().empty()) return false;
  const AdSettings& settings = AdSettings::current();
  std::string origin = originOf(url);
  return origin == lowercaseAscii(settings.adServerBaseUrl()) ||
         origin == lowercaseAscii(settings.scriptBaseUrl());
}

bool isPrivilegedAdMessage(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kPrivileged = {
      "open", "click", "httpTrack", "canOpenURLs", "vibrate", "evalInOpener"};
  // The match is case-sensitive, so "Open" is not privileged.
  return std::find(kPrivileged.begin(), kPrivileged.end(), name) != kPrivileged.end();
}

bool isAdBuildAnswer(std::string_view name) {
  return name == "loadAdURL" || name == "unableToServe" || name == "invalidRequest";
}

bool isAllowedOutsideScheme(std::string_view scheme) {
  std::string s = lowercaseAscii(scheme);
  // Both sides are lowercased, so "HTTPS" and a store scheme written in capitals both pass.
  if (s == "http" || s == "https" || s == "tel" || s == "sms") return true;
  const std::vector<std::string>& stores = AdSettings::current().storeSchemes;
  return std::any_of(stores.begin(), stores.end(),
                     [&](const std::string& store) { return lowercaseAscii(store) == s; });
}

std::string loggableText(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // The check runs before each byte is added, so an escape can take the output a few bytes past
    // 1024 before the cut, and text that simply ends gets no "...".
    if (out.size() >= kMaxLoggedBytes) {
      // Do not leave half a UTF-8 sequence behind.
      while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
      // This drops a lead byte too, so the last multibyte character is removed whole.
      if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
      out += "...";
      break;
    }
    if (c == '\\') {
      out += "\\\\";
    } else if (isControl(c)) {
      char escaped[8];
      // A control byte becomes four characters, so a newline becomes \x0A; bytes of 0x80 and above
      // pass through unchanged.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::vector<std::string> safeMailAddresses(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets the piece after the last comma be read. Empty pieces are skipped, and pieces are
  // not trimmed, so "a@b, c@d" passes " c@d" to the check.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view piece = list.substr(start, comma - start);
    if (!piece.empty() && ui::isSafeMailAddress(piece)) out.emplace_back(piece);
    start = comma + 1;
  }
  return out;
}

}  // namespace flumora
