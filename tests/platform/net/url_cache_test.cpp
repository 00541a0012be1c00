/*
 * Unit tests of the URL cache on its own, with answers built in memory. A lookup matches the URL
 * without its fragment but with its query. Space is bounded by the memory capacity, and the least
 * recently used answers are evicted first. Freshness comes from Cache-Control max-age, and the
 * process-wide shared cache can be swapped out and restored.
 */
#include "platform/net/url_cache.h"

#include <gtest/gtest.h>

using namespace flumora;
using namespace flumora::net;

namespace {

UrlRequest requestFor(const std::string& url) { return UrlRequest(Url::fromString(url)); }

// Builds a 200 answer for url with the given body and headers; it dereferences the parse result,
// so url must parse.
CachedUrlResponsePtr answer(const std::string& url, std::string body, HttpHeaders headers = {}) {
  auto response = std::make_shared<const HttpResponse>(*Url::fromString(url), 200, headers);
  return std::make_shared<const CachedUrlResponse>(response, std::move(body));
}

TEST(UrlCache, KeepsAnswersByUrlWithoutFragment) {
  UrlCache cache(10000, 0);
  // Stored under a request with a fragment, then read back without it.
  cache.storeCachedResponse(answer("http://h/a", "A"), requestFor("http://h/a#top"));
  auto hit = cache.cachedResponseForRequest(requestFor("http://h/a"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->data(), "A");
  // A different query is a different key, so this misses.
  EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("http://h/a?x")));
  cache.removeCachedResponseForRequest(requestFor("http://h/a"));
  EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("http://h/a")));
  EXPECT_EQ(cache.currentMemoryUsage(), 0u);
}

TEST(UrlCache, ZeroCapacityKeepsNothing) {
  UrlCache cache(0, 0, std::nullopt);
  cache.storeCachedResponse(answer("http://h/a", ""), requestFor("http://h/a"));
  EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("http://h/a")));
  EXPECT_EQ(cache.currentMemoryUsage(), 0u);
}

TEST(UrlCache, LeastRecentlyUsedLeaveFirst) {
  // With capacity 300 and 90-byte bodies, three answers fit, but four would need at least 360
  // bytes, so storing the fourth must evict one.
  UrlCache cache(300, 0);
  std::string body(90, 'x');
  cache.storeCachedResponse(answer("http://h/1", body), requestFor("http://h/1"));
  cache.storeCachedResponse(answer("http://h/2", body), requestFor("http://h/2"));
  cache.storeCachedResponse(answer("http://h/3", body), requestFor("http://h/3"));
  ASSERT_TRUE(cache.cachedResponseForRequest(requestFor("http://h/1")));  // 1 is now recent
  cache.storeCachedResponse(answer("http://h/4", body), requestFor("http://h/4"));
  EXPECT_TRUE(cache.cachedResponseForRequest(requestFor("http://h/1")));
  // 2 is now the least recently used, because reading 1 moved 1 ahead of it.
  EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("http://h/2")));
  EXPECT_TRUE(cache.cachedResponseForRequest(requestFor("http://h/4")));
  EXPECT_LE(cache.currentMemoryUsage(), cache.memoryCapacity());
  // An answer larger than the whole cache is not kept, and evicts nothing.
  cache.storeCachedResponse(answer("http://h/big", std::string(400, 'y')),
                            requestFor("http://h/big"));
  EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("http://h/big")));
  EXPECT_TRUE(cache.cachedResponseForRequest(requestFor("http://h/4")));
}

TEST(UrlCache, FreshnessFollowsMaxAge) {
  EXPECT_TRUE(answer("http://h/", "", {{"Cache-Control", "public, max-age=60"}})->isFresh());
  EXPECT_FALSE(answer("http://h/", "", {{"Cache-Control", "max-age=0"}})->isFresh());
  // no-cache overrides a positive max-age.
  EXPECT_FALSE(answer("http://h/", "", {{"Cache-Control", "no-cache, max-age=60"}})->isFresh());
  // With no Cache-Control at all, the answer counts as stale.
  EXPECT_FALSE(answer("http://h/", "")->isFresh());
}

TEST(UrlCache, SharedCacheCanBeReplaced) {
  auto before = UrlCache::sharedUrlCache();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->memoryCapacity(), UrlCache::kDefaultMemoryCapacity);
  auto empty = std::make_shared<UrlCache>(0, 0, std::nullopt);
  UrlCache::setSharedUrlCache(empty);
  EXPECT_EQ(UrlCache::sharedUrlCache(), empty);
  // Restores the original so later tests in the same process see the default cache.
  UrlCache::setSharedUrlCache(before);
}

}  // namespace
