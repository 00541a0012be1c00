/*
 * Runs loads against a local test server, with a new shared cache for each test. The server's
 * count of received requests tells whether an answer came from the network or from the cache. The
 * tests cover how each cache policy uses stored answers, and that outside content neither fills
 * nor reads the shared cache. They also check that a delegate's refusal, or a zero-capacity cache,
 * stores nothing.
 */
#include <gtest/gtest.h>

#include "isolated_env.h"
#include "platform/net/testing/test_server.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "recorder.h"

using namespace flumora;
using namespace flumora::net;
using namespace flumora::net::testing;
using Events = std::vector<std::string>;

namespace {

// Waits on the main loop until the load finishes or fails; refuseCache makes the recorder return
// null from willCacheResponse.
std::shared_ptr<Recorder> load(const Url& url, CachePolicy policy, bool refuseCache = false) {
  auto r = std::make_shared<Recorder>();
  r->refuseCache = refuseCache;
  auto c = UrlConnection::connectionWithRequest(UrlRequest(url, policy), r);
  EXPECT_TRUE(runLoopUntil([&] { return r->ended; }));
  return r;
}

class SharedCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new shared cache for each test, so answers stored by one test never serve another.
    UrlCache::setSharedUrlCache(std::make_shared<UrlCache>(UrlCache::kDefaultMemoryCapacity, 0));
    server.respond("/page", 200, "cached body", {{"Cache-Control", "max-age=600"}});
    server.respond("/stale", 200, "no max-age");
  }
  TestServer server;
};

TEST_F(SharedCache, PoliciesReadTheSharedCache) {
  // Primes the cache: each path costs exactly one network request here, hence the count of 2
  // below.
  load(server.url("/page"), CachePolicy::UseProtocolCachePolicy);
  load(server.url("/stale"), CachePolicy::UseProtocolCachePolicy);
  ASSERT_EQ(server.requests().size(), 2u);

  struct Case {
    const char* path;
    CachePolicy policy;
    bool fromNetwork;
  } cases[] = {
      {"/page", CachePolicy::UseProtocolCachePolicy, false},
      {"/page", CachePolicy::ReturnCacheDataElseLoad, false},
      {"/page", CachePolicy::ReturnCacheDataDontLoad, false},
      {"/page", CachePolicy::ReloadIgnoringLocalCacheData, true},
      {"/stale", CachePolicy::UseProtocolCachePolicy, true},  // no max-age: not fresh
      {"/stale", CachePolicy::ReturnCacheDataElseLoad, false},
  };
  // Comparing the request count before and after tells a network load (difference 1) from a cache
  // hit (difference 0). For example, /page under ReloadIgnoringLocalCacheData must add 1 even
  // though a fresh copy is stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " policy " + std::to_string(int(c.policy)));
    size_t before = server.requests().size();
    auto r = load(server.url(c.path), c.policy);
    EXPECT_EQ(server.requests().size() - before, c.fromNetwork ? 1u : 0u);
    EXPECT_EQ(r->events.back(), "finish");
    EXPECT_EQ(r->response->statusCode(), 200);
    EXPECT_FALSE(r->body.empty());
  }
  // An answer served from the cache is not offered to the cache again.
  auto hit = load(server.url("/page"), CachePolicy::ReturnCacheDataElseLoad);
  // No cache event appears, whereas a load from the network offers its answer through
  // willCacheResponse.
  EXPECT_EQ(hit->events, (Events{"send /page", "response 200", "data", "finish"}));
}

// Outside content (an ad, a ping) neither fills the application's cache nor
// is answered from it.
TEST_F(SharedCache, OutsideContentStaysOutOfTheSharedCache) {
  // Builds the same request as load() but marks it as outside content before starting it.
  auto outside = [&](CachePolicy policy) {
    auto r = std::make_shared<Recorder>();
    UrlRequest request(server.url("/page"), policy);
    request.setOutsideContent(true);
    auto c = UrlConnection::connectionWithRequest(request, r);
    EXPECT_TRUE(runLoopUntil([&] { return r->ended; }));
    return r;
  };
  auto first = outside(CachePolicy::UseProtocolCachePolicy);
  EXPECT_EQ(first->events, (Events{"send /page", "response 200", "data", "finish"}));
  // Zero usage shows the outside answer was not stored, even though it carried max-age=600.
  EXPECT_EQ(UrlCache::sharedUrlCache()->currentMemoryUsage(), 0u);

  // Stores /page in the shared cache, so an outside load would find it if it read the cache.
  load(server.url("/page"), CachePolicy::UseProtocolCachePolicy);  // the application's own copy
  size_t before = server.requests().size();
  outside(CachePolicy::ReturnCacheDataElseLoad);
  EXPECT_EQ(server.requests().size(), before + 1) << "answered from the application's cache";
}

TEST_F(SharedCache, RefusedOrZeroCapacityStoresNothing) {
  // The recorder refuses the answer, so the cache-only load that follows finds nothing and fails.
  load(server.url("/page"), CachePolicy::ReloadIgnoringLocalCacheData, /*refuseCache=*/true);
  auto miss = load(server.url("/page"), CachePolicy::ReturnCacheDataDontLoad);
  EXPECT_EQ(miss->events.back(), "fail " + std::to_string(kUrlErrorResourceUnavailable));

  // What a fresh page load does: from then on no answer is kept anywhere.
  UrlCache::setSharedUrlCache(std::make_shared<UrlCache>(0, 0, std::nullopt));
  auto stored = load(server.url("/page"), CachePolicy::ReloadIgnoringLocalCacheData);
  // The delegate is still asked about caching, even though a zero-capacity cache then keeps
  // nothing.
  EXPECT_EQ(stored->events, (Events{"send /page", "response 200", "data", "cache", "finish"}));
  EXPECT_EQ(UrlCache::sharedUrlCache()->currentMemoryUsage(), 0u);
  size_t before = server.requests().size();
  load(server.url("/page"), CachePolicy::ReturnCacheDataElseLoad);
  EXPECT_EQ(server.requests().size(), before + 1);
}

}  // namespace
