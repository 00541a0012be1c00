#include "ads/foundation/ad_private_utilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

using namespace flumora;

namespace {

struct Loader {
  std::string name;
};
struct Banner {
  int id = 0;
};

TEST(AdPrivateUtilities, StoresReplacesAndReleasesCompanions) {
  Banner banner, other;
  size_t before = AdPrivateUtilities::count();
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Loader>(&banner), nullptr);  // never registered
  AdPrivateUtilities::removePrivateObjectForKey(&banner);  // unknown key: no effect
  EXPECT_EQ(AdPrivateUtilities::count(), before);

  auto first = std::make_shared<Loader>(Loader{"first"});
  std::weak_ptr<Loader> firstWatch = first;
  AdPrivateUtilities::setPrivateObject(std::move(first), &banner);
  EXPECT_FALSE(firstWatch.expired());  // the table keeps its value alive
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Loader>(&banner)->name, "first");
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Loader>(&other), nullptr);
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Banner>(&banner), nullptr);  // another type

  auto second = std::make_shared<Loader>(Loader{"second"});
  std::weak_ptr<Loader> secondWatch = second;
  AdPrivateUtilities::setPrivateObject(std::move(second), &banner);
  EXPECT_TRUE(firstWatch.expired());  // replaced and released
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Loader>(&banner)->name, "second");

  AdPrivateUtilities::removePrivateObjectForKey(&banner);
  EXPECT_TRUE(secondWatch.expired());
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Loader>(&banner), nullptr);
  EXPECT_EQ(AdPrivateUtilities::count(), before);
}

// A screen's private data is often a subclass of its base screen's.
struct ScreenData {
  virtual ~ScreenData() = default;
  int orientations = 1;
};
struct BrowserData : ScreenData {
  std::string page;
};
struct Mixin {
  int tag = 7;
};
struct MixedData : Mixin, BrowserData {};
struct PrivateBase : private Mixin {};

TEST(AdPrivateUtilities, CompanionStoredAsDerivedTypeIsFoundByItsBase) {
  Banner screen;
  auto data = std::make_shared<BrowserData>();
  data->orientations = 3;
  AdPrivateUtilities::setPrivateObject(data, &screen);
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<BrowserData>(&screen), data);
  auto base = AdPrivateUtilities::privateObjectForKey<ScreenData>(&screen);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->orientations, 3);
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Loader>(&screen), nullptr);  // unrelated

  // A base that is not the first one gets the adjusted address.
  auto mixed = std::make_shared<MixedData>();
  AdPrivateUtilities::setPrivateObject(mixed, &screen);
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Mixin>(&screen)->tag, 7);
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<ScreenData>(&screen).get(),
            static_cast<ScreenData*>(mixed.get()));
  // A private base is no answer.
  AdPrivateUtilities::setPrivateObject(std::make_shared<PrivateBase>(), &screen);
  EXPECT_EQ(AdPrivateUtilities::privateObjectForKey<Mixin>(&screen), nullptr);
  AdPrivateUtilities::removePrivateObjectForKey(&screen);
}

TEST(AdPrivateUtilities, KeysAreNotOwnedSoAnUnremovedEntryGoesStale) {
  alignas(Banner) unsigned char storage[sizeof(Banner)];
  // A banner that forgets to remove its companion...
  Banner* a = new (storage) Banner{1};
  AdPrivateUtilities::setPrivateObject(std::make_shared<Loader>(Loader{"of a"}), a);
  a->~Banner();
  // ...leaves it to the next object equal to it as a key.
  Banner* b = new (storage) Banner{2};
  auto stale = AdPrivateUtilities::privateObjectForKey<Loader>(b);
  ASSERT_NE(stale, nullptr);
  EXPECT_EQ(stale->name, "of a");
  AdPrivateUtilities::removePrivateObjectForKey(b);
  b->~Banner();
}

}  // namespace
