/*
 * Tests file helpers and crypto wrappers. Folder paths come from the XDG variables plus the
 * application id. File operations return a null ErrorPtr on success, or an error with the file
 * domain and errno on failure. Whole-file writes leave no temporary file behind, and a cleanup
 * removes temporaries named after one given file. Digests are checked against known outputs and
 * stop the process when the library won't compute them. AES-128-CBC without padding rejects
 * lengths that are not a multiple of 16 bytes and keys or IVs of the wrong size.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cerrno>
#include <string>

#include "platform/core/app_identity.h"
#include "platform/core/crypto.h"
#include "platform/core/files.h"
#include "temp_dir.h"

using namespace flumora;
using flumora::testing::TempDir;

namespace {

// Two hex digits make one byte; an odd trailing digit is ignored.
std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}
// Lower-case hex, high nibble first.
std::string tohex(std::string_view b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) (out += d[c >> 4]) += d[c & 15];
  return out;
}

TEST(Files, FoldersFollowTheXdgVariablesAndTheApplicationId) {
  TempDir tmp;
  tmp.useForXdg();
  // Layout: caches in cache/<app id>, documents in data/<app id>/Documents, config in config/<app
  // id>.
  EXPECT_EQ(cachesDirectory(), tmp / "cache/org.flumora.Flumora");
  EXPECT_EQ(documentsDirectory(), tmp / "data/org.flumora.Flumora/Documents");
  EXPECT_EQ(configDirectory(), tmp / "config/org.flumora.Flumora");
  setApplicationId("org.example.Other");
  EXPECT_EQ(cachesDirectory(), tmp / "cache/org.example.Other");
  setApplicationId(kDefaultApplicationId);
  // A relative value is not a base directory: the home fallback applies.
  setenv("XDG_CACHE_HOME", "relative", 1);
  setenv("HOME", tmp.path().c_str(), 1);
  EXPECT_EQ(cachesDirectory(), tmp / ".cache/org.flumora.Flumora");
  // Removes "." and empty segments and the trailing slash, and folds ".." into the segment before
  // it.
  EXPECT_EQ(standardizePath("/a/b/../c//./d/"), "/a/c/d");
}

TEST(Files, AtomicWritesReadsTimesAndErrors) {
  TempDir tmp;
  std::string dir = tmp / "x/y/z";
  EXPECT_EQ(createDirectories(dir), nullptr);
  // Creating folders that already exist counts as success.
  EXPECT_EQ(createDirectories(dir), nullptr);  // already there
  std::string file = dir + "/f";
  ASSERT_EQ(writeFileAtomically(file, "first"), nullptr);
  // The embedded NUL byte survives the write and the read: the size is 6.
  ASSERT_EQ(writeFileAtomically(file, std::string("sec\0nd", 6)), nullptr);
  EXPECT_EQ(readFile(file), std::string("sec\0nd", 6));
  // No temporary file is left beside it.
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  int entries = 0;
  while (g_dir_read_name(d)) ++entries;
  g_dir_close(d);
  EXPECT_EQ(entries, 1);

  // 1994-11-15 08:12:31 GMT
  ASSERT_EQ(setFileTimes(file, 784887151, 784887151), nullptr);
  auto attrs = fileAttributes(file);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->size, 6u);
  EXPECT_EQ(attrs->modificationTime, 784887151.0);

  // Failures carry the domain and errno.
  ErrorPtr err;
  EXPECT_FALSE(readFile(tmp / "missing", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain(), "org.flumora.file");
  EXPECT_EQ(err->code(), ENOENT);
  ErrorPtr w = writeFileAtomically(tmp / "no/such/folder/f", "x");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->code(), ENOENT);
  EXPECT_FALSE(fileAttributes(tmp / "missing"));
  // For a missing file, setFileTimes returns a non-null error.
  EXPECT_TRUE(setFileTimes(tmp / "missing", 1, 1));

  EXPECT_TRUE(fileExists(file));
  EXPECT_EQ(removeFile(file), nullptr);
  EXPECT_FALSE(fileExists(file));
  // The file is already gone, so removing it again fails, and the code is ENOENT.
  ASSERT_TRUE(removeFile(file));
  EXPECT_EQ(removeFile(file)->code(), ENOENT);
}

// Only the copies a save of that very file left go: not another file's, not
// the file itself, not a name that merely looks alike.
TEST(Files, LeftoversOfAtomicWritesAreRemovedAndNothingElse) {
  TempDir tmp;
  // Kept: the file itself, another file's temporary, a suffix that is too long, an empty suffix,
  // and a different pattern. Removed: names with exactly six characters after ".menu.state.tmp-".
  const std::string kept[] = {"menu.state", ".other.state.tmp-q7Rk2m", ".menu.state.tmp-toolong",
                              ".menu.state.tmp-", "menu.state.corrupt-1"};
  const std::string gone[] = {".menu.state.tmp-q7Rk2m", ".menu.state.tmp-XXXXXX"};
  for (const std::string& n : kept) ASSERT_EQ(writeFileAtomically(tmp / n, "x"), nullptr);
  for (const std::string& n : gone) ASSERT_EQ(writeFileAtomically(tmp / n, "x"), nullptr);
  removeAtomicWriteLeftovers(tmp / "menu.state");
  for (const std::string& n : kept) EXPECT_TRUE(fileExists(tmp / n)) << n;
  for (const std::string& n : gone) EXPECT_FALSE(fileExists(tmp / n)) << n;
}

TEST(Crypto, KnownVectors) {
  EXPECT_EQ(md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(md5("abc")[0], 0x90);
  // RFC 4231, test case 2.
  EXPECT_EQ(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// With the library restricted to providers it does not have, the digests
// cannot be computed: a visible stop, never zeros or an empty result.
TEST(CryptoDeathTest, DigestsTheLibraryCannotComputeStopTheProcess) {
  // restricted() runs inside each death statement, so only the child process is restricted, and
  // later tests keep the library's default providers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto restricted = [] { EVP_default_properties_enable_fips(nullptr, 1); };
  EXPECT_DEATH((restricted(), md5Hex("abc")), "cannot compute MD5");
  EXPECT_DEATH((restricted(), hmacSha256Hex("k", "m")), "cannot compute HMAC-SHA256");
}

TEST(Crypto, Aes128CbcWithoutPadding) {
  // NIST SP 800-38A, F.2.1: two blocks, chained.
  std::string key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
  auto out = aes128CbcEncrypt(
      key, iv, unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"));
  ASSERT_TRUE(out);
  EXPECT_EQ(tohex(*out), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  // An empty input encrypts to an empty result, not a failure.
  EXPECT_EQ(aes128CbcEncrypt(key, iv, ""), std::string());
  // Inputs whose length is not a multiple of the 16-byte block are refused.
  for (size_t bad : {1u, 15u, 17u, 31u}) {
    EXPECT_FALSE(aes128CbcEncrypt(key, iv, std::string(bad, 'a'))) << bad;
  }
  // A 15-byte key or a 17-byte IV is refused.
  EXPECT_FALSE(aes128CbcEncrypt(key.substr(1), iv, std::string(16, 'a')));
  EXPECT_FALSE(aes128CbcEncrypt(key, iv + "x", std::string(16, 'a')));
}

}  // namespace
