/*
 * Wraps OpenSSL's EVP and HMAC calls for MD5, HMAC-SHA256 and unpadded AES-128-CBC. When a digest
 * cannot be computed, FL_CHECK aborts the process. When encryption fails or gets bad input, the
 * result is absent.
 */
#include "platform/core/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <memory>

#include "platform/core/assert.h"

namespace flumora {

namespace {

// A digest the crypto library cannot compute (a set-up whose providers lack
// it) has no answer: going on would hand out zeros or nothing as a result.
void requireDigest(bool computed, const char* message) { FL_CHECK(computed, message); }

std::string hex(const unsigned char* p, size_t n, const char* format) {
  std::string out;
  // Two hex digits and the terminating NUL.
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, format, p[i]);
    out += b;
  }
  return out;
}
}  // namespace

std::array<uint8_t, 16> md5(std::string_view bytes) {
  std::array<uint8_t, 16> out{};
  unsigned int len = 0;
  bool computed = EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_md5(), nullptr) == 1;
  // The length check also catches a provider that returns a digest of another size.
  requireDigest(computed && len == out.size(), "the crypto library cannot compute MD5");
  return out;
}

std::string md5Hex(std::string_view bytes) {
  auto d = md5(bytes);
  return hex(d.data(), d.size(), "%02X");
}

std::optional<std::string> aes128CbcEncrypt(std::string_view key, std::string_view iv,
                                            std::string_view plaintext) {
  // For example, a 32-byte plaintext gives 32 bytes of ciphertext, and a 20-byte one gives absent.
  if (key.size() != 16 || iv.size() != 16 || plaintext.size() % 16 != 0) return std::nullopt;
  // The unique_ptr frees the context on every return path.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, u(key), u(iv)) != 1) {
    return std::nullopt;
  }
  // With padding off, the output is exactly as long as the input.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // Sixteen spare bytes leave room for what Final may write; the resize below trims to what was
  // written.
  std::string out(plaintext.size() + 16, '\0');
  int n = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_EncryptUpdate(ctx.get(), o, &n, u(plaintext), int(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + n, &tail) != 1) {
    return std::nullopt;
  }
  out.resize(size_t(n + tail));
  return out;
}

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  bool computed =
      HMAC(EVP_sha256(), key.data(), int(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &len);
  // SHA-256 gives 32 bytes, which become 64 hex digits.
  requireDigest(computed && len == 32, "the crypto library cannot compute HMAC-SHA256");
  return hex(out, len, "%02x");
}

}  // namespace flumora
