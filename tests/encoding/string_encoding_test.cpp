/*
 * Tests QVStringEncoding, an encoder between bytes and text over an alphabet whose size is a power
 * of two. The helpers convert between std::string and Bytes and pass a Route, and most
 * table-driven checks run every case through all three routes in kRoutes. Fixed checks cover the
 * factory alphabets in both directions, alphabet validation, group sizes, decoding edge cases,
 * padding, ignored characters, synonyms, assertion failures, UTF-8 string operations, error
 * reporting and descriptions. A seeded random test then requires the Scalar and Best routes to
 * match Plain on encodings and on edited texts.
 */
#include "encoding/string_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace flumora;
using namespace flumora::encoding;
using Route = QVStringEncoding::Route;

namespace {

const Route kRoutes[] = {Route::Plain, Route::Scalar, Route::Best};

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Route::Best is the default, so tests that name no route use that path.
std::string encodeText(const QVStringEncodingPtr& e, std::string_view s, Route r = Route::Best) {
  return e->encode(bytesOf(s), r);
}

std::optional<std::string> decodeText(const QVStringEncodingPtr& e, std::string_view s,
                                      Route r = Route::Best) {
  // A failed decode becomes nullopt, so expected failures compare directly against std::nullopt.
  auto b = e->decode(s, r);
  if (!b) return std::nullopt;
  return std::string(b->begin(), b->end());
}

struct Vector {
  const char* factory;
  std::function<QVStringEncodingPtr()> make;
  std::vector<std::pair<std::string, std::string>> cases;  // plain text, encoded
};

// The published test vectors of the RFC, plus bytes that reach the last
// characters of each alphabet (where the base64 variants differ).
const std::vector<Vector>& vectors() {
  // The table is built once on first use and shared by later calls.
  static const std::vector<Vector> v = {
      {"base64",
       QVStringEncoding::rfc4648Base64StringEncoding,
       {{"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"}}},
      {"base64 web-safe",
       QVStringEncoding::rfc4648Base64WebsafeStringEncoding,
       {{"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "-_-_"}}},
      {"base32",
       QVStringEncoding::rfc4648Base32StringEncoding,
       {{"", ""},
        {"f", "MY======"},
        {"fo", "MZXQ===="},
        {"foo", "MZXW6==="},
        {"foob", "MZXW6YQ="},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI======"},
        {"\xff\xff\xff\xff\xff", "77777777"}}},
      {"base32hex",
       QVStringEncoding::rfc4648Base32HexStringEncoding,
       {{"", ""},
        {"f", "CO======"},
        {"fo", "CPNG===="},
        {"foo", "CPNMU==="},
        {"foob", "CPNMUOG="},
        {"fooba", "CPNMUOJ1"},
        {"foobar", "CPNMUOJ1E8======"},
        {"\xff\xff\xff\xff\xff", "VVVVVVVV"}}},
      {"hex",
       QVStringEncoding::hexStringEncoding,
       {{"", ""}, {"f", "66"}, {"foobar", "666F6F626172"}, {std::string("\0\xff", 2), "00FF"}}},
      {"crockford",
       QVStringEncoding::crockfordBase32StringEncoding,
       {{"", ""}, {"f", "CR"}, {"foobar", "CSQPYRK1E8"}, {"\xff\xff\xff\xff\xff", "ZZZZZZZZ"}}},
      {"binary",
       QVStringEncoding::binaryStringEncoding,
       {{"", ""}, {"A", "01000001"}, {"\x80\x01", "1000000000000001"}}},
  };
  return v;
}

TEST(QVStringEncoding, FactoriesGiveTheTestVectorsBothWays) {
  for (const auto& v : vectors()) {
    auto e = v.make();
    ASSERT_TRUE(e) << v.factory;
    for (const auto& [plain, encoded] : v.cases) {
      for (Route r : kRoutes) {
        SCOPED_TRACE(std::string(v.factory) + " " + encoded + " route " + std::to_string(int(r)));
        EXPECT_EQ(encodeText(e, plain, r), encoded);
        EXPECT_EQ(decodeText(e, encoded, r), plain);
        // Padding variants apply only to encodings that pad on output.
        if (!e->doPad()) continue;
        // Missing and surplus padding are both accepted.
        std::string bare = encoded.substr(0, encoded.find('='));
        EXPECT_EQ(decodeText(e, bare, r), plain);
        EXPECT_EQ(decodeText(e, encoded + "===", r), plain);
      }
    }
  }
}

TEST(QVStringEncoding, ConstructionRejectsUnusableAlphabets) {
  std::string all128, all256;
  for (int c = 0; c < 128; ++c) all128.push_back(char(c));
  for (int c = 0; c < 256; ++c) all256.push_back(char(c));
  struct Case {
    std::string alphabet;
    // Usable alphabets here are at least two distinct ASCII characters whose count is a power of
    // two; the last case holds all 256 byte values, non-ASCII ones included.
    bool usable;
  } cases[] = {
      {"01", true},          {"0", false},    {"", false},
      {"012", false},        {"0110", false},  // repeated character
      {"01\xc3\xa9", false},  // not ASCII (4 bytes, but é is one character of two bytes)
      {all128, true},        {all256, false},
  };
  for (const auto& c : cases) {
    ErrorPtr error;
    auto e = QVStringEncoding::stringEncodingWithString(c.alphabet, &error);
    // Only the size is streamed, because the alphabets contain unprintable bytes.
    EXPECT_EQ(bool(e), c.usable) << c.alphabet.size();
    if (!c.usable) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), QVStringEncoding::kErrorDomain);
      EXPECT_EQ(error->code(), QVStringEncoding::kUnusableAlphabet);
    }
  }
}

TEST(QVStringEncoding, GroupSizeFollowsBitsPerCharacter) {
  // bits per character -> characters per padding group
  const int expected[] = {0, 8, 4, 8, 2, 8, 4, 8};
  for (int shift = 1; shift <= 7; ++shift) {
    std::string alphabet;
    // The alphabet is the first 2^shift byte values, starting at NUL.
    for (int c = 0; c < (1 << shift); ++c) alphabet.push_back(char(c));
    auto e = QVStringEncoding::initWithString(alphabet);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->shift(), shift);
    EXPECT_EQ(e->padLen(), expected[shift]) << shift;
  }
}

TEST(QVStringEncoding, SevenBitAlphabetRoundTripsAndPads) {
  std::string alphabet;
  for (int c = 0; c < 128; ++c) alphabet.push_back(char(c));
  auto e = QVStringEncoding::initWithString(alphabet);
  ASSERT_TRUE(e);
  // 0xFF 0x80 = 1111111 1100000 00 -> three 7-bit characters, the last zero-filled.
  EXPECT_EQ(encodeText(e, "\xff\x80"), std::string("\x7f\x60\x00", 3));
  // Three 7-bit characters give 21 bits; 16 form the bytes and the 5 left over are zero, so
  // decoding accepts them.
  EXPECT_EQ(decodeText(e, std::string("\x7f\x60\x00", 3)), "\xff\x80");
}

// Each row: factory, text, decoded bytes or nullopt for a failure.
TEST(QVStringEncoding, DecodingEdgeCases) {
  auto b64 = QVStringEncoding::rfc4648Base64StringEncoding();
  auto hex = QVStringEncoding::hexStringEncoding();
  auto crock = QVStringEncoding::crockfordBase32StringEncoding();
  auto b32 = QVStringEncoding::rfc4648Base32StringEncoding();
  // The rows show that bits left after the last whole byte must be zero ("QQ" passes, "QR" fails),
  // that characters outside the alphabet fail unless they are declared synonyms, and that padding
  // is allowed only at the end.
  struct Case {
    const char* what;
    QVStringEncodingPtr e;
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"QQ carries one byte", b64, "QQ", "A"},
      {"QR leaves non-zero bits", b64, "QR", std::nullopt},
      {"line break is not ignored", b64, "Zm9v\nYmFy", std::nullopt},
      {"space is not ignored", b64, "Zm9v YmFy", std::nullopt},
      {"data after padding", b64, "QQ==QQ==", std::nullopt},
      {"padding inside a group", b64, "Z=m9v", std::nullopt},
      {"padding only", b64, "====", ""},
      {"padding first then data", b64, "=Zm9v", std::nullopt},
      {"non-ASCII text", b64, "Zm9v\xc3\xa9", std::nullopt},
      {"unknown character", b64, "Zm9v*mFy", std::nullopt},
      {"NUL character", b64, std::string("Zm\0v", 4), std::nullopt},
      {"lone character leaves bits", b64, "Z", std::nullopt},
      {"lone A leaves zero bits", b64, "A", ""},
      {"hex lower case", hex, "abcdef", "\xab\xcd\xef"},
      {"hex mixed case", hex, "aBcD", "\xab\xcd"},
      {"hex odd digits", hex, "ABC", std::nullopt},
      {"hex odd digits ending in 0", hex, "AB0", "\xab"},
      {"hex beyond f", hex, "0g", std::nullopt},
      {"crockford synonyms", crock, "oOiIlLoO", std::string("\x00\x02\x10\x84\x00", 5)},
      {"crockford U", crock, "0U", std::nullopt},
      {"crockford u", crock, "0u", std::nullopt},
      {"crockford lower case", crock, "csqpyrk1e8", "foobar"},
      {"base32 lower case is unknown", b32, "mzxw6ytb", std::nullopt},
  };
  for (const auto& c : cases) {
    for (Route r : kRoutes) {
      EXPECT_EQ(decodeText(c.e, c.text, r), c.bytes) << c.what << " route " << int(r);
    }
  }
  // Crockford's i, I, l and L all decode like 1.
  EXPECT_EQ(decodeText(crock, "iIlLiIlL"), decodeText(crock, "11111111"));
}

TEST(QVStringEncoding, WebsafeWithoutPaddingGivesShortTexts) {
  auto e = QVStringEncoding::rfc4648Base64WebsafeStringEncoding();
  // The factory encoder can be switched to no padding; one byte then takes 12 bits, or two
  // characters.
  e->setDoPad(false);
  EXPECT_EQ(encodeText(e, "\xfb"), "-w");
  EXPECT_EQ(encodeText(e, "\xfb\xff"), "-_8");
  EXPECT_EQ(encodeText(e, "foo"), "Zm9v");
}

TEST(QVStringEncoding, PaddingCharacterForDecodingOnly) {
  auto e = QVStringEncoding::stringEncodingWithString(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  // A custom alphabet starts without a padding character, so '=' is just an unknown character.
  EXPECT_EQ(decodeText(e, "QQ=="), std::nullopt);
  e->setPaddingChar('=');
  // Setting the padding character makes decoding accept it, but output padding stays off.
  EXPECT_FALSE(e->doPad());
  EXPECT_EQ(encodeText(e, "A"), "QQ");
  EXPECT_EQ(decodeText(e, "QQ=="), "A");
  // Padding switched on without a padding character pads with NUL bytes.
  auto b32 = QVStringEncoding::stringEncodingWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
  b32->setDoPad(true);
  // Padding fills out the 8-character base32 group: 2 characters of data and 6 NUL bytes.
  EXPECT_EQ(encodeText(b32, "f"), std::string("MY\0\0\0\0\0\0", 8));
}

TEST(QVStringEncoding, IgnoredCharactersAreSkippedAnywhere) {
  auto e = QVStringEncoding::rfc4648Base64StringEncoding();
  // Ignored characters are skipped while decoding, even between padding characters, but they do
  // not end padding: "QQ==\nQQ==" still fails as data after padding.
  e->ignoreCharacters("\r\n ");
  for (Route r : kRoutes) {
    EXPECT_EQ(decodeText(e, "Zm9v\r\nYm\n Fy", r), "foobar");
    EXPECT_EQ(decodeText(e, "QQ=\n=\n", r), "A");
    EXPECT_EQ(decodeText(e, "QQ==\nQQ==", r), std::nullopt);
  }
  // Encoding is unaffected.
  EXPECT_EQ(encodeText(e, "foobar"), "Zm9vYmFy");
}

TEST(QVStringEncoding, SynonymsFollowTheCharacterTheyStandFor) {
  auto e = QVStringEncoding::stringEncodingWithString("01");
  // "x" and "y" decode like "1", "o" like "0"; the leading "z" has nothing to follow.
  e->addDecodeSynonyms("z1xy0o");
  EXPECT_EQ(decodeText(e, "0x0y0o1o"), "\x52");
  EXPECT_EQ(decodeText(e, "z0000000"), std::nullopt);
  // A synonym may also follow the padding character.
  auto p = QVStringEncoding::rfc4648Base64StringEncoding();
  // After the padding character, '.' becomes another padding character.
  p->addDecodeSynonyms("=.");
  EXPECT_EQ(decodeText(p, "QQ.."), "A");
}

TEST(QVStringEncodingDeathTest, IgnoringAMappedCharacterAborts) {
  auto e = QVStringEncoding::rfc4648Base64StringEncoding();
  // A character already in the alphabet, the padding character, or the second copy within one call
  // all abort.
  EXPECT_DEATH(e->ignoreCharacters("\nA"), "Assertion failure: Character already mapped");
  EXPECT_DEATH(e->ignoreCharacters("="), "Assertion failure: Character already mapped");
  EXPECT_DEATH(e->ignoreCharacters("  "), "Assertion failure: Character already mapped");
}

// Padding outside ASCII would make text the encoder cannot read back.
TEST(QVStringEncodingDeathTest, NonAsciiPaddingIsRefusedAtSetUp) {
  auto e = QVStringEncoding::rfc4648Base64StringEncoding();
  // Both values are 128 or above; 0x7f is accepted as the highest ASCII value.
  EXPECT_DEATH(e->setPaddingChar('\xa4'), "Assertion failure: Padding character not ASCII");
  EXPECT_DEATH(e->setPaddingChar('\x80'), "Assertion failure: Padding character not ASCII");
  e->setPaddingChar('\x7f');
  // encodeString and stringByDecoding work on std::string directly and return text and an optional
  // text.
  EXPECT_EQ(e->encodeString("f"), "Zg\x7f\x7f");
  EXPECT_EQ(e->stringByDecoding("Zg\x7f\x7f"), "f");
}

TEST(QVStringEncoding, BinaryWritesMostSignificantBitFirst) {
  auto e = QVStringEncoding::binaryStringEncoding();
  EXPECT_EQ(encodeText(e, "\x01"), "00000001");
  EXPECT_EQ(encodeText(e, "\xa5"), "10100101");
  // Seven bits make no whole byte, and the leftover bits are not all zero, so decoding fails.
  EXPECT_EQ(decodeText(e, "1010010"), std::nullopt);  // 7 bits left, not zero
  EXPECT_EQ(decodeText(e, "10100100"), "\xa4");
}

TEST(QVStringEncoding, StringOperationsUseUtf8) {
  auto e = QVStringEncoding::rfc4648Base64StringEncoding();
  // Text is encoded as its UTF-8 bytes.
  EXPECT_EQ(e->encodeString("\xc3\xa9t\xc3\xa9"), "w6l0w6k=");
  EXPECT_EQ(e->stringByDecoding("w6l0w6k="), "\xc3\xa9t\xc3\xa9");
  ErrorPtr error;
  // 0xFF, a lone continuation byte, an overlong slash and a surrogate are not UTF-8.
  for (std::string bad : {"\xff", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    error.reset();
    // The base64 step succeeds, so the error comes from the UTF-8 check on the decoded bytes.
    EXPECT_EQ(e->stringByDecoding(e->encodeString(bad), &error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QVStringEncoding::kUndecodableText);
  }
  // Text that is not valid base64 also gives nullopt, and empty text decodes to an empty string.
  EXPECT_EQ(e->stringByDecoding("QQ!"), std::nullopt);
  EXPECT_EQ(e->stringByDecoding(""), "");
}

TEST(QVStringEncoding, DecodeFailureNamesTheReason) {
  auto e = QVStringEncoding::rfc4648Base64StringEncoding();
  for (Route r : kRoutes) {
    ErrorPtr error;
    // Every route must report the same domain and code, along with a readable message.
    EXPECT_FALSE(e->decode("QR", r, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QVStringEncoding::kErrorDomain);
    EXPECT_EQ(error->code(), QVStringEncoding::kUndecodableText);
    EXPECT_FALSE(error->localizedDescription().empty());
  }
}

TEST(QVStringEncoding, DescriptionShowsSizeAndAlphabetBytes) {
  // The description is "Base" plus the alphabet size, then the alphabet bytes in hex, grouped four
  // bytes to a word.
  EXPECT_EQ(QVStringEncoding::hexStringEncoding()->description(),
            "<Base16 StringEncoder: <30313233 34353637 38394142 43444546>>");
  EXPECT_EQ(QVStringEncoding::binaryStringEncoding()->description(),
            "<Base2 StringEncoder: <3031>>");
  // Ad_QVStringEncoding has a factory of the same name, and its encoder gives the same base64
  // text.
  Ad_QVStringEncodingPtr ad = Ad_QVStringEncoding::rfc4648Base64StringEncoding();
  EXPECT_EQ(ad->encode(bytesOf("foo")), "Zm9v");
}

// ---- the grouped and vector routes against the plain one ----

struct Config {
  // Config names an encoder setup and supplies a factory so that each run builds a fresh encoder.
  std::string name;
  std::function<QVStringEncodingPtr()> make;
  std::string extraChars;  // characters with a meaning besides the alphabet, for random texts
};

std::string shuffled(std::string s, std::mt19937& rng) {
  std::shuffle(s.begin(), s.end(), rng);
  return s;
}

// Random alphabets come from printable ASCII 33 to 126, so they never contain a space or control
// characters.
std::vector<Config> configs(std::mt19937& rng) {
  std::string printable;
  for (int c = 33; c < 127; ++c) printable.push_back(char(c));
  std::string a64 = shuffled(printable, rng).substr(0, 64);
  std::string a32 = shuffled(printable, rng).substr(0, 32);
  std::string a16 = shuffled(printable, rng).substr(0, 16);
  // The returned factory captures its settings by copy; synonyms are added before the ignored
  // characters.
  auto custom = [](std::string alphabet, char pad, bool doPad, std::string ignore,
                   std::string synonyms) {
    return [=] {
      auto e = QVStringEncoding::stringEncodingWithString(alphabet);
      if (pad) e->setPaddingChar(pad);
      e->setDoPad(doPad);
      if (!synonyms.empty()) e->addDecodeSynonyms(synonyms);
      if (!ignore.empty()) e->ignoreCharacters(ignore);
      return e;
    };
  };
  // notIn collects the first n characters from 1 to 127 that are not in the alphabet, so the
  // padding, ignored and synonym characters never clash with it and never trigger the abort tested
  // above.
  auto notIn = [&](const std::string& a, size_t n) {
    std::string out;
    for (int c = 1; c < 128 && out.size() < n; ++c)
      if (a.find(char(c)) == std::string::npos) out.push_back(char(c));
    return out;
  };
  // In each free set, index 0 is the padding character, the next ones are ignored characters, and
  // a later one is a synonym.
  std::string free64 = notIn(a64, 6), free32 = notIn(a32, 6), free16 = notIn(a16, 6);
  // Each config's extra characters cover its padding, ignored and synonym characters, so random
  // edits reach the special paths.
  return {
      {"base64", QVStringEncoding::rfc4648Base64StringEncoding, "="},
      {"websafe", QVStringEncoding::rfc4648Base64WebsafeStringEncoding, "="},
      {"base32", QVStringEncoding::rfc4648Base32StringEncoding, "="},
      {"base32hex", QVStringEncoding::rfc4648Base32HexStringEncoding, "="},
      {"crockford", QVStringEncoding::crockfordBase32StringEncoding, "oOiIlLabcxyz"},
      {"hex", QVStringEncoding::hexStringEncoding, "abcdef"},
      // custom 64: padding, two ignored characters, a synonym of the first character
      {"custom64",
       custom(a64, free64[0], true, free64.substr(1, 2), std::string{a64[0], free64[3]}),
       free64.substr(0, 4)},
      {"custom64 nopad", custom(a64, free64[0], false, "", ""), free64.substr(0, 1)},
      {"custom32",
       custom(a32, free32[0], true, free32.substr(1, 1), std::string{a32[5], free32[2]}),
       free32.substr(0, 3)},
      {"custom16", custom(a16, free16[0], true, free16.substr(1, 2), ""), free16.substr(0, 3)},
  };
}

// Scalar and Best must equal Plain in three ways: the same encoding, the same decode result
// (failure included) for the edited text, and a round trip of the plain encoding back to the
// bytes.
void expectRoutesAgree(const QVStringEncodingPtr& e, const Bytes& bytes, const std::string& text,
                       const std::string& name) {
  std::string plainEnc = e->encode(bytes, Route::Plain);
  auto plainDec = e->decode(text, Route::Plain);
  for (Route r : {Route::Scalar, Route::Best}) {
    ASSERT_EQ(e->encode(bytes, r), plainEnc) << name << " bytes " << bytes.size();
    ASSERT_EQ(e->decode(text, r), plainDec) << name << " text " << text;
    ASSERT_EQ(e->decode(plainEnc, r), bytes) << name;
  }
}

TEST(QVStringEncoding, GroupedRoutesMatchThePlainRoute) {
  // A fixed seed makes the random alphabets, inputs and edits the same on every run.
  std::mt19937 rng(20261212);
  for (const auto& c : configs(rng)) {
    auto e = c.make();
    ASSERT_TRUE(e) << c.name;
    for (int round = 0; round < 600; ++round) {
      // Every tenth round allows up to 700 bytes, the others up to 150, so both long and short
      // inputs reach the grouped routes.
      size_t n = std::uniform_int_distribution<size_t>(0, round % 10 == 0 ? 700 : 150)(rng);
      Bytes bytes(n);
      for (auto& b : bytes) b = uint8_t(rng());
      // Texts: mostly encodings of the bytes, with some characters swapped for
      // meaningful, special or junk characters at random places.
      std::string text = e->encode(bytes, Route::Plain);
      int edits = std::uniform_int_distribution<int>(0, 3)(rng);
      // Edits stop once the text is empty, because rng() % 0 would be undefined.
      for (int k = 0; k < edits && !text.empty(); ++k) {
        size_t at = rng() % text.size();
        switch (rng() % 4) {
          case 0:
            text[at] = c.extraChars[rng() % c.extraChars.size()];
            break;
          case 1:
            text.insert(at, 1, c.extraChars[rng() % c.extraChars.size()]);
            break;
          case 2:
            // A random byte can be any value from 0 to 255, including NUL and non-ASCII bytes.
            text[at] = char(rng() % 256);
            break;
          default:
            text.erase(at, 1);
        }
      }
      expectRoutesAgree(e, bytes, text, c.name);
    }
  }
}

}  // namespace
