/*
 * Wraps a libsoup cookie jar, backed by a text file when a data folder exists and kept in memory
 * otherwise, and converts between its cookies and HttpCookie. Expiry dates cross between Unix time
 * and seconds since 2001 through one constant, in both directions. A deletion reaches the jar
 * first and then each registered observer.
 */
#include "platform/net/cookie_store.h"

#include <libsoup/soup.h>

#include "platform/core/files.h"

namespace flumora::net {
namespace {

// Unix seconds at 2001-01-01 UTC, the epoch that expiresDate counts from.
constexpr gint64 kUnixTimeAt2001 = 978307200;

}  // namespace

HttpCookie HttpCookie::fromSoupCookie(SoupCookie* c) {
  HttpCookie out;
  out.name = soup_cookie_get_name(c);
  out.value = soup_cookie_get_value(c);
  out.domain = soup_cookie_get_domain(c);
  out.path = soup_cookie_get_path(c);
  // A cookie with no expiry leaves expiresDate empty, as a session cookie; one expiring at Unix
  // 978307260 gets 60.
  if (GDateTime* expires = soup_cookie_get_expires(c))
    out.expiresDate = double(g_date_time_to_unix(expires) - kUnixTimeAt2001);
  out.secure = soup_cookie_get_secure(c);
  out.httpOnly = soup_cookie_get_http_only(c);
  return out;
}

namespace {

// Frees the whole list with soup_cookies_free once converted, so the caller must not touch the
// list afterwards.
std::vector<HttpCookie> takeList(GSList* list) {
  std::vector<HttpCookie> out;
  for (GSList* l = list; l; l = l->next)
    out.push_back(HttpCookie::fromSoupCookie(static_cast<SoupCookie*>(l->data)));
  soup_cookies_free(list);
  return out;
}

}  // namespace

CookieStore& CookieStore::shared() {
  // Without a home folder the jar still works, in memory only.
  std::string folder = dataDirectory().value_or("");
  if (!folder.empty()) createDirectories(folder);
  // The folder is looked up and created on every call, but the static is set only on the first, so
  // later calls reuse that jar whatever dataDirectory returns then.
  static CookieStore* store = new CookieStore(folder.empty() ? "" : folder + "/cookies.txt");
  return *store;
}

CookieStore::CookieStore(const std::string& path)
    : path_(path),
      jar_(path.empty() ? soup_cookie_jar_new() : soup_cookie_jar_text_new(path.c_str(), FALSE)) {}

CookieStore::~CookieStore() { g_object_unref(jar_); }

std::vector<HttpCookie> CookieStore::cookies() const {
  return takeList(soup_cookie_jar_all_cookies(jar_));
}

std::vector<HttpCookie> CookieStore::cookiesForUrl(const Url& url) const {
  GUri* uri = g_uri_parse(url.absoluteString().c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
  // A URL that GLib cannot parse yields no cookies rather than an error.
  if (!uri) return {};
  // TRUE asks for the list as for an HTTP request, so HttpOnly cookies are included.
  auto out = takeList(soup_cookie_jar_get_cookie_list(jar_, uri, TRUE));
  g_uri_unref(uri);
  return out;
}

void CookieStore::setCookie(const HttpCookie& c) {
  SoupCookie* cookie =
      soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.c_str(), -1);
  if (c.expiresDate) {
    GDateTime* t = g_date_time_new_from_unix_utc(gint64(*c.expiresDate) + kUnixTimeAt2001);
    soup_cookie_set_expires(cookie, t);
    g_date_time_unref(t);
  }
  soup_cookie_set_secure(cookie, c.secure);
  soup_cookie_set_http_only(cookie, c.httpOnly);
  soup_cookie_jar_add_cookie(jar_, cookie);  // takes the cookie
}

void CookieStore::deleteCookie(const HttpCookie& c) {
  SoupCookie* cookie =
      soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.c_str(), -1);
  soup_cookie_jar_delete_cookie(jar_, cookie);
  soup_cookie_free(cookie);
  // A copy: an observer may add another while being told.
  auto observers = deletionObservers_;
  for (auto& observer : observers) observer(c);
}

void CookieStore::addDeletionObserver(std::function<void(const HttpCookie&)> observer) {
  if (observer) deletionObservers_.push_back(std::move(observer));
}

}  // namespace flumora::net
