#include "platform/net/session.h"

#include "platform/net/cookie_store.h"
#include "platform/net/tls_database.h"

namespace flumora::net {

SoupSession* sharedSession() {
  static SoupSession* session = [] {
    SoupSession* s = soup_session_new();
    soup_session_add_feature(s, SOUP_SESSION_FEATURE(CookieStore::shared().jar()));
    GTlsDatabase* db = newTlsDatabase(extraCertificateAuthorityPath());
    soup_session_set_tls_database(s, db);
    if (db) g_object_unref(db);
    return s;
  }();
  return session;
}

}  // namespace flumora::net
