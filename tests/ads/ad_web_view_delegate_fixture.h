/*
 * Builds a simulated world for tests of the ad web-view delegates: a temporary user-defaults file
 * for ad statistics, current ad settings naming the ad server, a recording screen factory, a log
 * sink, a root view controller in the simulated window, and an observer of web-action
 * notifications. The constructor installs each of these process-wide and the destructor puts them
 * back, so one test's settings, log sink or statistics do not reach the next. Tests load pages
 * through showPage, drive navigations through navigate, and read back the evaluated scripts, the
 * log lines and the posted web actions.
 */
#pragma once

// A simulated world for the ad web-view delegates and the opener: virtual
// time, web views whose navigations the test makes, the stand-ins of
// ad_web_view_delegate_doubles.h, the log, and the notifications the
// delegates post.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/core/temp_dir.h"
#include "ad_web_view_delegate_doubles.h"
#include "ads/foundation/ad_delegate_manager.h"
#include "ads/foundation/ad_notification_center.h"
#include "ads/foundation/ad_settings.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/foundation/ad_types.h"
#include "ads/foundation/ad_web_view.h"
#include "ads/messages/ad_loader_interface.h"
#include "ads/messages/ad_screen_factory.h"
#include "ads/messages/ad_web_view_delegate.h"
#include "ads/signals/ad_timing.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_web_engine.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace flumora::adtest {

class AdDelegateTest : public ::testing::Test {
 protected:
  // The defaults are attached before the shared statistics are released, so statistics made after
  // this point are not the ones a previous test left behind, and read this test's temporary file.
  AdDelegateTest() {
    defaults_ = UserDefaults::openAtPath(dir_ / "defaults.plist");
    AdStatistics::setSharedUserDefaults(defaults_);
    AdStatistics::releaseSharedStatistics();
    AdSettings settings;
    settings.adServerHost = std::string(kAdServer);
    AdSettings::setCurrent(settings);
    AdScreenFactory::setShared(factory);
    // The previous sink is kept so the destructor can put it back; each line is copied into `log`
    // as an owned string, because the view may not outlive the call.
    previousSink_ = setLogSink([this](std::string_view line) { log.emplace_back(line); });
    root = std::make_shared<ui::ViewController>();
    env.window().setRootViewController(root);
    // The token is kept so the destructor can remove exactly this observer; each notification's
    // userInfo is appended in the order the notifications arrive.
    actions_ = NotificationCenter::defaultCenter().addObserver(
        this, std::string(AdWebViewDelegateDidReceiveWebAction), nullptr,
        [this](const Notification& n) { webActions.push_back(n.userInfo); });
    // The host hears the delegate manager's events (the banner is never looked at).
    loader.manager->setBannerDelegate(host);
    loader.manager->setAdView(reinterpret_cast<AdBannerView*>(&bannerStandIn_));
  }
  // Undoes each process-wide change the constructor made: the observer, the log sink, the screen
  // factory, the current settings (reset to defaults) and the shared statistics with their
  // defaults.
  ~AdDelegateTest() override {
    NotificationCenter::defaultCenter().removeObserver(actions_);
    setLogSink(previousSink_);
    AdScreenFactory::setShared(nullptr);
    AdSettings::setCurrent(AdSettings{});
    AdStatistics::releaseSharedStatistics();
    AdStatistics::setSharedUserDefaults(nullptr);
  }

  // A web view with `delegate`, showing `page` (loaded and finished).
  std::shared_ptr<AdWebView> showPage(ui::WebViewDelegate& delegate, const std::string& page,
                                      std::shared_ptr<AdWebView> view = nullptr) {
    // With no view given a fresh one is made; passing a view reloads it with the new delegate and
    // page.
    if (!view) view = std::make_shared<AdWebView>();
    view->setDelegate(&delegate);
    view->loadRequest(net::UrlRequest(Url::fromString(page)));
    // Pending work runs twice: first so the request reaches the engine before the load is
    // finished, then so the delegate's finish callbacks have run before the view is returned.
    env.runPending();
    engine(*view).finishLoad();
    env.runPending();
    return view;
  }
  static sim::SimWebEngine& engine(const ui::WebView& view) { return *sim::SimWebEngine::of(view); }

  // The page navigates; returns whether the delegate let it load.
  bool navigate(ui::WebView& view, const std::string& url,
                ui::NavigationType type = ui::NavigationType::LinkClicked,
                bool userGesture = false) {
    // The result is the engine's answer to the delegate's policy check: true when the navigation
    // was allowed to load.
    return engine(view).navigate(url, type, {}, userGesture);
  }

  std::vector<std::string> scripts(const ui::WebView& view) {
    // Work still queued may hold scripts the delegate asked for, so it runs before the list is
    // read.
    env.runPending();
    return engine(view).evaluatedScripts();
  }
  bool logged(std::string_view piece) const { return logCount(piece) > 0; }
  // Counts lines, not occurrences: with a log of "a x x" and "b", the piece "x" gives 1.
  size_t logCount(std::string_view piece) const {
    size_t n = 0;
    for (const auto& line : log) n += line.find(piece) != std::string::npos;
    return n;
  }

  // Declared before defaults_, so the directory is destroyed after the defaults that live in it.
  flumora::testing::TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_;
  sim::Environment env;
  // The same factory is made the shared one in the constructor, so tests read what it recorded.
  std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();
  std::shared_ptr<ui::ViewController> root;
  FakeLoader loader;
  std::shared_ptr<HostDelegate> host = std::make_shared<HostDelegate>();
  // Every line the log sink received during the test, in order.
  std::vector<std::string> log;
  // The userInfo of every AdWebViewDelegateDidReceiveWebAction notification, in arrival order.
  std::vector<Dictionary> webActions;

 private:
  LogSink previousSink_;
  NotificationCenter::Token actions_ = 0;
  alignas(16) unsigned char bannerStandIn_[16] = {};
};

}  // namespace flumora::adtest
