/*
 * Test delegate that subscribes to six connection callbacks and turns each into a short text
 * event, so a test can compare the whole sequence in one assertion. It also keeps the last
 * response, error and body. Optional hooks let a test change or refuse a request before it is
 * sent, act on each piece of data, or refuse caching. ended becomes true on either finish or
 * failure, and the tests' loops wait on that flag.
 */
#pragma once

// A connection delegate that writes down what it is told, for the tests.

#include <functional>
#include <string>
#include <vector>

#include "platform/net/url_connection.h"

namespace flumora::net::testing {

struct Recorder : UrlConnectionDelegate {
  Recorder()
      : UrlConnectionDelegate(
            {UrlConnectionCallback::WillSendRequest, UrlConnectionCallback::DidReceiveResponse,
             UrlConnectionCallback::DidReceiveData, UrlConnectionCallback::WillCacheResponse,
             UrlConnectionCallback::DidFinishLoading, UrlConnectionCallback::DidFailWithError}) {}

  // "send <path>" (+ " after <status>" for a redirect), "response <status>",
  // "data" (consecutive pieces written once), "cache", "finish", "fail <code>".
  std::vector<std::string> events;
  // Counts every piece, unlike events, where a run of consecutive pieces shows as a single data
  // entry.
  int dataPieces = 0;
  std::string body;
  HttpResponsePtr response;
  ErrorPtr error;
  bool ended = false;

  std::function<std::optional<UrlRequest>(UrlConnection&, UrlRequest, const HttpResponsePtr&)>
      onWillSend;
  std::function<void(UrlConnection&)> onData;
  bool refuseCache = false;

  std::optional<UrlRequest> willSendRequest(UrlConnection& c, UrlRequest request,
                                            const HttpResponsePtr& redirect) override {
    // A request without a URL is logged as "send ?" rather than reading an empty URL.
    std::string e = "send " + (request.url() ? request.url()->path() : std::string("?"));
    if (redirect) e += " after " + std::to_string(redirect->statusCode());
    events.push_back(e);
    if (onWillSend) return onWillSend(c, std::move(request), redirect);
    return request;
  }
  void didReceiveResponse(UrlConnection&, const HttpResponsePtr& r) override {
    events.push_back("response " + std::to_string(r->statusCode()));
    response = r;
    // A new response starts a new body, so data from an earlier response, such as a redirect's, is
    // not mixed into the next one.
    body.clear();
  }
  void didReceiveData(UrlConnection& c, std::span<const uint8_t> data) override {
    if (events.empty() || events.back() != "data") events.push_back("data");
    ++dataPieces;
    body.append(reinterpret_cast<const char*>(data.data()), data.size());
    // Runs after the piece is recorded, so a hook that cancels still leaves this piece counted.
    if (onData) onData(c);
  }
  CachedUrlResponsePtr willCacheResponse(UrlConnection&, CachedUrlResponsePtr r) override {
    events.push_back("cache");
    // Returning null tells the connection not to store the answer.
    return refuseCache ? nullptr : r;
  }
  void didFinishLoading(UrlConnection&) override {
    events.push_back("finish");
    ended = true;
  }
  void didFailWithError(UrlConnection&, const ErrorPtr& e) override {
    events.push_back("fail " + std::to_string(e->code()));
    error = e;
    ended = true;
  }
};

}  // namespace flumora::net::testing
