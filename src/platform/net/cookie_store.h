#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/url.h"

typedef struct _SoupCookieJar SoupCookieJar;
typedef struct _SoupCookie SoupCookie;

namespace flumora::net {

struct HttpCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  // Seconds since 2001-01-01 UTC; absent for a cookie of the session only.
  std::optional<double> expiresDate;
  bool secure = false;
  bool httpOnly = false;

  bool operator==(const HttpCookie&) const = default;

  static HttpCookie fromSoupCookie(SoupCookie* cookie);
};

// A cookie jar kept in a text file, written on every change.
class CookieStore {
 public:
  // The store that every connection, and the web views, share:
  // cookies.txt in the application's data folder.
  static CookieStore& shared();

  explicit CookieStore(const std::string& path);
  ~CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  std::vector<HttpCookie> cookies() const;
  // The cookies a request to the URL would carry.
  std::vector<HttpCookie> cookiesForUrl(const Url& url) const;
  void setCookie(const HttpCookie& cookie);
  // Removes the cookie with the same name, domain and path, then tells the
  // deletion observers.
  void deleteCookie(const HttpCookie& cookie);
  // Called after every deletion, in the order added: for jars of their own
  // (the web engine's) that must forget the same cookie.
  void addDeletionObserver(std::function<void(const HttpCookie&)> observer);

  const std::string& path() const { return path_; }
  SoupCookieJar* jar() const { return jar_; }

 private:
  std::string path_;
  SoupCookieJar* jar_;
  std::vector<std::function<void(const HttpCookie&)>> deletionObservers_;
};

}  // namespace flumora::net
