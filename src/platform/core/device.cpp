/*
 * Gathers this machine's facts once, when the shared Device is built. Chassis files pick the model
 * and idiom, uname gives the machine and kernel version, os-release gives the distribution name,
 * and the locale variables give the language list. Each value can be replaced afterwards through
 * the setters. A missing or unreadable file just leaves the next source, or a fixed default, in
 * place.
 */
#include "platform/core/device.h"

#include <gio/gio.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/core/app_identity.h"
#include "platform/core/crypto.h"
#include "platform/core/files.h"

#ifndef FLUMORA_VERSION
// Used as the bundle version when the build passes none.
#define FLUMORA_VERSION "0"
#endif

namespace flumora {

namespace {

std::string trim(std::string s) {
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.pop_back();
  // Trailing spaces are popped before leading ones are skipped, so a string of only spaces ends up
  // empty.
  size_t i = 0;
  while (i < s.size() && std::isspace((unsigned char)s[i])) ++i;
  return s.substr(i);
}

// KEY=value lines (os-release, machine-info); quotes removed.
std::optional<std::string> keyValueFileEntry(const std::string& path, std::string_view key) {
  auto text = readFile(path);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // The size test guarantees a character at key.size(), and requiring '=' there keeps key NAME
    // from matching a line such as NAMES=x.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=') {
      std::string v = trim(line.substr(key.size() + 1));
      // Quotes are stripped only when both ends carry the same mark: NAME="Foo Linux" gives Foo
      // Linux, while "Foo' stays as written. The first matching line wins, and NAME= gives an
      // empty string.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
      }
      return v;
    }
  }
  return std::nullopt;
}

// The chassis as systemd names it, from machine-info or the firmware's table.
std::string chassis() {
  if (auto c = keyValueFileEntry("/etc/machine-info", "CHASSIS")) return *c;
  // Only the two type numbers below count as a tablet; any other number falls through to the
  // device-tree file.
  if (auto t = readFile("/sys/class/dmi/id/chassis_type")) {
    int type = std::atoi(t->c_str());
    if (type == 30 || type == 32) return "tablet";
  }
  // Building from c_str() stops at the first NUL byte, dropping it and anything after it.
  if (auto m = readFile("/proc/device-tree/chassis-type")) return trim(m->c_str());
  return "desktop";
}

// "de_AT.UTF-8@euro" -> "de-AT"; "C" and "POSIX" name no language.
std::optional<std::string> languageTag(std::string_view posix) {
  // With neither '.' nor '@' present, find_first_of gives npos and the whole name is kept; an
  // empty input yields nullopt.
  std::string s(posix.substr(0, posix.find_first_of(".@")));
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

}  // namespace

Device& Device::shared() {
  // Allocated once and never deleted, so it stays usable during static destruction.
  static Device* device = new Device();
  return *device;
}

Device::Device() {
  std::string c = chassis();
  // Any chassis other than handset and tablet, including an unrecognised one, becomes Desktop, and
  // a Desktop keeps the Phone idiom.
  model_ = c == "handset" ? "Phone" : c == "tablet" ? "Tablet" : "Desktop";
  idiom_ = model_ == "Tablet" ? InterfaceIdiom::Tablet : InterfaceIdiom::Phone;

  struct utsname u;
  if (uname(&u) == 0) {
    machine_ = u.machine;
    osName_ = u.sysname;
    std::string release = u.release;
    // Keeps the leading digits and dots: "6.1.0-13-amd64" stops at '-' and gives "6.1.0". An
    // all-numeric release is kept whole. If uname fails, the version stays empty.
    size_t end = release.find_first_not_of("0123456789.");
    osVersion_ = release.substr(0, end);
    while (!osVersion_.empty() && osVersion_.back() == '.') osVersion_.pop_back();
  }
  // The os-release NAME, when present, replaces the kernel's name.
  if (auto name = keyValueFileEntry("/etc/os-release", "NAME")) osName_ = *name;
  languages_ = preferredLanguagesFromEnvironment();
  bundleVersion_ = FLUMORA_VERSION;
}

Array Device::preferredLanguagesFromEnvironment() {
  Array out;
  auto add = [&](std::string_view posix) {
    auto tag = languageTag(posix);
    if (!tag) return;
    // Duplicates are dropped, so a tag keeps its first, highest position.
    for (const Value& v : out) {
      if (v.str() == *tag) return;
    }
    out.push_back(Value(*tag));
  };
  // LANGUAGE is a priority list, honoured only with a real locale (as gettext does).
  const char* lcAll = std::getenv("LC_ALL");
  const char* lcMessages = std::getenv("LC_MESSAGES");
  const char* lang = std::getenv("LANG");
  // LC_ALL and LC_MESSAGES are skipped when empty, but LANG is taken even when empty; an empty, C
  // or POSIX locale then yields no tag.
  const char* locale = lcAll && *lcAll ? lcAll : lcMessages && *lcMessages ? lcMessages : lang;
  // Example: LANGUAGE=fr:de with LANG=de_DE.UTF-8 gives fr, de, de-DE; with LANG=C the LANGUAGE
  // list is ignored and the result is just en.
  if (const char* language = std::getenv("LANGUAGE"); language && locale && languageTag(locale)) {
    std::string list = language;
    size_t start = 0;
    // Using <= reads the last segment after the final colon; empty segments from "::" or a
    // trailing colon yield no tag and are skipped.
    while (start <= list.size()) {
      size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      add(std::string_view(list).substr(start, colon - start));
      start = colon + 1;
    }
  }
  if (locale) add(locale);
  if (out.empty()) out.push_back(Value("en"));
  return out;
}

std::string Device::bundleIdentifier() const {
  return bundleIdentifier_ ? *bundleIdentifier_ : applicationId();
}

bool Device::canOpenURL(std::string_view url) const {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = char(std::tolower((unsigned char)c));
  // Overrides are looked up by the lowercased scheme, so only overrides stored in lowercase are
  // found.
  if (auto it = schemeAnswers_.find(scheme); it != schemeAnswers_.end()) return it->second;
  // The returned app info carries a reference, released at once because only its existence
  // matters.
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!app) return false;
  g_object_unref(app);
  return true;
}

std::optional<std::string> Device::deviceIdentifier() const {
  auto id = readFile(machineIdPath_);
  // Trimming keeps a trailing newline out of the HMAC input, and a blank file counts as no machine
  // id.
  if (!id || trim(*id).empty()) return std::nullopt;
  return hmacSha256Hex(applicationId(), trim(*id));
}

}  // namespace flumora
