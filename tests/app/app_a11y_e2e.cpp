// The application as someone with a screen reader or only a keyboard meets
// it, in the real toolkit on a virtual display with the accessibility bus:
// the welcome notice is read and Escape answers it, the menu's buttons are
// there by name, Tab walks them in reading order, Enter opens a screen and
// its way back returns to the same button, and the feedback sheet and mail
// composer work from the keyboard with named fields. The tests share one
// launch and run in the order written.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "a11y_tree.h"
#include "app/app_config.h"
#include "app/mail_setup.h"
#include "app/vantreo_app_delegate.h"
#include "app/vantreo_view_controller.h"
#include "app_world.h"
#include "platform/core/run_loop.h"
#include "platform/core/temp_dir.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/alert.h"
#include "platform/ui/mail_composer.h"
#include "x11_keys.h"
#include "x11_windows.h"

using namespace flumora;
using namespace flumora::app;

namespace {

const std::vector<std::string> kMenuButtons = {
    "Movies", "Info",      "Radio", "P-Sites", "Docs", "TV",       "VIP",      "News",
    "Games",  "Microblog", "Flash", "Social",  "UFC",  "Practice", "More Apps"};

struct World : flumora::testing::AppWorld {
  World()
      : AppWorld(Options().configuring([this](AppConfig& c) {
          c.mail.outbox = dir / "Outbox";
          setUpMail(c);
        })) {}
};

World& world() {
  static World* w = new World();  // outlives every test
  return *w;
}

class AppA11yE2E : public ::testing::Test {
 protected:
  World& w = world();
  void SetUp() override {
    ASSERT_TRUE(w.sites) << "the content sites' stand-in did not start";
    ASSERT_TRUE(w.top) << "the window was not shown";
    ASSERT_TRUE(focus(w.top));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gtk_window_is_active(w.top) != 0; }, 10));
  }
  std::string focused() {
    AccessibleTree t = readAccessibleTree("Flumora", true);
    return t.nodes.empty() ? "<nothing> " + t.error
                           : t.nodes.back().role + " " + t.nodes.back().name;
  }
  void key(unsigned keysym, bool shift = false) { ASSERT_TRUE(pressKey(keysym, shift)); }
  // What has the focus once it is `expected` (the focus comes back when a
  // screen has gone), or at the time-out.
  std::string focusedOnce(const std::string& expected) {
    std::string f;
    RunLoop::main().runUntil([&] { return (f = focused()) == expected; }, 10);
    return f;
  }
  // Tab until a push button has the focus (pages walk their own links first).
  std::string tabToButton(bool back = false) {
    for (int i = 0; i < 12; ++i) {
      if (!pressTab(back)) return "<Tab was not handled>";
      std::string f = focused();
      if (f.rfind("push button ", 0) == 0) return f.substr(12);
    }
    return "<no button within 12 presses>";
  }
  // Tab until the button named `name` has the focus.
  bool tabTo(const std::string& name) {
    for (int i = 0; i < 40; ++i) {
      if (tabToButton() == name) return true;
    }
    return false;
  }
};

TEST_F(AppA11yE2E, TheWelcomeNoticeIsReadAndEscapeAnswersIt) {
  ASSERT_TRUE(RunLoop::main().runUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 5));
  AccessibleTree tree = readAccessibleTree();
  const AccessibleNode* notice = tree.find("dialog", "Flumora");
  ASSERT_TRUE(notice) << tree.dump();
  EXPECT_TRUE(notice->has("modal"));
  EXPECT_EQ(notice->description.rfind("Thank you for downloading Flumora3.0", 0), 0u)
      << notice->description;
  EXPECT_TRUE(tree.find("push button", "OK"));
  EXPECT_EQ(focused(), "push button OK") << "the notice has the keyboard";
  key(XK_Escape);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_TRUE(readAccessibleTree().all("dialog").empty());
}

TEST_F(AppA11yE2E, TheMenuShowsItsFifteenButtonsByName) {
  AccessibleTree tree = readAccessibleTree();
  ASSERT_FALSE(tree.nodes.empty()) << tree.error;
  EXPECT_EQ(tree.nodes[0].name, "Flumora");
  for (const std::string& name : kMenuButtons) {
    auto found = tree.all("push button", &name);
    ASSERT_EQ(found.size(), 1u) << name << tree.dump();
    EXPECT_TRUE(found[0]->has("focusable")) << name;
    EXPECT_TRUE(found[0]->has("sensitive")) << name;
  }
  for (const char* side : {"About", "Streaming", "Feedback"})
    EXPECT_TRUE(tree.find("push button", side)) << side;
  EXPECT_TRUE(tree.find("label", "Flumora")) << "the menu's title is text, not a picture";
}

TEST_F(AppA11yE2E, TabWalksTheMenuInReadingOrder) {
  gtk_root_set_focus(GTK_ROOT(w.top), nullptr);
  // The notices and feedback beside the Like button, then the grid row by row.
  std::vector<std::string> expected = {"About", "Streaming", "Feedback"};
  expected.insert(expected.end(), kMenuButtons.begin(), kMenuButtons.end());
  std::vector<std::string> walked;
  while (walked.size() < expected.size()) {
    std::string b = tabToButton();
    if (b.rfind("<", 0) == 0) break;
    // The Like button's page may hold a button of its own: not one of ours.
    if (std::find(expected.begin(), expected.end(), b) != expected.end()) walked.push_back(b);
  }
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(tabToButton(true), "Practice") << "Shift+Tab goes back";
}

TEST_F(AppA11yE2E, EnterOnAMenuButtonOpensItsScreenAndItsWayBackReturnsThere) {
  gtk_root_set_focus(GTK_ROOT(w.top), nullptr);
  ASSERT_TRUE(tabTo("Radio"));
  key(XK_Return);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !w.menu().view()->window(); }, 10))
      << "the radio screen came up";
  AccessibleTree tree = readAccessibleTree();
  const AccessibleNode* screen = tree.find("dialog", "Radio");
  ASSERT_TRUE(screen) << tree.dump();
  EXPECT_TRUE(screen->has("modal"));
  EXPECT_FALSE(tree.find("push button", "Movies")) << "the menu is not under the reader";
  EXPECT_EQ(focused(), "push button Menu") << "the way back comes first";
  key(XK_space);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !w.menu().presentedViewController(); }, 10));
  EXPECT_EQ(focusedOnce("push button Radio"), "push button Radio");
}

TEST_F(AppA11yE2E, FeedbackWorksFromTheKeyboardWithNamedFields) {
  gtk_root_set_focus(GTK_ROOT(w.top), nullptr);
  ASSERT_TRUE(tabTo("Feedback"));
  key(XK_Return);
  AccessibleTree tree = readAccessibleTree();
  auto sheets = tree.all("dialog");
  ASSERT_EQ(sheets.size(), 1u) << tree.dump();
  EXPECT_EQ(sheets[0]->name.rfind("Flumora Action's Menu", 0), 0u);
  EXPECT_EQ(focused(), "push button Request");
  key(XK_Return);
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] {
        return dynamic_cast<ui::MailComposeViewController*>(w.menu().presentedViewController()) &&
               !w.menu().view()->window();
      },
      10))
      << "the composer came up";
  tree = readAccessibleTree();
  for (const char* field : {"To", "Cc", "Bcc", "Subject", "Message"}) {
    const AccessibleNode* f = tree.find("text", field);
    ASSERT_TRUE(f) << field << tree.dump();
    EXPECT_TRUE(f->has("editable"));
  }
  // Cancel comes first; it closes the composer and nothing is written.
  EXPECT_EQ(focused(), "push button Cancel");
  key(XK_Return);
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return !w.menu().presentedViewController(); }, 10));
  EXPECT_EQ(focusedOnce("push button Feedback"), "push button Feedback");
}

}  // namespace
