#include "app/app_config.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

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
  return s.size() == length && std::all_of(s.begin(), s.end(), ok);
}

bool isAppId(std::string_view s) {
  return allOf(s, 15, [](char c) { return c >= '0' && c <= '9'; });
}

bool isAdUnitId(std::string_view s) {
  return allOf(s, 15, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isMailAddress(std::string_view s) {
  size_t at = s.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < s.size() &&
         s.find('@', at + 1) == std::string_view::npos &&
         std::none_of(s.begin(), s.end(),
                      [](char c) { return c <= ' ' || c == '<' || c == '>' || c == ','; });
}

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

std::shared_ptr<AppConfig>& currentSlot() {
  static std::shared_ptr<AppConfig> c = std::make_shared<AppConfig>(AppConfig::defaults());
  return c;
}

}  // namespace

bool isWebUrl(std::string_view text) { return isHttpUrl(text) || isHttpsUrl(text); }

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
  if (!fileExists(path)) return c;

  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
    complain(path + ": " + error->message);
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
  const Key keys[] = {
      // The screens' pages keep the schemes they were made for.
      {"sites", "content", &c.contentSiteUrl, isHttpUrl, "an http URL", true},
      // https by default; http is accepted for a stand-in the web views cannot verify.
      {"sites", "microblog", &c.microblogSiteUrl, isWebUrl, "an http or https URL", true},
      {"sites", "social-web", &c.socialWebUrl, isHttpUrl, "an http URL", true},
      {"sites", "film-database", &c.filmDatabaseUrl, isHttpUrl, "an http URL", true},
      {"sites", "radio-directory", &c.radioDirectoryUrl, isHttpUrl, "an http URL", true},
      {"social", "app-id", &c.socialAppId, isAppId, "15 decimal digits", false},
      {"social", "dialog-base-url", &c.social.dialogBaseUrl, isWebUrl, "an http or https URL",
       false},
      {"social", "graph-base-url", &c.social.graphBaseUrl, isWebUrl, "an http or https URL", false},
      {"social", "rest-base-url", &c.social.restBaseUrl, isWebUrl, "an http or https URL", false},
      {"social", "login-site-url", &c.social.loginSiteUrl, isWebUrl, "an http or https URL", true},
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
  for (const Key& k : keys) {
    gchar* raw = g_key_file_get_string(file.get(), k.group, k.name, nullptr);
    if (!raw) continue;
    gchar* trimmed = g_strstrip(raw);
    std::string value = trimmed;
    g_free(raw);
    if (!k.valid(value)) {
      complain(path + ": [" + k.group + "] " + k.name + " must be " + k.expected +
               "; keeping the default");
      continue;
    }
    *k.target = k.isUrlBase ? withoutTrailingSlash(value) : value;
  }
  if (!c.webSiteName.empty()) {
    std::transform(c.webSiteName.begin(), c.webSiteName.end(), c.webSiteName.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
  }
  return c;
}

const AppConfig& AppConfig::current() { return *currentSlot(); }
void AppConfig::setCurrent(AppConfig config) {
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

std::string AppConfig::capitalizedWebSiteName() const {
  std::string s = webSiteName;
  if (!s.empty()) s[0] = char(std::toupper((unsigned char)s[0]));
  return s;
}

}  // namespace flumora::app
