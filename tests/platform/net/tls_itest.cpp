/*
 * Checks that connections trust a server signed by an extra certificate authority named through an
 * environment variable, and that a server from an unknown authority fails before any request
 * reaches it. It also checks that the combined certificate database still verifies the host name.
 * kConfigured forces trusted() to run during static initialisation, ahead of any test body.
 */
#include <gtest/gtest.h>

#include "isolated_env.h"
#include "platform/net/testing/test_server.h"
#include "platform/net/tls_database.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "recorder.h"

using namespace flumora;
using namespace flumora::net;
using namespace flumora::net::testing;

namespace {

// The extra authority must be configured before the first connection.
const TestCertificates& trusted() {
  // Built once, so every call returns the same certificates and the server certificate always
  // matches the authority written to the file.
  static const TestCertificates certs = [] {
    TestCertificates c = makeTestCertificates();
    g_setenv("FLUMORA_EXTRA_CA", writeTempFile("extra-ca.pem", c.authorityPem).c_str(), TRUE);
    return c;
  }();
  return certs;
}
const bool kConfigured = !trusted().authorityPem.empty();

// Bypasses the local cache so each load reaches the server, then spins the loop until the recorder
// sees a finish or a failure.
std::shared_ptr<Recorder> load(const Url& url) {
  auto r = std::make_shared<Recorder>();
  auto c = UrlConnection::connectionWithRequest(
      UrlRequest(url, CachePolicy::ReloadIgnoringLocalCacheData), r);
  EXPECT_TRUE(runLoopUntil([&] { return r->ended; }));
  return r;
}

TEST(Tls, ServerSignedByTheExtraAuthorityIsTrusted) {
  ASSERT_FALSE(extraCertificateAuthorityPath().empty());
  TestServer server(trusted().server);
  server.respond("/secure", 200, "secret");
  auto r = load(server.url("/secure"));
  EXPECT_EQ(r->events.back(), "finish");
  EXPECT_EQ(r->body, "secret");
  EXPECT_EQ(server.url("/").scheme(), "https");
}

TEST(Tls, ServerSignedByAnUnknownAuthorityFails) {
  TestServer server(makeTestCertificates().server);
  server.respond("/secure", 200, "secret");
  auto r = load(server.url("/secure"));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->domain(), kUrlErrorDomain);
  EXPECT_EQ(r->error->code(), kUrlErrorSecureConnectionFailed);
  // The handshake fails, so no HTTP request is ever recorded by the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(Tls, DatabaseTrustsBothSources) {
  GTlsDatabase* db = newTlsDatabase(extraCertificateAuthorityPath());
  auto verify = [&](const TlsIdentity& id, const char* host) {
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(id.certificatePem.c_str(), -1, nullptr);
    GSocketConnectable* identity = g_network_address_new(host, 443);
    GTlsCertificateFlags flags =
        g_tls_database_verify_chain(db, cert, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    g_object_unref(identity);
    g_object_unref(cert);
    return flags;
  };
  // Zero flags means the chain verified with no problems; the server certificate covers both the
  // address and localhost.
  EXPECT_EQ(verify(trusted().server, "127.0.0.1"), 0);
  EXPECT_EQ(verify(trusted().server, "localhost"), 0);
  EXPECT_NE(verify(trusted().server, "other.example"), 0) << "the name is still checked";
  // A freshly generated authority signed this server, so the database does not know it.
  EXPECT_NE(verify(makeTestCertificates().server, "127.0.0.1"), 0);
  g_object_unref(db);
}

}  // namespace
