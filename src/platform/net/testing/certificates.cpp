/*
 * Generates throwaway certificates in memory with OpenSSL: a self-signed P-256 authority, and a
 * P-256 server certificate signed by it. Both are valid from an hour ago until a week from now.
 * Everything is returned as PEM text, and the OpenSSL objects are freed before returning.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/net/testing/test_server.h"

namespace flumora::net::testing {
namespace {

// Writes through a memory BIO; the string copies the bytes before the BIO that owns them is freed.
std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, size_t(n));
  BIO_free(bio);
  return out;
}

std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // The null cipher and passphrase arguments write the key unencrypted.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, size_t(n));
  BIO_free(bio);
  return out;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // With the issuer and subject set in the context, extensions such as the key identifiers can be
  // computed from them.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
  X509* cert = X509_new();
  // The version value 2 means X.509 v3, which the extensions added later require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Backdating by an hour means small clock differences do not make the certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

}  // namespace

TestCertificates makeTestCertificates() {
  // Serials keep counting across calls: the first call uses 1 and 2, the next uses 3 and 4.
  static long serial = 1;
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  X509* ca = newCertificate(caKey, "Loopback Test Authority", serial++);
  // The authority is self-signed: its issuer is its own subject.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  X509_sign(ca, caKey, EVP_sha256());

  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* server = newCertificate(key, "127.0.0.1", serial++);
  X509_set_issuer_name(server, X509_get_subject_name(ca));
  addExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(server, ca, NID_ext_key_usage, "serverAuth");
  addExtension(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  addExtension(server, ca, NID_authority_key_identifier, "keyid:always");
  // It is signed with the authority's key, so the chain leads to the authority.
  X509_sign(server, caKey, EVP_sha256());

  TestCertificates out{pemOf(ca), {pemOf(server), pemOf(key)}};
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(caKey);
  return out;
}

}  // namespace flumora::net::testing
