// Banners on the menu and on the content screens that carry one.

#include <string>

#include "ads/banner/ad_banner_loader.h"
#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_types.h"
#include "app_fixture.h"
#include "platform/core/run_loop.h"
#include "platform/net/testing/test_server.h"

using namespace flumora;
using namespace flumora::app;
using flumora::testing::AppTest;

namespace {

// Shares one fixture across all tests: SetUp points the ad objects and statistics at the fixture's
// defaults, serves a stub ad script, makes the configuration current and only then launches, and
// TearDown undoes these steps in reverse order.
struct Banners : AppTest {
  net::testing::TestServer adNetwork;
  VantreoViewController* menu = nullptr;

  void SetUp() override {
    AppTest::SetUp();
    AdObjectPrivate::useUserDefaults(defaults);
    AdStatistics::setSharedUserDefaults(defaults);
    // The ad script path answers with a minimal body, so banners can ask the local server without
    // a real ad network.
    adNetwork.respond("/ads/sdk-core-v40.js", 200, "function ADSDK_buildAdURL(p) {}");
    AppConfig c = AppConfig::defaults();
    c.adUnitId = "0123456789abcde";
    c.ads.scriptHost = c.ads.adServerHost = "127.0.0.1:" + std::to_string(adNetwork.port());
    // Made current before launch() below, so the launched menu uses this unit and these hosts.
    AppConfig::setCurrent(c);
    defaults->setBool(true, "didShowOneTimeAlert");
    menu = &launch();
  }
  void TearDown() override {
    AppTest::TearDown();
    // Restores the defaults so later tests do not inherit this unit id or these hosts.
    AppConfig::setCurrent(AppConfig::defaults());
    AdStatistics::releaseSharedStatistics();
    AdStatistics::setSharedUserDefaults(nullptr);
    AdObjectPrivate::useUserDefaults(nullptr);
  }

  // What a user sees of a screen's banner: where it is, that it is on top,
  // and that it asked the ad network for an ad of the configured unit.
  void expectBanner(ui::ViewController& screen, const std::shared_ptr<AdBannerView>& banner) {
    ASSERT_TRUE(banner);
    const ui::ViewPtr& view = screen.view();
    ui::Rect f = banner->frame();
    EXPECT_EQ(f.origin.x, 0);
    // Flush with the bottom: a view 480 high puts the banner at y = 430.
    EXPECT_EQ(f.origin.y, view->frame().size.height - 50);
    EXPECT_EQ(f.size.width, 320);
    EXPECT_EQ(f.size.height, 50);
    // The last subview is drawn above all the others.
    EXPECT_EQ(view->subviews().back(), banner) << "the topmost subview";
    EXPECT_EQ(banner->rootViewController(), &screen);
    auto loader = banner->loader();
    // Polls for up to 10 s until the loader's ad web view exists and its engine has been given
    // HTML.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
          auto b = loader->buildAdWebView();
          return b && !engineOf(b).lastHTML().empty();
        },
        10))
        << "the banner did not build an ad request (state " << loader->state() << ")";
    EXPECT_NE(engineOf(loader->buildAdWebView()).lastHTML().find(R"("slotname":"0123456789abcde")"),
              std::string::npos);
  }
};

TEST_F(Banners, TheMenuCarriesABannerAlongItsBottomEdge) {
  expectBanner(*menu, menu->bannerView());
}

TEST_F(Banners, ScreensCarryABannerAsTheirTableSays) {
  struct Row {
    const char* selector;
    bool banner;
  };
  // Each row pairs a screen's selector with whether that screen must carry a banner.
  const Row rows[] = {
      {"swapViews2:", true},   {"swapViews3:", false},  {"swapViews4:", true},
      {"swapViews5:", true},   {"swapViews6:", true},   {"swapViews7:", true},
      {"swapViews10:", true},  {"swapViews11:", true},  {"swapViews12:", true},
      {"swapViews14:", false}, {"swapViews15:", false}, {"swapViews16:", false},
      {"swapViews17:", true},  {"swapViewsm3:", false}, {"swapViewsm4:", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    ContentScreen* s = open(*menu, row.selector);
    ASSERT_TRUE(s);
    if (row.banner) {
      expectBanner(*s, s->bannerView());
    } else {
      EXPECT_FALSE(s->bannerView());
      // Checks the subviews too, not just the accessor, so a stray banner view also fails.
      for (const auto& v : s->view()->subviews()) {
        EXPECT_FALSE(std::dynamic_pointer_cast<AdBannerView>(v));
      }
    }
    if (row.selector == std::string("swapViews10:")) {
      // The film database, opened from the Sixteenth, has one too.
      s->goFilmDatabase();
      env.advance(1);
      auto* films = dynamic_cast<ContentScreen*>(s->presentedViewController());
      ASSERT_TRUE(films);
      expectBanner(*films, films->bannerView());
      films->swapViews();
      env.advance(1);
    }
    // The swapViews4: screen goes back through "swapViewsMain:", the others through "swapViews:";
    // advancing 1 s lets the screen close before the next row opens one.
    s->perform(row.selector == std::string("swapViews4:") ? "swapViewsMain:" : "swapViews:");
    env.advance(1);
  }
}

TEST_F(Banners, TheBannerStaysOnTheBottomEdgeWhenTheWindowIsResized) {
  auto banner = menu->bannerView();
  ASSERT_TRUE(banner);
  for (ui::Size size : {ui::Size{320, 640}, ui::Size{800, 600}, ui::Size{320, 480}}) {
    env.window().resizeByBackend(size);
    // nullptr converts to window coordinates, so for 320x640 the banner's bottom must be 640.
    ui::Rect f = banner->convertRectToView(banner->bounds(), nullptr);
    EXPECT_EQ(f.origin.y + f.size.height, size.height) << size.width << "x" << size.height;
    EXPECT_EQ(f.size.height, 50);
  }
}

}  // namespace
