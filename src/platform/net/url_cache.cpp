/*
 * Implements an in-memory response cache with least-recently-used eviction by byte cost, plus a
 * process-wide shared instance. Entries are keyed by the request URL without its fragment. index_
 * maps each key to its node in lru_, whose front holds the most recently stored or looked-up
 * entry, and usage_ is the sum of the costs in lru_. Freshness comes from the Cache-Control
 * max-age, measured from when the cached response was created.
 */
#include "platform/net/url_cache.h"

#include <glib.h>

#include <charconv>

namespace flumora::net {
namespace {

std::optional<std::string> keyFor(const UrlRequest& request) {
  if (!request.url()) return std::nullopt;
  const std::string& text = request.url()->absoluteString();
  return text.substr(0, text.find('#'));
}

std::optional<long> maxAge(const HttpResponse& response) {
  auto control = response.valueForHttpHeaderField("Cache-Control");
  if (!control) return std::nullopt;
  std::string lower = *control;
  for (char& c : lower) c = g_ascii_tolower(c);
  // no-cache anywhere in the lowercased header gives an age of 0, so isFresh is false at once.
  if (lower.find("no-cache") != std::string::npos) return 0;
  size_t at = lower.find("max-age=");
  if (at == std::string::npos) return std::nullopt;
  const char* begin = lower.c_str() + at + 8;
  long seconds = 0;
  // For "public, max-age=60" the digits after the equals sign give 60; a missing or non-numeric
  // value means no max-age.
  auto [end, ec] = std::from_chars(begin, lower.c_str() + lower.size(), seconds);
  if (ec != std::errc() || end == begin) return std::nullopt;
  return seconds;
}

std::shared_ptr<UrlCache>& shared() {
  // The pointer is allocated on the heap and never deleted, so the shared cache is not destroyed
  // with other statics at exit.
  static auto* cache = new std::shared_ptr<UrlCache>(
      std::make_shared<UrlCache>(UrlCache::kDefaultMemoryCapacity, 0));
  return *cache;
}

}  // namespace

CachedUrlResponse::CachedUrlResponse(HttpResponsePtr response, std::string data)
    : response_(std::move(response)),
      data_(std::move(data)),
      createdMicros_(g_get_monotonic_time()) {}

bool CachedUrlResponse::isFresh() const {
  auto age = maxAge(*response_);
  // With max-age=60, the response is fresh 59 seconds after construction and stale at 60; without
  // max-age it is never fresh.
  return age && (g_get_monotonic_time() - createdMicros_) < int64_t(*age) * G_USEC_PER_SEC;
}

UrlCache::UrlCache(size_t memoryCapacity, size_t diskCapacity, std::optional<std::string> diskPath)
    : memoryCapacity_(memoryCapacity),
      diskCapacity_(diskCapacity),
      diskPath_(std::move(diskPath)) {}

std::shared_ptr<UrlCache> UrlCache::sharedUrlCache() { return shared(); }

void UrlCache::setSharedUrlCache(std::shared_ptr<UrlCache> cache) {
  // A null cache is ignored, so the shared cache is never empty.
  if (cache) shared() = std::move(cache);
}

CachedUrlResponsePtr UrlCache::cachedResponseForRequest(const UrlRequest& request) {
  auto key = keyFor(request);
  if (!key) return nullptr;
  auto it = index_.find(*key);
  if (it == index_.end()) return nullptr;
  // A hit moves the entry to the front, making it the last to be evicted; freshness is not checked
  // here.
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->response;
}

void UrlCache::storeCachedResponse(CachedUrlResponsePtr response, const UrlRequest& request) {
  auto key = keyFor(request);
  if (!key || !response) return;
  // Any older entry for the key is removed first, so its cost is not counted twice.
  removeCachedResponseForRequest(request);
  size_t cost = response->data().size() + key->size();
  for (const auto& f : response->response()->allHeaderFields().fields())
    cost += f.first.size() + f.second.size();
  // A response costing more than the whole capacity is not stored, and the old entry for the key
  // stays removed.
  if (cost > memoryCapacity_) return;
  // Makes room for this entry: with capacity 1000, usage 900 and cost 300, entries are evicted
  // from the back until usage is at most 700.
  evictDownTo(memoryCapacity_ - cost);
  lru_.push_front(Entry{*key, std::move(response), cost});
  index_[*key] = lru_.begin();
  usage_ += cost;
}

void UrlCache::removeCachedResponseForRequest(const UrlRequest& request) {
  auto key = keyFor(request);
  if (!key) return;
  auto it = index_.find(*key);
  if (it == index_.end()) return;
  usage_ -= it->second->cost;
  lru_.erase(it->second);
  index_.erase(it);
}

// Evicting to a limit of zero empties both lru_ and index_.
void UrlCache::removeAllCachedResponses() { evictDownTo(0); }

void UrlCache::evictDownTo(size_t limit) {
  while (usage_ > limit && !lru_.empty()) {
    usage_ -= lru_.back().cost;
    index_.erase(lru_.back().key);
    lru_.pop_back();
  }
}

}  // namespace flumora::net
