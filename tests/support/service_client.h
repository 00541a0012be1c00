/*
 * Helpers for tests that talk to a service over HTTP. exchange drives one UrlConnection with a
 * delegate that refuses redirects and collects the status, headers and body, or the error, running
 * the loop until the load ends or fails. postForm builds a form POST from formBody and sends it
 * through exchange. loginRedirect posts the login dialog's form and returns its Location header.
 * redirectParam, used by loginToken, pulls one decoded value out of that redirect.
 */
#pragma once

// Small client-side helpers for tests that talk to a stand-in service: one
// plain HTTP exchange whose redirects are not followed, and a login through
// the social network's login dialog.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/url.h"
#include "platform/net/testing/test_server.h"
#include "platform/net/url_connection.h"

namespace flumora::testing {

struct Exchange {
  // Stays 0, with no error, when exchange gives up and returns an empty Exchange.
  int status = 0;
  net::HttpHeaders headers;
  std::string body;
  ErrorPtr error;
};

// Sends the request and returns the first answer as it is (a redirect included).
inline Exchange exchange(net::UrlRequest request) {
  struct Catch : net::UrlConnectionDelegate {
    Catch()
        : UrlConnectionDelegate({net::UrlConnectionCallback::WillSendRequest,
                                 net::UrlConnectionCallback::DidReceiveResponse,
                                 net::UrlConnectionCallback::DidReceiveData,
                                 net::UrlConnectionCallback::DidFinishLoading,
                                 net::UrlConnectionCallback::DidFailWithError}) {}
    Exchange out;
    bool ended = false;
    std::optional<net::UrlRequest> willSendRequest(net::UrlConnection&, net::UrlRequest r,
                                                   const net::HttpResponsePtr& redirect) override {
      // Returning nullopt for a redirect stops the load at the 3xx answer, so its status and
      // Location reach the caller.
      if (redirect) return std::nullopt;
      return r;
    }
    void didReceiveResponse(net::UrlConnection&, const net::HttpResponsePtr& r) override {
      out.status = r->statusCode();
      out.headers = r->allHeaderFields();
    }
    void didReceiveData(net::UrlConnection&, std::span<const uint8_t> d) override {
      out.body.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    void didFinishLoading(net::UrlConnection&) override { ended = true; }
    void didFailWithError(net::UrlConnection&, const ErrorPtr& e) override {
      out.error = e;
      ended = true;
    }
  };
  // Bypasses the local cache so every call reaches the server.
  request.setCachePolicy(net::CachePolicy::ReloadIgnoringLocalCacheData);
  auto c = std::make_shared<Catch>();
  auto connection = net::UrlConnection::connectionWithRequest(request, c);
  // Returns an empty Exchange when no connection is made or no end arrives within 20 seconds.
  if (!connection || !net::testing::runLoopUntil([&] { return c->ended; }, 20)) return {};
  return c->out;
}

// std::map yields keys in sorted order, so {"pass":"demo","email":"e"} becomes
// "email=e&pass=demo"; only values are escaped.
inline std::string formBody(const std::map<std::string, std::string>& fields) {
  std::string body;
  for (const auto& [k, v] : fields) {
    if (!body.empty()) body += '&';
    body += k + "=" + escapeQueryValue(v);
  }
  return body;
}

inline Exchange postForm(const std::string& url, const std::map<std::string, std::string>& fields) {
  net::UrlRequest request(Url::fromString(url));
  request.setHttpMethod("POST");
  request.setValueForHttpHeaderField("application/x-www-form-urlencoded", "Content-Type");
  request.setHttpBody(formBody(fields));
  return exchange(request);
}

// The value of `key` in a redirect's fragment or query ("" when absent).
inline std::string redirectParam(const std::string& location, const std::string& key) {
  size_t at = location.find(key + "=");
  // Accepts a match only at the start or after '#', '?' or '&', so "xaccess_token=" is skipped
  // when looking for access_token.
  while (at != std::string::npos && at > 0 && location[at - 1] != '#' && location[at - 1] != '?' &&
         location[at - 1] != '&')
    at = location.find(key + "=", at + 1);
  if (at == std::string::npos) return "";
  size_t start = at + key.size() + 1;
  // With no later '&', find returns npos and substr takes the rest:
  // "#access_token=t&expires_in=60" gives "60" for expires_in.
  std::string raw = location.substr(start, location.find('&', start) - start);
  // Text that does not decode is returned raw.
  return unescapeUtf8(raw).value_or(raw);
}

// Logs in through the login dialog's form; the redirect it answers with.
inline std::string loginRedirect(const std::string& origin, const std::string& email,
                                 const std::string& password = "demo") {
  // Uses the dialog's own success redirect_uri, so a successful login answers with a redirect
  // carrying the token.
  Exchange e = postForm(origin + "/dialog/oauth", {{"client_id", "123456789012345"},
                                                   {"redirect_uri", "snconnect://success"},
                                                   {"type", "user_agent"},
                                                   {"email", email},
                                                   {"pass", password},
                                                   {"login", "1"}});
  // "" when the answer has no Location header, as after a failed login.
  return e.headers.value("Location").value_or("");
}

// "" when the login fails or the redirect holds no access_token.
inline std::string loginToken(const std::string& origin, const std::string& email) {
  return redirectParam(loginRedirect(origin, email), "access_token");
}

}  // namespace flumora::testing
