#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/net/http_response.h"
#include "platform/net/url_request.h"

namespace flumora::net {

// One stored answer: the response and its whole body.
class CachedUrlResponse {
 public:
  CachedUrlResponse(HttpResponsePtr response, std::string data);

  const HttpResponsePtr& response() const { return response_; }
  const std::string& data() const { return data_; }
  // Whether the answer's own max-age still covers it, counted from when it was made.
  bool isFresh() const;

 private:
  HttpResponsePtr response_;
  std::string data_;
  int64_t createdMicros_;
};
using CachedUrlResponsePtr = std::shared_ptr<const CachedUrlResponse>;

// A memory cache of answers keyed by URL; least recently used answers leave
// first. A cache of capacity 0 keeps nothing. The disk capacity and path are
// kept for the owner to read; answers are held in memory only.
class UrlCache {
 public:
  static constexpr size_t kDefaultMemoryCapacity = 4 * 1024 * 1024;

  UrlCache(size_t memoryCapacity, size_t diskCapacity,
           std::optional<std::string> diskPath = std::nullopt);

  // The application-wide cache that connections use.
  static std::shared_ptr<UrlCache> sharedUrlCache();
  static void setSharedUrlCache(std::shared_ptr<UrlCache> cache);

  CachedUrlResponsePtr cachedResponseForRequest(const UrlRequest& request);
  void storeCachedResponse(CachedUrlResponsePtr response, const UrlRequest& request);
  void removeCachedResponseForRequest(const UrlRequest& request);
  void removeAllCachedResponses();

  size_t memoryCapacity() const { return memoryCapacity_; }
  size_t diskCapacity() const { return diskCapacity_; }
  const std::optional<std::string>& diskPath() const { return diskPath_; }
  size_t currentMemoryUsage() const { return usage_; }

 private:
  struct Entry {
    std::string key;
    CachedUrlResponsePtr response;
    size_t cost;
  };
  void evictDownTo(size_t limit);

  size_t memoryCapacity_;
  size_t diskCapacity_;
  std::optional<std::string> diskPath_;
  size_t usage_ = 0;
  std::list<Entry> lru_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace flumora::net
