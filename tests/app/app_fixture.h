/*
 * AppTest wires the application's seams to test doubles before each test and unwinds them after
 * it. The factories hand out a FakeLikeButton or a FakeLoginClient that the fixture keeps, and log
 * lines are collected into log. launch() then builds the delegate and menu in the simulated
 * environment's window and runs the pending work. Tests drive time through env, open screens with
 * open(), and inspect what the fakes recorded.
 */
#pragma once

// The application launched on the simulated backend: its own user defaults
// and XDG folders in a temporary folder, the built-in configuration, the
// launch pause counted instead of slept, and the Like button and client
// replaced by recorders.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/core/temp_dir.h"
#include "app/app_config.h"
#include "app/content_screen.h"
#include "app/layouts.h"
#include "app/like_attachment.h"
#include "app/vantreo_app_delegate.h"
#include "app/vantreo_view_controller.h"
#include "platform/core/log.h"
#include "platform/net/url_cache.h"
#include "platform/sim/sim_backend.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/mail_transport.h"

namespace flumora::testing {

// Records what the menu sets on its Like button instead of rendering one, and keeps the events
// object it was built with.
struct FakeLikeButton : app::LikeButton {
  explicit FakeLikeButton(app::LikeButtonEvents& e) : events(&e) {}
  ui::ViewPtr view() override { return view_; }
  void setHref(const std::string& url) override { href = url; }
  void setLayout(const std::string& l) override { layout = l; }
  void setShowFaces(bool s) override { showFaces = s; }
  // Each load is counted along with the view's alpha at that moment, so a test can tell whether
  // the button was hidden or shown when it was reloaded.
  void load() override {
    ++loads;
    alphaAtLoad.push_back(view_->alpha());
  }
  app::LikeButtonEvents* events;
  ui::ViewPtr view_ = std::make_shared<ui::View>();
  std::string href, layout;
  bool showFaces = true;
  int loads = 0;
  std::vector<double> alphaAtLoad;
};

// Records the permissions of each authorize call and the delegate it was given, so a test can
// later call that delegate through lastDelegate.
struct FakeLoginClient : app::LoginClient {
  explicit FakeLoginClient(std::string id) : appId(std::move(id)) {}
  void authorize(const std::vector<std::string>& permissions,
                 app::SessionEvents& delegate) override {
    calls.push_back(permissions);
    lastDelegate = &delegate;
  }
  std::string appId;
  std::vector<std::vector<std::string>> calls;
  app::SessionEvents* lastDelegate = nullptr;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The XDG folders move into the temporary folder before the user defaults are opened there, so
    // what the app stores through those paths stays inside dir.
    dir.useForXdg();
    defaults = UserDefaults::openAtPath(dir / "defaults.plist");
    app::VantreoViewController::useUserDefaults(defaults);
    app::AppConfig::setCurrent(app::AppConfig::defaults());
    // The launch pause is recorded, not slept, together with whether the window had its root view
    // controller by then.
    app::VantreoAppDelegate::setLaunchPause([this](double s) {
      pauses.push_back(s);
      rootAtPause = env.window().rootViewController() != nullptr;
    });
    // Both factories capture this; TearDown resets them to empty so that a later test never
    // reaches a finished fixture.
    app::setLikeButtonFactory([this](app::LikeButtonEvents& e) {
      like = std::make_shared<FakeLikeButton>(e);
      return like;
    });
    app::setLoginClientFactory([this](const std::string& id) {
      client = std::make_shared<FakeLoginClient>(id);
      return client;
    });
    ui::setDefaultMailTransport(nullptr);
    app::registerAppLayouts();
    previousSink = setLogSink([this](std::string_view line) { log.emplace_back(line); });
  }

  void TearDown() override {
    setLogSink(previousSink);
    // The application keeps its delegate; let the window and menu go with the test.
    if (delegate) {
      delegate->setWindow(nullptr);
      delegate->setViewController(nullptr);
    }
    // Alerts and sheets still up are dismissed with index -1 and no animation, so none stays in
    // the shared visible lists for the next test.
    for (auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
    for (auto& s : ui::ActionSheet::visibleSheets()) s->dismissWithClickedButtonIndex(-1, false);
    app::setLikeButtonFactory({});
    app::setLoginClientFactory({});
    app::VantreoAppDelegate::setLaunchPause({});
    app::VantreoViewController::useUserDefaults(nullptr);
    ui::setDefaultMailTransport(nullptr);
  }

  // Launches the application into the test's window and returns the menu.
  app::VantreoViewController& launch() {
    delegate = std::make_shared<app::VantreoAppDelegate>();
    delegate->setWindow(std::static_pointer_cast<ui::Window>(env.window().shared_from_this()));
    delegate->setViewController(std::make_shared<app::VantreoViewController>());
    ui::Application::shared().launch(delegate);
    // runPending lets the launch's queued work finish before the menu is returned.
    env.runPending();
    return *delegate->viewController();
  }

  sim::SimWebEngine& engineOf(const std::shared_ptr<ui::WebView>& w) {
    auto* e = w ? sim::SimWebEngine::of(*w) : nullptr;
    if (!e) ADD_FAILURE() << "no simulated engine";
    return *e;
  }

  // Opens the screen through the menu's action and lets the transition end.
  app::ContentScreen* open(app::VantreoViewController& menu, std::string_view selector) {
    menu.navigate(selector);
    env.advance(1);
    return dynamic_cast<app::ContentScreen*>(menu.presentedViewController());
  }

  std::vector<std::shared_ptr<ui::AlertView>> alerts() { return ui::AlertView::visibleAlerts(); }

  // A shared URL cache that keeps answers, to see whether a load replaced it.
  void installKeepingCache() {
    // One megabyte of memory and no disk. cacheWasDropped recognises a replacement by zero
    // capacities and no disk path, which this cache, with its memory capacity, never matches.
    net::UrlCache::setSharedUrlCache(std::make_shared<net::UrlCache>(1 << 20, 0));
  }
  bool cacheWasDropped() {
    auto c = net::UrlCache::sharedUrlCache();
    return c->memoryCapacity() == 0 && c->diskCapacity() == 0 && !c->diskPath();
  }

  TempDir dir;
  sim::Environment env;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<app::VantreoAppDelegate> delegate;
  std::shared_ptr<FakeLikeButton> like;
  std::shared_ptr<FakeLoginClient> client;
  std::vector<double> pauses;
  bool rootAtPause = true;
  std::vector<std::string> log;
  LogSink previousSink;
};

}  // namespace flumora::testing
