/*
 * Builds the application's settings: AppConfig::defaults gives loopback sites and built-in
 * identifiers, and load overlays the values of a GLib key file on them. Every key is checked
 * before it replaces its default, and every problem becomes an Error in the caller's list instead
 * of stopping the load. Each reader records the keys it asks for in a shared set, so that
 * afterwards any key nobody asked for can be reported. setCurrent publishes a loaded config
 * process-wide, handing its ad settings on first, and the page helpers build URLs from the stored
 * bases.
 */
#include "app/app_config.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include "platform/core/app_identity.h"
#include "platform/core/files.h"
#include "platform/core/url.h"

namespace flumora::app {

namespace {

std::string loopback(std::string_view scheme, int port) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

std::string withoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool allOf(std::string_view s, size_t length, const std::function<bool(char)>& ok) {
  // The length must match exactly before the characters are tested.
  return s.size() == length && std::all_of(s.begin(), s.end(), ok);
}

bool isAppId(std::string_view s) {
  return allOf(s, 15, [](char c) { return c >= '0' && c <= '9'; });
}

bool isAdUnitId(std::string_view s) {
  // Only lowercase hexadecimal digits count; an upper-case letter fails.
  return allOf(s, 15, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Requires exactly one '@' with text on both sides and no blanks, control characters, angle
// brackets or commas; "a@b" passes.
bool isMailAddress(std::string_view s) {
  size_t at = s.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < s.size() &&
         s.find('@', at + 1) == std::string_view::npos &&
         std::none_of(s.begin(), s.end(),
                      [](char c) { return c <= ' ' || c == '<' || c == '>' || c == ','; });
}

// Needs at least one dot; the order of dots and dashes is not checked.
bool isDomainName(std::string_view s) {
  return !s.empty() && s.find('.') != std::string_view::npos &&
         std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum((unsigned char)c) || c == '.' || c == '-'; });
}

bool isMailServerUrl(std::string_view s) {
  auto u = Url::fromString(s);
  return u && (u->scheme() == "smtp" || u->scheme() == "smtps") && !u->host().empty();
}

bool isNotEmpty(std::string_view s) { return !s.empty(); }

bool isAnyUrl(std::string_view s) {
  auto u = Url::fromString(s);
  return u && !u->scheme().empty();
}

// At most 253 characters and no leading dot or dash; the end and the label lengths are not
// checked.
bool isHostName(std::string_view s) {
  return !s.empty() && s.size() <= 253 && s.front() != '.' && s.front() != '-' &&
         std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum((unsigned char)c) || c == '.' || c == '-'; });
}

// A letter first, then letters, digits, '+', '.' or '-'.
bool isUrlScheme(std::string_view s) {
  return !s.empty() && std::isalpha((unsigned char)s[0]) &&
         std::all_of(s.begin(), s.end(), [](char c) {
           return std::isalnum((unsigned char)c) || c == '+' || c == '.' || c == '-';
         });
}

// Rejects control characters below 0x20 and DEL; bytes of 0x80 and up pass, so UTF-8 text is
// allowed.
bool isPrintableText(std::string_view s) {
  return !s.empty() && std::none_of(s.begin(), s.end(),
                                    [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

std::optional<std::array<uint8_t, 16>> keyFromHex(std::string_view s) {
  if (!allOf(s, 32, [](char c) { return std::isxdigit((unsigned char)c) != 0; }))
    return std::nullopt;
  std::array<uint8_t, 16> key{};
  for (size_t i = 0; i < key.size(); ++i)
    key[i] = uint8_t(g_ascii_xdigit_value(s[2 * i]) * 16 + g_ascii_xdigit_value(s[2 * i + 1]));
  return key;
}

// The keys a file may hold, "group/key"; the readers add each one they look for.
using KnownKeys = std::set<std::string>;

// A key's value without surrounding blanks, or none when the key is absent
// or its value is not text (which is a problem worth telling).
std::optional<std::string> readText(GKeyFile* file, const char* group, const char* name,
                                    KnownKeys& known,
                                    const std::function<void(std::string)>& complain) {
  // The key is registered even when absent, so the unknown-key scan never reports it.
  known.insert(std::string(group) + "/" + name);
  GError* error = nullptr;
  gchar* raw = g_key_file_get_string(file, group, name, &error);
  if (!raw) {
    // A missing key or group just keeps the default in silence; any other read error is reported.
    if (error && error->code != G_KEY_FILE_ERROR_KEY_NOT_FOUND &&
        error->code != G_KEY_FILE_ERROR_GROUP_NOT_FOUND)
      complain(std::string("[") + group + "] " + name + ": " + error->message +
               "; keeping the default");
    if (error) g_error_free(error);
    return std::nullopt;
  }
  // g_strstrip trims in place; the text is copied into the string before the buffer is freed.
  std::string value = g_strstrip(raw);
  g_free(raw);
  return value;
}

// The "[ads]" keys other than the unit id, which is read with the others.
void loadAdSettings(GKeyFile* file, AdSettings& ads, KnownKeys& known,
                    const std::function<void(std::string)>& complain) {
  auto text = [&](const char* name) { return readText(file, "ads", name, known, complain); };
  auto refuse = [&](const char* name, const char* expected) {
    complain(std::string("[ads] ") + name + " must be " + expected + "; keeping the default");
  };

  struct TextKey {
    const char* name;
    std::string* target;
    bool (*valid)(std::string_view);
    const char* expected;
  };
  const TextKey texts[] = {
      {"script-host", &ads.scriptHost, isHostAndPort, "a host with an optional port"},
      {"ad-server-host", &ads.adServerHost, isHostAndPort, "a host with an optional port"},
      {"click-server-suffix", &ads.clickServerDomainSuffix, isHostName, "a domain name"},
      {"reachability-host", &ads.reachabilityHost, isHostName, "a host name"},
      {"error-domain", &ads.errorDomain, isPrintableText, "text without control characters"},
  };
  for (const TextKey& k : texts) {
    std::optional<std::string> value = text(k.name);
    if (!value) continue;
    // A bad value keeps the default and is reported; it never clears the field.
    if (k.valid(*value))
      *k.target = *value;
    else
      refuse(k.name, k.expected);
  }

  // The user's privacy choices.
  for (auto [name, target] : {std::pair{"gdpr-applies", &ads.privacy.gdprApplies},
                              std::pair{"child-directed", &ads.privacy.childDirected},
                              std::pair{"limit-tracking", &ads.privacy.limitTracking}}) {
    std::optional<std::string> value = text(name);
    if (!value) continue;
    // Only the exact lowercase words count; "True" or "1" is refused.
    if (*value == "true" || *value == "false")
      *target = *value == "true";
    else
      refuse(name, "true or false");
  }
  if (std::optional<std::string> value = text("consent-string")) {
    if (isPrintableText(*value))
      ads.privacy.consentString = *value;
    else
      refuse("consent-string", "text without control characters");
  }

  if (std::optional<std::string> value = text("location-key")) {
    // An empty value clears the key, which differs from an absent one, which keeps the default.
    if (value->empty()) {
      ads.locationKey.reset();
    } else if (auto key = keyFromHex(*value)) {
      ads.locationKey = key;
    } else {
      refuse("location-key", "32 hexadecimal digits (16 bytes)");
    }
  }

  if (std::optional<std::string> value = text("page-memory-limit")) {
    char* end = nullptr;
    guint64 mib = g_ascii_strtoull(value->c_str(), &end, 10);
    // *end catches trailing text: "128" is accepted, "128M" refused, as is anything outside 64 to
    // 65536.
    if (value->empty() || *end || mib < 64 || mib > 65536)
      refuse("page-memory-limit", "a number of MiB from 64 to 65536");
    else
      ads.pageMemoryLimit = unsigned(mib);
  }

  // Registered by hand because the list is read with the list API rather than readText.
  known.insert("ads/store-schemes");
  if (g_key_file_has_key(file, "ads", "store-schemes", nullptr)) {
    gsize count = 0;
    // GLib splits on ';'; blank entries are skipped and the rest are lowercased before checking.
    gchar** list = g_key_file_get_string_list(file, "ads", "store-schemes", &count, nullptr);
    std::vector<std::string> schemes;
    bool good = list != nullptr;
    for (gsize i = 0; good && i < count; ++i) {
      std::string scheme = g_strstrip(list[i]);
      if (scheme.empty()) continue;
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](unsigned char ch) { return char(std::tolower(ch)); });
      good = isUrlScheme(scheme);
      schemes.push_back(scheme);
    }
    g_strfreev(list);
    // All or nothing: a single bad scheme refuses the whole list, while a list of blanks replaces
    // the default with an empty one.
    if (good)
      ads.storeSchemes = std::move(schemes);
    else
      refuse("store-schemes", "URL schemes separated by \";\"");
  }

  struct Seconds {
    const char* name;
    double* target;
  };
  const Seconds timings[] = {
      {"fallback-reload-interval", &ads.fallbackReloadInterval},
      {"backoff-cap", &ads.backoffCap},
      {"build-timeout", &ads.buildTimeout},
      {"render-timeout", &ads.renderTimeout},
      {"refresh-floor", &ads.refreshFloor},
      {"fetch-timeout", &ads.fetchTimeout},
  };
  for (const Seconds& k : timings) {
    std::optional<std::string> value = text(k.name);
    if (!value) continue;
    char* end = nullptr;
    // g_ascii_strtod ignores the locale, so "2.5" parses the same everywhere; infinities, NaN,
    // zero and negative values are refused.
    double seconds = g_ascii_strtod(value->c_str(), &end);
    if (value->empty() || *end || !std::isfinite(seconds) || seconds <= 0)
      refuse(k.name, "a positive number of seconds");
    else
      *k.target = seconds;
  }
}

std::shared_ptr<AppConfig>& currentSlot() {
  // Made on first use from the defaults, so current() works before any setCurrent.
  static std::shared_ptr<AppConfig> c = std::make_shared<AppConfig>(AppConfig::defaults());
  return c;
}

}  // namespace

bool isWebUrl(std::string_view text) { return isHttpUrl(text) || isHttpsUrl(text); }

bool isHostAndPort(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  size_t portAt = npos;  // where the ':' before the port is
  // A bracketed IPv6 literal: only hex digits, ':' and '.' inside, "[]" refused, and after ']'
  // nothing but ":port".
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close == npos || close == 1) return false;
    std::string_view inner = text.substr(1, close - 1);
    if (!std::all_of(inner.begin(), inner.end(), [](char c) {
          return std::isxdigit((unsigned char)c) || c == ':' || c == '.';
        }))
      return false;
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      portAt = close + 1;
    }
  } else {
    // Without brackets the first ':' starts the port, so a bare "::1" fails the host-name test.
    portAt = text.find(':');
    if (!isHostName(text.substr(0, portAt))) return false;
  }
  if (portAt == npos) return true;
  std::string_view port = text.substr(portAt + 1);
  // Five digits at most, so stoi cannot overflow; "0" and "99999" then fail the range test.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  int n = std::stoi(std::string(port));
  return n >= 1 && n <= 65535;
}

bool isHttpUrl(std::string_view text) {
  auto u = Url::fromString(text);
  return u && u->scheme() == "http" && !u->host().empty();
}

bool isHttpsUrl(std::string_view text) {
  auto u = Url::fromString(text);
  return u && u->scheme() == "https" && !u->host().empty();
}

AppConfig AppConfig::defaults() {
  AppConfig c;
  c.contentSiteUrl = loopback("http", kContentPort);
  c.microblogSiteUrl = loopback("https", kMicroblogPort);
  c.socialWebUrl = loopback("http", kSocialPagePort);
  c.filmDatabaseUrl = loopback("http", kFilmDatabasePort);
  c.radioDirectoryUrl = loopback("http", kRadioPort);
  c.social = social::SocialConfig::defaults();
  c.socialAppId = "114774568520317";
  c.adUnitId = "a14f2c96e03b7d5";
  c.contactAddress = "feedback@flumora.example";
  c.webSiteName = "flumora.example";
  c.storeLinks = {"store-apps://apps.flumora.example/app/flumora-radio",
                  "appstream://org.flumora.FlumoraTV", "appstream://org.flumora.FlumoraGames",
                  "appstream://org.flumora.FlumoraNews"};
  return c;
}

std::optional<std::string> AppConfig::defaultPath() {
  auto dir = configDirectory();
  if (!dir) return std::nullopt;
  return *dir + "/" + std::string(kConfigFileName);
}

AppConfig AppConfig::load(const std::string& path, std::vector<ErrorPtr>* problems) {
  AppConfig c = defaults();
  auto complain = [&](std::string text) {
    if (problems) problems->push_back(Error::make(std::string(kConfigErrorDomain), 1, text));
  };
  // A missing file is not a problem: the defaults come back with nothing reported.
  if (!fileExists(path)) return c;

  // The key file is freed on every return path.
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  GError* error = nullptr;
  // An unparsable file is ignored as a whole with a single problem.
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
    complain(path + ": " + error->message + "; running on the defaults");
    g_error_free(error);
    return c;
  }

  // Each key: where it goes and what a good value looks like.
  struct Key {
    const char* group;
    const char* name;
    std::string* target;
    std::function<bool(std::string_view)> valid;
    const char* expected;
    bool isUrlBase;
  };
  constexpr const char* kSafeBase = "an https URL (http only on this machine)";
  // For rows marked as URL bases, trailing slashes are trimmed, so helpers such as socialPageUrl
  // never produce "//".
  const Key keys[] = {
      // The screens' pages keep the schemes they were made for.
      {"sites", "content", &c.contentSiteUrl, isHttpUrl, "an http URL", true},
      // https by default; http is accepted for a stand-in the web views cannot verify.
      {"sites", "microblog", &c.microblogSiteUrl, isWebUrl, "an http or https URL", true},
      {"sites", "social-web", &c.socialWebUrl, isHttpUrl, "an http URL", true},
      {"sites", "film-database", &c.filmDatabaseUrl, isHttpUrl, "an http URL", true},
      {"sites", "radio-directory", &c.radioDirectoryUrl, isHttpUrl, "an http URL", true},
      {"social", "app-id", &c.socialAppId, isAppId, "15 decimal digits", false},
      // The access token travels to these: https, or http only on loopback.
      {"social", "dialog-base-url", &c.social.dialogBaseUrl, social::SocialConfig::isSafeBaseUrl,
       kSafeBase, false},
      {"social", "graph-base-url", &c.social.graphBaseUrl, social::SocialConfig::isSafeBaseUrl,
       kSafeBase, false},
      {"social", "rest-base-url", &c.social.restBaseUrl, social::SocialConfig::isSafeBaseUrl,
       kSafeBase, false},
      {"social", "login-site-url", &c.social.loginSiteUrl, isWebUrl, "an http or https URL", true},
      {"social", "like-main-domain", &c.likeMainDomainName, isHostName, "a host name", false},
      {"social", "like-cdn-domain", &c.likeCdnDomainName, isHostName, "a host name", false},
      {"ads", "unit-id", &c.adUnitId, isAdUnitId, "15 lowercase hexadecimal characters", false},
      {"maker", "contact-address", &c.contactAddress, isMailAddress, "an e-mail address", false},
      {"maker", "web-site", &c.webSiteName, isDomainName, "a domain name", false},
      {"store", "link-1", &c.storeLinks[0], isAnyUrl, "a URL", false},
      {"store", "link-2", &c.storeLinks[1], isAnyUrl, "a URL", false},
      {"store", "link-3", &c.storeLinks[2], isAnyUrl, "a URL", false},
      {"store", "link-4", &c.storeLinks[3], isAnyUrl, "a URL", false},
      {"tls", "extra-ca-file", &c.extraCaFile, [](std::string_view s) { return !s.empty(); },
       "a file path", false},
      {"mail", "server", &c.mail.server, isMailServerUrl, "an smtp or smtps URL", false},
      {"mail", "user", &c.mail.user, isNotEmpty, "a user name", false},
      {"mail", "sender", &c.mail.sender, isMailAddress, "an e-mail address", false},
      {"mail", "password-command", &c.mail.passwordCommand, isNotEmpty, "a command", false},
      {"mail", "outbox", &c.mail.outbox, isNotEmpty, "a folder path", false},
  };
  KnownKeys known;
  auto complainOfFile = [&](std::string text) { complain(path + ": " + text); };
  // Each key is read, checked and only then written, so a refused value leaves the default in
  // place.
  for (const Key& k : keys) {
    std::optional<std::string> text = readText(file.get(), k.group, k.name, known, complainOfFile);
    if (!text) continue;
    const std::string& value = *text;
    if (!k.valid(value)) {
      complain(path + ": [" + k.group + "] " + k.name + " must be " + k.expected +
               "; keeping the default");
      continue;
    }
    *k.target = k.isUrlBase ? withoutTrailingSlash(value) : value;
  }
  // Hosts compare as the URL parser gives them: in lower case.
  for (std::string* domain : {&c.likeMainDomainName, &c.likeCdnDomainName})
    std::transform(domain->begin(), domain->end(), domain->begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
  // Shares the known-key set, so it must run before the scan for unknown keys below.
  loadAdSettings(file.get(), c.ads, known, complainOfFile);
  // A misspelt key would otherwise be ignored without a word.
  gchar** groups = g_key_file_get_groups(file.get(), nullptr);
  for (gchar** g = groups; *g; ++g) {
    gchar** names = g_key_file_get_keys(file.get(), *g, nullptr, nullptr);
    for (gchar** n = names; n && *n; ++n) {
      if (!known.contains(std::string(*g) + "/" + *n))
        complainOfFile(std::string("[") + *g + "] " + *n + " is not a setting; ignored");
    }
    g_strfreev(names);
  }
  g_strfreev(groups);
  // Lowercased after loading; the capitalized form is derived from this later.
  if (!c.webSiteName.empty()) {
    std::transform(c.webSiteName.begin(), c.webSiteName.end(), c.webSiteName.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
  }
  return c;
}

const AppConfig& AppConfig::current() { return *currentSlot(); }
void AppConfig::setCurrent(AppConfig config) {
  // The ad settings go out before the config itself is replaced.
  AdSettings::setCurrent(config.ads);
  currentSlot() = std::make_shared<AppConfig>(std::move(config));
}

std::string AppConfig::menuPageUrl() const {
  return contentUrl("/quellbar/secha/examples/news.html");
}
std::string AppConfig::likeTargetUrl() const { return socialWebUrl + "/Flumora"; }
std::string AppConfig::microblogPageUrl() const { return microblogSiteUrl + "/tessivor"; }
std::string AppConfig::socialPageUrl() const { return socialWebUrl + "/flumora"; }
std::string AppConfig::filmDatabaseHomeUrl() const { return filmDatabaseUrl + "/"; }
std::string AppConfig::radioPlaylistUrl() const {
  return radioDirectoryUrl + "/sbin/tunein-station.pls?id=663859";
}

namespace {
std::string hostOf(const std::string& url) {
  auto u = Url::fromString(url);
  return u ? u->host() : std::string();
}
}  // namespace

std::string AppConfig::likeMainDomain() const {
  // An empty override falls back to the host of the login site URL, or to "" when that URL does
  // not parse.
  return likeMainDomainName.empty() ? hostOf(social.loginSiteUrl) : likeMainDomainName;
}

std::string AppConfig::likeCdnDomain() const {
  return likeCdnDomainName.empty() ? hostOf(social.loginSiteUrl) : likeCdnDomainName;
}

std::string AppConfig::capitalizedWebSiteName() const {
  std::string s = webSiteName;
  // Only the first character changes: "example.org" gives "Example.org".
  if (!s.empty()) s[0] = char(std::toupper((unsigned char)s[0]));
  return s;
}

}  // namespace flumora::app
