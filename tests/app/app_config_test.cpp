/*
 * Checks how AppConfig builds its settings: first the built-in defaults, then a key file in a
 * temporary folder read by AppConfig::load, whose second argument collects one error for each
 * setting it could not use. Each test writes a file with writeFileAtomically, loads it and
 * compares the result with a fresh AppConfig::defaults(), because a refused value must leave its
 * setting at the default rather than empty or half set. Problem messages are matched by the
 * "[group] key" text they contain. One test installs a loaded config with setCurrent and then puts
 * the defaults back, so later tests see the built-in values.
 */
#include "app/app_config.h"

#include <gtest/gtest.h>

#include "../platform/core/temp_dir.h"
#include "ads/foundation/ad_network_checker.h"
#include "platform/core/files.h"

using namespace flumora;
using namespace flumora::app;

namespace {

// Each page URL is a site base plus a fixed path, so the menu page moves with the content site, as
// the file test below shows.
TEST(AppConfig, DefaultsPointAtTheLoopbackStandIns) {
  AppConfig c = AppConfig::defaults();
  EXPECT_EQ(c.menuPageUrl(), "http://127.0.0.1:47810/quellbar/secha/examples/news.html");
  EXPECT_EQ(c.likeTargetUrl(), "http://127.0.0.1:47812/Flumora");
  EXPECT_EQ(c.microblogPageUrl(), "https://127.0.0.1:47811/tessivor");
  EXPECT_EQ(c.socialPageUrl(), "http://127.0.0.1:47812/flumora");
  EXPECT_EQ(c.filmDatabaseHomeUrl(), "http://127.0.0.1:47813/");
  EXPECT_EQ(c.radioPlaylistUrl(), "http://127.0.0.1:47814/sbin/tunein-station.pls?id=663859");
  EXPECT_EQ(c.social.dialogBaseUrl, "https://127.0.0.1:47801/dialog/");
  // Only the lengths of the two ids are checked, fifteen characters each, the same length as the
  // ids the file test supplies.
  EXPECT_EQ(c.socialAppId.size(), 15u);
  EXPECT_EQ(c.adUnitId.size(), 15u);
  // capitalizedWebSiteName raises only the first letter of the stored name, and the file test
  // shows the stored name is itself lower-cased.
  EXPECT_EQ(c.capitalizedWebSiteName(), "Flumora.example");
}

TEST(AppConfig, FileOverridesKeysAndBadValuesKeepTheirDefaults) {
  flumora::testing::TempDir dir;
  const std::string path = dir / "flumora.conf";
  std::vector<ErrorPtr> problems;
  // A path that does not exist yet yields the defaults and adds nothing to problems.
  AppConfig missing = AppConfig::load(path, &problems);
  EXPECT_TRUE(problems.empty()) << "no file is no problem";
  EXPECT_EQ(missing.contentSiteUrl, AppConfig::defaults().contentSiteUrl);

  // One file mixes accepted and refused values across seven groups, so a single load shows both
  // rules: each good key overrides its default and each bad one is reported and ignored.
  ASSERT_FALSE(writeFileAtomically(path,
                                   "[sites]\n"
                                   "content = http://content.example.test/\n"
                                   "microblog = ftp://not-web.example.test\n"
                                   "film-database = ftp://films.example.test\n"
                                   "[social]\n"
                                   "app-id = 123456789012345\n"
                                   "login-site-url = https://social.example.test/\n"
                                   "[ads]\n"
                                   "unit-id = 0123456789ABCDE\n"
                                   "[maker]\n"
                                   "web-site = Maker.Example.test\n"
                                   "contact-address = not an address\n"
                                   "[store]\n"
                                   "link-2 = appstream://org.example.Other\n"
                                   "[tls]\n"
                                   "extra-ca-file = /etc/ssl/extra.pem\n"
                                   "[mail]\n"
                                   "server = smtp://mail.example.test:587\n"
                                   "user = me\n"
                                   "sender = me@example.test\n"
                                   "password-command = pass show mail\n"));
  AppConfig c = AppConfig::load(path, &problems);
  EXPECT_EQ(c.contentSiteUrl, "http://content.example.test");
  EXPECT_EQ(c.menuPageUrl(), "http://content.example.test/quellbar/secha/examples/news.html");
  EXPECT_EQ(c.socialAppId, "123456789012345");
  EXPECT_EQ(c.social.loginSiteUrl, "https://social.example.test");
  // The web-site name is stored lower-cased, Maker.Example.test becoming maker.example.test, and
  // capitalizedWebSiteName then gives Maker.example.test.
  EXPECT_EQ(c.webSiteName, "maker.example.test");
  EXPECT_EQ(c.capitalizedWebSiteName(), "Maker.example.test");
  // The key link-2 fills storeLinks[1]: store link keys count from one, the vector from zero.
  EXPECT_EQ(c.storeLinks[1], "appstream://org.example.Other");
  EXPECT_EQ(c.extraCaFile, "/etc/ssl/extra.pem");
  EXPECT_EQ(c.mail.server, "smtp://mail.example.test:587");
  EXPECT_EQ(c.mail.sender, "me@example.test");
  EXPECT_EQ(c.mail.passwordCommand, "pass show mail");
  EXPECT_EQ(c.mail.outbox, "") << "the outbox only when set";
  // Refused: an ftp microblog and film site, an upper-case ad unit id, a
  // broken address.
  AppConfig d = AppConfig::defaults();
  // Each of the four refused values leaves its setting equal to the default.
  EXPECT_EQ(c.microblogSiteUrl, d.microblogSiteUrl);
  EXPECT_EQ(c.filmDatabaseUrl, d.filmDatabaseUrl);
  EXPECT_EQ(c.adUnitId, d.adUnitId);
  EXPECT_EQ(c.contactAddress, d.contactAddress);
  // Problems keep the file's order, so the microblog line, the first refused one, is reported
  // first.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_NE(problems[0]->localizedDescription().find("[sites] microblog"), std::string_view::npos);

  problems.clear();
  // A file the key-file reader cannot parse counts as one problem for the whole file, and every
  // setting stays at its default.
  ASSERT_FALSE(writeFileAtomically(path, "this is not a key file\n"));
  AppConfig broken = AppConfig::load(path, &problems);
  EXPECT_EQ(problems.size(), 1u);
  EXPECT_EQ(broken.socialAppId, d.socialAppId);
}

// The social bases carry the access token: plain http only on loopback.
TEST(AppConfig, SocialBasesRefusePlainHttpToOtherHosts) {
  flumora::testing::TempDir dir;
  std::string path = dir / "flumora.conf";
  ASSERT_FALSE(writeFileAtomically(path,
                                   "[social]\n"
                                   "dialog-base-url = http://social.example.test/dialog/\n"
                                   "graph-base-url = http://127.0.0.1:9/\n"
                                   "rest-base-url = https://api.example.test/method/\n"));
  std::vector<ErrorPtr> problems;
  AppConfig c = AppConfig::load(path, &problems);
  EXPECT_EQ(c.social.dialogBaseUrl, AppConfig::defaults().social.dialogBaseUrl);
  EXPECT_EQ(c.social.graphBaseUrl, "http://127.0.0.1:9/");
  EXPECT_EQ(c.social.restBaseUrl, "https://api.example.test/method/");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0]->localizedDescription().find("[social] dialog-base-url"),
            std::string_view::npos);
}

TEST(AppConfig, LikeButtonDomainsFollowTheLoginSiteUnlessConfigured) {
  // With nothing configured, both domains are 127.0.0.1.
  EXPECT_EQ(AppConfig::defaults().likeMainDomain(), "127.0.0.1");
  EXPECT_EQ(AppConfig::defaults().likeCdnDomain(), "127.0.0.1");
  flumora::testing::TempDir dir;
  const std::string path = dir / "flumora.conf";
  // Each case is the body of a [social] group. A login site alone sets both domains to its host.
  // Explicit domains win and are lower-cased, Example.test becoming example.test. A CDN domain
  // alone leaves the main one at its default. A URL in place of a domain and a name with a leading
  // dot are both refused, which gives two problems and both defaults.
  struct Case {
    const char* lines;
    const char* main;
    const char* cdn;
    size_t problems;
  } cases[] = {
      {"login-site-url = https://social.example.test\n", "social.example.test",
       "social.example.test", 0},
      {"login-site-url = https://login.example.test\nlike-main-domain = Example.test\n"
       "like-cdn-domain = cdn-example.net\n",
       "example.test", "cdn-example.net", 0},
      {"like-cdn-domain = static.cdn.example\n", "127.0.0.1", "static.cdn.example", 0},
      {"like-main-domain = https://example.test/\nlike-cdn-domain = .cdn.example\n", "127.0.0.1",
       "127.0.0.1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // The same path is rewritten for each case, so no key carries over from the case before.
    ASSERT_FALSE(writeFileAtomically(path, std::string("[social]\n") + c.lines));
    std::vector<ErrorPtr> problems;
    AppConfig config = AppConfig::load(path, &problems);
    EXPECT_EQ(config.likeMainDomain(), c.main);
    EXPECT_EQ(config.likeCdnDomain(), c.cdn);
    EXPECT_EQ(problems.size(), c.problems);
  }
}

TEST(AppConfig, AdsGroupFillsTheAdSettings) {
  AdSettings d = AppConfig::defaults().ads;
  EXPECT_EQ(d.scriptBaseUrl(), "http://127.0.0.1:47820");
  EXPECT_EQ(d.adServerBaseUrl(), "http://127.0.0.1:47821");
  EXPECT_FALSE(d.locationKey) << "no precise location without a configured key";

  flumora::testing::TempDir dir;
  const std::string path = dir / "flumora.conf";
  ASSERT_FALSE(writeFileAtomically(path,
                                   "[ads]\n"
                                   "script-host = static.ads.example.test\n"
                                   "ad-server-host = 127.0.0.1:5000\n"
                                   "click-server-suffix = clicks.example.test\n"
                                   "reachability-host = reach.example.test\n"
                                   "error-domain = org.example.ads.Error\n"
                                   "location-key = 000102030405060708090a0B0c0d0e0f\n"
                                   "store-schemes = appstream;Market-Apps;\n"
                                   "fallback-reload-interval = 30\n"
                                   "backoff-cap = 600.5\n"
                                   "build-timeout = 5\n"
                                   "render-timeout = 9\n"
                                   "refresh-floor = 12\n"
                                   "fetch-timeout = 7.5\n"
                                   "page-memory-limit = 300\n"
                                   "gdpr-applies = true\n"
                                   "consent-string = CPXxRfAPXxRfAAfKABENB\n"
                                   "child-directed = false\n"
                                   "limit-tracking = true\n"));
  std::vector<ErrorPtr> problems;
  AdSettings a = AppConfig::load(path, &problems).ads;
  EXPECT_TRUE(problems.empty());
  // Script text is code the app runs: only loopback hosts are fetched over http.
  EXPECT_EQ(a.scriptBaseUrl(), "https://static.ads.example.test");
  // The ad server on a loopback address keeps plain http, with its port carried into the base URL.
  EXPECT_EQ(a.adServerBaseUrl(), "http://127.0.0.1:5000");
  EXPECT_EQ(a.clickServerDomainSuffix, "clicks.example.test");
  EXPECT_EQ(a.reachabilityHost, "reach.example.test");
  EXPECT_EQ(a.errorDomain, "org.example.ads.Error");
  // The 32 hex digits become 16 bytes, two digits per byte in either case, so the 0B at byte 11
  // reads as 0x0b.
  ASSERT_TRUE(a.locationKey);
  EXPECT_EQ((*a.locationKey)[0], 0x00);
  EXPECT_EQ((*a.locationKey)[11], 0x0b);
  EXPECT_EQ((*a.locationKey)[15], 0x0f);
  // Store schemes are split on semicolons and lower-cased, and the empty piece after the last
  // semicolon is dropped.
  EXPECT_EQ(a.storeSchemes, (std::vector<std::string>{"appstream", "market-apps"}));
  EXPECT_EQ(a.fallbackReloadInterval, 30);
  EXPECT_EQ(a.backoffCap, 600.5);
  EXPECT_EQ(a.buildTimeout, 5);
  EXPECT_EQ(a.renderTimeout, 9);
  EXPECT_EQ(a.refreshFloor, 12);
  EXPECT_EQ(a.fetchTimeout, 7.5);
  EXPECT_EQ(a.pageMemoryLimit, 300u);
  EXPECT_TRUE(a.privacy.gdprApplies);
  EXPECT_EQ(a.privacy.consentString, "CPXxRfAPXxRfAAfKABENB");
  EXPECT_FALSE(a.privacy.childDirected);
  EXPECT_TRUE(a.privacy.limitTracking);

  // load also works without a problem list; setCurrent then makes these settings what
  // AdSettings::current() and AdNetworkChecker::hostName() read.
  AppConfig config = AppConfig::load(path);
  AppConfig::setCurrent(config);
  EXPECT_EQ(AdSettings::current().adServerHost, "127.0.0.1:5000");
  EXPECT_EQ(AdNetworkChecker::hostName(), "reach.example.test");
  // Putting the defaults back keeps the changed reachability host out of later tests.
  AppConfig::setCurrent(AppConfig::defaults());
  EXPECT_EQ(AdNetworkChecker::hostName(), d.reachabilityHost);
}

TEST(AppConfig, BadAdsValuesKeepTheirDefaults) {
  // Each pair is written alone into an [ads] group, so every load must report exactly one problem,
  // which names that key. For example, ports 0 and 70000 lie outside the port range, a host with a
  // scheme or a path is not a host, a 30-digit key is one byte short, a scheme that starts with a
  // digit is refused, and 63 or 1.5 is not an accepted page memory limit.
  const std::pair<const char*, const char*> bad[] = {
      {"script-host", "http://static.ads.example.test"},
      {"script-host", "static.ads.example.test/path"},
      {"ad-server-host", "127.0.0.1:0"},
      {"ad-server-host", "127.0.0.1:70000"},
      {"ad-server-host", "127.0.0.1:"},
      {"ad-server-host", "user@127.0.0.1"},
      {"ad-server-host", "[::1"},
      {"click-server-suffix", "two words"},
      {"reachability-host", ""},
      {"error-domain", "line\\nbreak"},
      {"location-key", "000102030405060708090a0b0c0d0e"},
      {"location-key", "000102030405060708090a0b0c0d0e0g"},
      {"store-schemes", "appstream;9lives"},
      {"fallback-reload-interval", "0"},
      {"backoff-cap", "-5"},
      {"build-timeout", "soon"},
      {"render-timeout", "0"},
      {"refresh-floor", "inf"},
      {"fetch-timeout", ""},
      {"page-memory-limit", "63"},
      {"page-memory-limit", "1.5"},
      {"limit-tracking", "yes"},
      {"consent-string", "line\\nbreak"},
  };
  const AdSettings d = AppConfig::defaults().ads;
  flumora::testing::TempDir dir;
  const std::string path = dir / "flumora.conf";
  for (const auto& [key, value] : bad) {
    ASSERT_FALSE(writeFileAtomically(path, std::string("[ads]\n") + key + " = " + value + "\n"));
    std::vector<ErrorPtr> problems;
    AdSettings a = AppConfig::load(path, &problems).ads;
    ASSERT_EQ(problems.size(), 1u) << key << " = " << value;
    EXPECT_NE(problems[0]->localizedDescription().find(std::string("[ads] ") + key),
              std::string_view::npos);
    // Every field is compared, not only the one written, to show that a refused key changes
    // nothing else.
    EXPECT_EQ(a.scriptHost, d.scriptHost);
    EXPECT_EQ(a.adServerHost, d.adServerHost);
    EXPECT_EQ(a.clickServerDomainSuffix, d.clickServerDomainSuffix);
    EXPECT_EQ(a.reachabilityHost, d.reachabilityHost);
    EXPECT_EQ(a.errorDomain, d.errorDomain);
    EXPECT_EQ(a.locationKey, d.locationKey);
    EXPECT_EQ(a.storeSchemes, d.storeSchemes);
    EXPECT_EQ(a.fallbackReloadInterval, d.fallbackReloadInterval);
    EXPECT_EQ(a.backoffCap, d.backoffCap);
    EXPECT_EQ(a.buildTimeout, d.buildTimeout);
    EXPECT_EQ(a.renderTimeout, d.renderTimeout);
    EXPECT_EQ(a.refreshFloor, d.refreshFloor);
    EXPECT_EQ(a.fetchTimeout, d.fetchTimeout);
    EXPECT_EQ(a.pageMemoryLimit, d.pageMemoryLimit);
    EXPECT_EQ(a.privacy.limitTracking, d.privacy.limitTracking);
    EXPECT_EQ(a.privacy.consentString, d.privacy.consentString);
  }
  // Hosts that are fine: a bracketed IPv6 address with a port, a plain name.
  ASSERT_FALSE(writeFileAtomically(path,
                                   "[ads]\nscript-host = [::1]:47820\nad-server-host = "
                                   "ads.example.test\nlocation-key =\n"));
  std::vector<ErrorPtr> problems;
  AdSettings a = AppConfig::load(path, &problems).ads;
  EXPECT_TRUE(problems.empty());
  // A bracketed IPv6 loopback host keeps http, while a plain non-loopback name gets https, as the
  // script host did above.
  EXPECT_EQ(a.scriptBaseUrl(), "http://[::1]:47820");
  EXPECT_EQ(a.adServerBaseUrl(), "https://ads.example.test");
  EXPECT_FALSE(a.locationKey);
}

// What the program cannot use is named, not passed over: keys it does not
// know (a typo, a group misspelt) and values that are not text.
TEST(AppConfig, UnknownKeysAndValuesThatAreNotTextAreNamed) {
  // Each file gives exactly one problem, whose text names the group and key: the misspelt key or
  // group as written, or the key whose value holds bytes that are not valid UTF-8.
  const std::pair<const char*, const char*> files[] = {
      {"[sites]\ncontnet = http://content.example.test\n", "[sites] contnet is not a setting"},
      {"[adds]\nrefresh-floor = 1\n", "[adds] refresh-floor is not a setting"},
      {"[sites]\ncontent = http://\xff\xfe.example.test\n", "[sites] content"},
      {"[ads]\nrefresh-floor = \xff\n", "[ads] refresh-floor"},
  };
  const AppConfig d = AppConfig::defaults();
  flumora::testing::TempDir dir;
  const std::string path = dir / "flumora.conf";
  for (const auto& [text, named] : files) {
    ASSERT_FALSE(writeFileAtomically(path, text));
    std::vector<ErrorPtr> problems;
    AppConfig c = AppConfig::load(path, &problems);
    ASSERT_EQ(problems.size(), 1u) << text;
    EXPECT_NE(problems[0]->localizedDescription().find(named), std::string_view::npos)
        << problems[0]->localizedDescription();
    // A misspelt entry overrides nothing, so contentSiteUrl and refreshFloor stay at their
    // defaults even though one of them was the key meant.
    EXPECT_EQ(c.contentSiteUrl, d.contentSiteUrl);
    EXPECT_EQ(c.ads.refreshFloor, d.ads.refreshFloor);
  }
}

}  // namespace
