#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/core/delegate.h"
#include "platform/core/error.h"
#include "platform/core/live_count.h"
#include "platform/net/http_response.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_request.h"

namespace flumora::net {

class UrlConnection;

enum class UrlConnectionCallback {
  WillSendRequest,
  DidReceiveResponse,
  DidReceiveData,
  WillCacheResponse,
  DidFinishLoading,
  DidFailWithError,
};

// Told of a connection's progress, on the main loop, in this order: will-send
// before every request (the first one and each redirect), then one response,
// its data in pieces as they arrive, will-cache, and finish; or a failure at
// any point. Nothing follows a finish, a failure or a cancel.
class UrlConnectionDelegate : public OptionalCallbacks<UrlConnectionCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;

  // The request to send instead (unchanged by default), or none: for a
  // redirect, the redirect answer then becomes the final response; for the
  // first request, the connection ends without another callback.
  virtual std::optional<UrlRequest> willSendRequest(UrlConnection&, UrlRequest request,
                                                    const HttpResponsePtr& redirectResponse) {
    (void)redirectResponse;
    return request;
  }
  virtual void didReceiveResponse(UrlConnection&, const HttpResponsePtr&) {}
  virtual void didReceiveData(UrlConnection&, std::span<const uint8_t>) {}
  // The answer to store in the shared cache, or none to store nothing.
  virtual CachedUrlResponsePtr willCacheResponse(UrlConnection&, CachedUrlResponsePtr response) {
    return response;
  }
  virtual void didFinishLoading(UrlConnection&) {}
  virtual void didFailWithError(UrlConnection&, const ErrorPtr&) {}
};

// One HTTP load. A running connection keeps itself and its delegate alive
// until it finishes, fails or is cancelled.
class UrlConnection : public std::enable_shared_from_this<UrlConnection> {
 public:
  // Redirects followed before the load fails as a redirect loop.
  static constexpr int kMaxRedirects = 16;

  // None when the request cannot be sent at all (it has no URL).
  static std::shared_ptr<UrlConnection> connectionWithRequest(
      const UrlRequest& request, std::shared_ptr<UrlConnectionDelegate> delegate,
      bool startImmediately = true);
  ~UrlConnection();
  UrlConnection(const UrlConnection&) = delete;
  UrlConnection& operator=(const UrlConnection&) = delete;

  // The first callback comes on a later pass of the main loop.
  void start();
  // Stops the load; the delegate hears nothing more. Safe inside a callback.
  void cancel();

  const UrlRequest& originalRequest() const { return original_; }
  const UrlRequest& currentRequest() const { return current_; }

  struct Loader;

 private:
  UrlConnection(const UrlRequest& request, std::shared_ptr<UrlConnectionDelegate> delegate);

  UrlRequest original_;
  UrlRequest current_;
  std::shared_ptr<UrlConnectionDelegate> delegate_;
  std::unique_ptr<Loader> loader_;
  std::shared_ptr<UrlConnection> keepAlive_;
  bool started_ = false;
  bool ended_ = false;
  LiveCount<UrlConnection> live_;
};

}  // namespace flumora::net
