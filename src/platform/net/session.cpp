/*
 * Creates process-wide libsoup sessions on first use, each with a TLS database from
 * newTlsDatabase. They differ in their cookie jars: the two outside sessions share one in-memory
 * jar but are separate sessions.
 */
#include "platform/net/session.h"

#include "platform/net/cookie_store.h"
#include "platform/net/tls_database.h"

namespace flumora::net {

namespace {

SoupSession* newSession(SoupCookieJar* jar) {
  SoupSession* s = soup_session_new();
  soup_session_add_feature(s, SOUP_SESSION_FEATURE(jar));
  GTlsDatabase* db = newTlsDatabase(extraCertificateAuthorityPath());
  soup_session_set_tls_database(s, db);
  // The session keeps its own reference to the database, so this one is released; db may be null.
  if (db) g_object_unref(db);
  return s;
}

SoupCookieJar* outsideCookieJar() {
  static SoupCookieJar* jar = soup_cookie_jar_new();
  return jar;
}

}  // namespace

SoupSession* sharedSession() {
  static SoupSession* session = newSession(CookieStore::shared().jar());
  return session;
}

SoupSession* outsideContentSession() {
  static SoupSession* session = newSession(outsideCookieJar());
  return session;
}

SoupSession* outsideBackgroundSession() {
  static SoupSession* session = newSession(outsideCookieJar());
  return session;
}

}  // namespace flumora::net
