#include "app/app_config.h"

#include <gtest/gtest.h>

#include "../platform/core/temp_dir.h"
#include "platform/core/files.h"

using namespace flumora;
using namespace flumora::app;

namespace {

TEST(AppConfig, DefaultsPointAtTheLoopbackStandIns) {
  AppConfig c = AppConfig::defaults();
  EXPECT_EQ(c.menuPageUrl(), "http://127.0.0.1:47810/quellbar/secha/examples/news.html");
  EXPECT_EQ(c.likeTargetUrl(), "http://127.0.0.1:47812/Flumora");
  EXPECT_EQ(c.microblogPageUrl(), "https://127.0.0.1:47811/tessivor");
  EXPECT_EQ(c.socialPageUrl(), "http://127.0.0.1:47812/flumora");
  EXPECT_EQ(c.filmDatabaseHomeUrl(), "http://127.0.0.1:47813/");
  EXPECT_EQ(c.radioPlaylistUrl(), "http://127.0.0.1:47814/sbin/tunein-station.pls?id=663859");
  EXPECT_EQ(c.social.dialogBaseUrl, "https://127.0.0.1:47801/dialog/");
  EXPECT_EQ(c.socialAppId.size(), 15u);
  EXPECT_EQ(c.adUnitId.size(), 15u);
  EXPECT_EQ(c.capitalizedWebSiteName(), "Flumora.example");
}

TEST(AppConfig, FileOverridesKeysAndBadValuesKeepTheirDefaults) {
  flumora::testing::TempDir dir;
  const std::string path = dir / "flumora.conf";
  std::vector<ErrorPtr> problems;
  AppConfig missing = AppConfig::load(path, &problems);
  EXPECT_TRUE(problems.empty()) << "no file is no problem";
  EXPECT_EQ(missing.contentSiteUrl, AppConfig::defaults().contentSiteUrl);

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
  EXPECT_EQ(c.webSiteName, "maker.example.test");
  EXPECT_EQ(c.capitalizedWebSiteName(), "Maker.example.test");
  EXPECT_EQ(c.storeLinks[1], "appstream://org.example.Other");
  EXPECT_EQ(c.extraCaFile, "/etc/ssl/extra.pem");
  EXPECT_EQ(c.mail.server, "smtp://mail.example.test:587");
  EXPECT_EQ(c.mail.sender, "me@example.test");
  EXPECT_EQ(c.mail.passwordCommand, "pass show mail");
  EXPECT_EQ(c.mail.outbox, "") << "the outbox only when set";
  // Refused: an ftp microblog and film site, an upper-case ad unit id, a
  // broken address.
  AppConfig d = AppConfig::defaults();
  EXPECT_EQ(c.microblogSiteUrl, d.microblogSiteUrl);
  EXPECT_EQ(c.filmDatabaseUrl, d.filmDatabaseUrl);
  EXPECT_EQ(c.adUnitId, d.adUnitId);
  EXPECT_EQ(c.contactAddress, d.contactAddress);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_NE(problems[0]->localizedDescription().find("[sites] microblog"), std::string_view::npos);

  problems.clear();
  ASSERT_FALSE(writeFileAtomically(path, "this is not a key file\n"));
  AppConfig broken = AppConfig::load(path, &problems);
  EXPECT_EQ(problems.size(), 1u);
  EXPECT_EQ(broken.socialAppId, d.socialAppId);
}

}  // namespace
