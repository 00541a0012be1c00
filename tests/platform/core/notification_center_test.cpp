/*
 * Checks NotificationCenter dispatch. Observers register with an owner pointer, a name (empty for
 * every name) and a sender (null for any sender), and a post reaches each match in registration
 * order. Observers can be removed by the returned token, by owner and name, or by owner alone.
 * During a post, a removal takes effect at once, while an observer added during the post first
 * hears the next one. A sender held by shared_ptr matches only that shared object, never another
 * object at the same address.
 */
#include "platform/core/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace flumora;

namespace {

TEST(NotificationCenter, DeliversByNameAndSenderInRegistrationOrder) {
  NotificationCenter center;
  int observerA = 0, observerB = 0, webView = 0, otherView = 0;
  std::vector<std::string> heard;
  auto record = [&](std::string who) {
    // who is captured by value so each callback tags its own lines. A post without a "k" entry
    // gives empty text, which is why the "settings" entry ends in a colon.
    return [&heard, who](const Notification& n) {
      heard.push_back(who + ":" + n.name + ":" + std::string(n.userInfo.get("k").str()));
    };
  };
  center.addObserver(&observerA, "loadAdURL", &webView, record("a-web"));
  center.addObserver(&observerB, "loadAdURL", nullptr, record("b-any"));
  center.addObserver(&observerA, "", nullptr, record("a-all"));

  center.postNotificationName("loadAdURL", &webView, Dictionary{{"k", "1"}});
  // Sent from otherView, so a-web's sender filter skips it, while b-any and a-all still hear it.
  center.postNotificationName("loadAdURL", &otherView, Dictionary{{"k", "2"}});
  // Only a-all, registered with an empty name, matches a name nobody else observes.
  center.postNotificationName("settings");
  std::vector<std::string> expected = {"a-web:loadAdURL:1", "b-any:loadAdURL:1",
                                       "a-all:loadAdURL:1", "b-any:loadAdURL:2",
                                       "a-all:loadAdURL:2", "a-all:settings:"};
  EXPECT_EQ(heard, expected);
}

TEST(NotificationCenter, RemovalByTokenObserverAndName) {
  NotificationCenter center;
  int a = 0, b = 0;
  std::vector<std::string> heard;
  auto token =
      center.addObserver(&a, "x", nullptr, [&](const Notification&) { heard.push_back("a-x1"); });
  center.addObserver(&a, "x", nullptr, [&](const Notification&) { heard.push_back("a-x2"); });
  center.addObserver(&a, "y", nullptr, [&](const Notification&) { heard.push_back("a-y"); });
  center.addObserver(&b, "x", nullptr, [&](const Notification&) { heard.push_back("b-x"); });

  // The token names one registration, so only a's first "x" observer goes and its second still
  // hears the post.
  center.removeObserver(token);
  center.postNotificationName("x");
  EXPECT_EQ(heard, (std::vector<std::string>{"a-x2", "b-x"}));
  // This removes a's remaining "x" observer but keeps its "y" one: the next "x" post gives only
  // b-x and the "y" post gives a-y.
  center.removeObserver(&a, "x");
  center.postNotificationName("x");
  center.postNotificationName("y");
  EXPECT_EQ(heard, (std::vector<std::string>{"a-x2", "b-x", "b-x", "a-y"}));
  center.removeObserver(&a);
  center.removeObserver(&b);
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, ChangesDuringAPost) {
  NotificationCenter center;
  int a = 0, b = 0, c = 0;
  std::vector<std::string> heard;
  // a removes itself and b while the post runs, and adds c.
  center.addObserver(&a, "n", nullptr, [&](const Notification&) {
    heard.push_back("a");
    center.removeObserver(&a);
    // b is removed before its turn in this same post, so it never runs, and heard holds only "a".
    center.removeObserver(&b);
    // c joins during the post and is not called by it; the second post finds only c, since a
    // removed itself.
    center.addObserver(&c, "n", nullptr, [&](const Notification&) { heard.push_back("c"); });
  });
  center.addObserver(&b, "n", nullptr, [&](const Notification&) { heard.push_back("b"); });
  center.postNotificationName("n");
  EXPECT_EQ(heard, (std::vector<std::string>{"a"}));
  center.postNotificationName("n");
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "c"}));
}

}  // namespace

namespace {

// Two objects that live one after the other at the same address: a post from
// the second must not reach an observer of the first.
TEST(NotificationCenter, ASharedSenderMatchesOnlyItselfNeverAnObjectAtItsOldAddress) {
  NotificationCenter center;
  // The no-op deleters let several shared_ptrs point at this one static int without owning it, so
  // each can be reset safely.
  static int storage = 0;
  auto noDelete = [](int*) {};
  std::shared_ptr<int> first(&storage, noDelete);
  int heard = 0;
  // Registering with the shared_ptr ties the observer to that shared object. Posts from second
  // (same address, separate control block), from a raw pointer to storage, and from third after
  // first is gone all miss it, so heard stays 1.
  center.addObserver(&heard, "loadAdURL", first, [&](const Notification&) { ++heard; });

  center.postNotificationName("loadAdURL", first);
  EXPECT_EQ(heard, 1);

  std::shared_ptr<int> second(&storage, noDelete);  // same address, another object
  center.postNotificationName("loadAdURL", second);
  center.postNotificationName("loadAdURL", static_cast<const void*>(&storage));
  first.reset();
  second.reset();
  std::shared_ptr<int> third(&storage, noDelete);
  center.postNotificationName("loadAdURL", third);
  EXPECT_EQ(heard, 1);
}

}  // namespace
