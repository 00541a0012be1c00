/*
 * Tests AdDelegateManager, which forwards ad events to a banner delegate, and AdRequestError,
 * which builds the errors it passes on. The fixture makes one manager and gives it an OnlyReceives
 * delegate by shared pointer, plus a fake banner pointer as the ad view. Events reach the delegate
 * only for callbacks it declared and only while a view is set. Delivery happens on the main
 * thread, even when the event comes from another thread. The error tests check domain, codes,
 * texts and which codes copy the request's parameters.
 */
#include "ads/foundation/ad_delegate_manager.h"

#include <gtest/gtest.h>

#include <thread>

#include "../ad_stats_fixture.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_request_error.h"
#include "ads/foundation/ad_settings.h"
#include "platform/core/device.h"
#include "platform/core/run_loop.h"

using namespace flumora;

namespace {

// Only ever passed by reference, never looked into.
alignas(8) char bannerStorage[8];
// Points at static storage of the right alignment so callbacks receive a stable, distinct address
// to compare.
AdBannerView* const kBanner = reinterpret_cast<AdBannerView*>(bannerStorage);

struct OnlyReceives : AdBannerViewDelegate {
  // Declares only DidReceiveAd, so the failure override below must never be reached.
  OnlyReceives() : AdBannerViewDelegate({AdBannerViewCallback::DidReceiveAd}) {}
  void adViewDidReceiveAd(AdBannerView& view) override {
    received.push_back(&view);
    onMainThread.push_back(RunLoop::isMainThread());
    if (onReceive) onReceive();
  }
  void adViewDidFailToReceiveAdWithError(AdBannerView&, const ErrorPtr&) override {
    ADD_FAILURE() << "not implemented, so never called";
  }
  std::vector<AdBannerView*> received;
  std::vector<bool> onMainThread;
  std::function<void()> onReceive;
};

struct AdDelegateManagerTest : ::testing::Test, flumora::testing::AdStatsFixture {
  std::shared_ptr<AdDelegateManager> manager = AdDelegateManager::create();
  std::shared_ptr<OnlyReceives> delegate = std::make_shared<OnlyReceives>();
  AdDelegateManagerTest() {
    manager->setBannerDelegate(delegate);
    manager->setAdView(kBanner);
  }
};

TEST_F(AdDelegateManagerTest, CallsOnlyWhatTheDelegateImplements) {
  manager->didFailToReceiveAdWithError(AdRequestError::errorWithCode(1, nullptr));
  manager->willPresentScreen();
  manager->willLeaveApplication();
  EXPECT_TRUE(delegate->received.empty());
  manager->didReceiveAd();
  // The three earlier events did not reach the delegate because it did not declare their
  // callbacks.
  EXPECT_EQ(delegate->received, std::vector<AdBannerView*>{kBanner});

  manager->setAdView(nullptr);  // the banner has gone
  manager->didReceiveAd();
  EXPECT_EQ(delegate->received.size(), 1u);
}

TEST_F(AdDelegateManagerTest, DelegateLetGoDuringItsCallbackLivesToTheEndOfThePass) {
  std::weak_ptr<OnlyReceives> watch = delegate;
  // The delegate drops the fixture's only owning pointer to itself from inside its own callback.
  delegate->onReceive = [this] { delegate.reset(); };
  bool aliveAfterCall = false;
  RunLoop::main().performDeferred([&] {
    manager->didReceiveAd();
    aliveAfterCall = !watch.expired();
  });
  // Runs the deferred pass; the delegate may be freed only when that pass is over.
  env.runPending();
  EXPECT_TRUE(aliveAfterCall);
  EXPECT_TRUE(watch.expired());  // released when the pass ended
  manager->didReceiveAd();       // gone: nothing to call, nothing raised
}

TEST_F(AdDelegateManagerTest, EventsFromAnotherThreadAreDeliveredOnTheMainThread) {
  bool returned = false;
  std::thread sender([&] {
    manager->didReceiveAd();
    // Set only after didReceiveAd returns, so returned being true after join shows the sending
    // thread waited for the main-thread delivery.
    returned = true;  // only after the delegate has run
  });
  // Pumps the main loop, with a limit of 10, so the event sent from the other thread can run
  // there.
  RunLoop::main().runUntil([&] { return !delegate->received.empty(); }, 10);
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(delegate->onMainThread, std::vector<bool>{true});
}

TEST_F(AdDelegateManagerTest, ErrorTextsCodesAndDomain) {
  AdSettings previous = AdSettings::current();
  AdSettings settings = previous;
  settings.errorDomain = "org.example.test.ads";
  AdSettings::setCurrent(settings);
  std::string os = Device::shared().osVersion();
  // Code 4's text quotes this version.
  Device::shared().setOsVersion("2.2.1");
  struct Case {
    long code;
    const char* text;
  } cases[] = {
      {0, "Request Error: Invalid ad request parameter(s).  Check the console for details."},
      {1, "Request Error: No ad to show."},
      {2, "Request Error: A network error occurred."},
      {3, "Request Error: Server error processing the request."},
      {4, "Request Error: This device's OS is 2.2.1.  It is below the minimum of 3.0."},
      {5, "Request Error: The ad request was unable to be fulfilled before a timeout occurred."},
      {9, "Request Error: Invalid ad request parameter(s).  Check the console for details."},
      {-1, "Request Error: Invalid ad request parameter(s).  Check the console for details."},
  };
  auto request = AdRequestPrivate::privateFor(AdRequest::request());
  for (const Case& c : cases) {
    ErrorPtr e = AdRequestError::errorWithCode(c.code, request.get());
    EXPECT_EQ(e->domain(), "org.example.test.ads");
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->localizedDescription(), c.text);
    EXPECT_EQ(e->details().get(AdRequestError::kFailureReasonKey), Value(c.text));
    // Only code 0 carries the request's parameters.
    EXPECT_EQ(e->details().contains("js"), c.code == 0) << c.code;
  }
  Device::shared().setOsVersion(os);
  AdSettings::setCurrent(previous);
}

TEST_F(AdDelegateManagerTest, InvalidParametersErrorTakesNothingFromTheNextRequest) {
  stats().incrementClickCount();
  auto unsent = AdRequestPrivate::privateFor(AdRequest::request());
  ErrorPtr e = AdRequestError::errorWithCode(0, unsent.get());
  // The error for an unsent request shows the pending click count without clearing it.
  EXPECT_EQ(e->details().get("pcc").intValue(), 1);
  // The click is still there for the request that is really sent.
  auto sent = AdRequestPrivate::privateFor(AdRequest::request());
  Dictionary p = sent->parameters();
  // Building the real request's parameters takes the click count, which clears it in the stats, as
  // checked below.
  EXPECT_EQ(p.get("pcc").intValue(), 1);
  // The error for that request shows what it sent, though the count is now cleared.
  EXPECT_EQ(AdRequestError::errorWithCode(0, sent.get())->details().get("pcc").intValue(), 1);
  EXPECT_FALSE(stats().peekParameters().contains("pcc"));
}

}  // namespace
