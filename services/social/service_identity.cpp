/*
 * Keeps a TLS identity in a state folder. It reuses ca.pem, server.pem and server-key.pem when all
 * three can be read and the server certificate stays valid for another day. Otherwise it makes a
 * new set and writes all three files.
 */
#include "service_identity.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>

namespace social_service {
namespace {

std::optional<std::string> readFile(const std::string& path) {
  gchar* data = nullptr;
  gsize length = 0;
  // Any read failure counts as the file being absent, which leads to a new identity.
  if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return std::nullopt;
  std::string out(data, length);
  g_free(data);
  return out;
}

bool writeFile(const std::string& path, const std::string& text, int mode, std::string* problem) {
  GError* error = nullptr;
  // The CONSISTENT flag makes a reader see either the old file or the whole new one, and `mode`
  // sets the permissions of the new file.
  if (g_file_set_contents_full(path.c_str(), text.data(), gssize(text.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, mode, &error))
    return true;
  *problem = error->message;
  g_error_free(error);
  return false;
}

// A certificate that parses and stays valid for at least another day.
bool stillValid(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) return false;
  // X509_cmp_time returns a positive value when notAfter is later than the given time, which here
  // is now plus 24 hours.
  time_t tomorrow = time(nullptr) + 24 * 3600;
  bool valid = X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0;
  X509_free(cert);
  return valid;
}

}  // namespace

std::optional<Identity> loadOrCreateIdentity(const std::string& stateDir, std::string* problem) {
  if (g_mkdir_with_parents(stateDir.c_str(), 0700) != 0) {
    *problem = "cannot create " + stateDir;
    return std::nullopt;
  }
  Identity id;
  id.authorityPath = stateDir + "/ca.pem";
  std::string certPath = stateDir + "/server.pem";
  std::string keyPath = stateDir + "/server-key.pem";

  auto ca = readFile(id.authorityPath);
  auto cert = readFile(certPath);
  auto key = readFile(keyPath);
  // Only the server certificate's expiry is checked; the key and the authority are used as they
  // were read.
  if (ca && cert && key && stillValid(*cert)) {
    id.server = {*cert, *key};
    return id;
  }
  // The generated certificates live a week: a folder left longer gets a new
  // authority, which clients must then load again.
  flumora::net::testing::TestCertificates fresh = flumora::net::testing::makeTestCertificates();
  // The key is written first with owner-only permissions. If any write fails, the call gives
  // nothing with the message, and files written before the failure stay replaced.
  if (!writeFile(keyPath, fresh.server.privateKeyPem, 0600, problem) ||
      !writeFile(certPath, fresh.server.certificatePem, 0644, problem) ||
      !writeFile(id.authorityPath, fresh.authorityPem, 0644, problem))
    return std::nullopt;
  id.server = fresh.server;
  return id;
}

}  // namespace social_service
