/*
 * Turns bytes into text over an ASCII alphabet of 2 to 128 characters, and text back into bytes.
 * initWithString builds the forward map, a 128-entry reverse map, the bits per character and the
 * padding group length. In the reverse map, negative entries mark unknown, padding and ignored
 * characters. Each setter that changes the reverse map then rebuilds the 256-entry group table
 * from it. For 4-, 5- and 6-bit alphabets, encode and decode convert whole groups first and let
 * the character-by-character loop finish; other sizes use that loop alone. stringByDecoding adds a
 * strict UTF-8 check on the decoded bytes.
 */
#include "encoding/string_encoding.h"

#include <cstring>

#include "encoding/json_check.h"

namespace flumora::encoding {

namespace {

// Data characters hold their index, 0 to length-1, so these negative markers never collide with
// one; buildDecodeTable turns all three into -1.
constexpr int32_t kUnknown = -1;
constexpr int32_t kPadding = -2;
constexpr int32_t kIgnored = -3;

void setError(ErrorPtr* error, long code, std::string_view description) {
  if (error) *error = Error::make(std::string(QVStringEncoding::kErrorDomain), code, description);
}

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 128) return false;
  return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above would
    // exceed U+10FFFF, so they fall to the final else.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A lead byte whose continuation bytes would run past the end is rejected.
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // E0 80 80 gives cp 0 with len 3, which is below 0x800 and so overlong.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Padding is switched on with '=' as its character.
QVStringEncodingPtr padded(std::string_view alphabet) {
  auto e = QVStringEncoding::initWithString(alphabet);
  if (e) {
    e->setPaddingChar('=');
    e->setDoPad(true);
  }
  return e;
}

QVStringEncodingPtr withSynonyms(std::string_view alphabet, std::string_view synonyms) {
  auto e = QVStringEncoding::initWithString(alphabet);
  if (e) e->addDecodeSynonyms(synonyms);
  return e;
}

}  // namespace

QVStringEncodingPtr QVStringEncoding::initWithString(std::string_view alphabet, ErrorPtr* error) {
  if (!isAscii(alphabet)) {
    setError(error, kUnusableAlphabet, "The alphabet is not ASCII.");
    return nullptr;
  }
  size_t length = alphabet.size();
  // length & (length - 1) is zero only for powers of two: 32 & 31 = 0, but 48 & 47 = 32.
  if (length < 2 || length > 128 || (length & (length - 1)) != 0) {
    setError(error, kUnusableAlphabet, "The alphabet size is not a power of two from 2 to 128.");
    return nullptr;
  }
  QVStringEncodingPtr e(new QVStringEncoding);
  e->charMapData_.assign(alphabet.begin(), alphabet.end());
  e->charMap_ = e->charMapData_.data();
  // Every entry starts unknown, so a second occurrence of a character is seen at the check below.
  for (auto& entry : e->reverseCharMap_) entry = kUnknown;
  for (size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(alphabet[i]);
    if (e->reverseCharMap_[c] != kUnknown) {
      setError(error, kUnusableAlphabet, "The alphabet repeats a character.");
      return nullptr;
    }
    e->reverseCharMap_[c] = int32_t(i);
  }
  int32_t shift = 0;
  // shift is log2(length): 64 characters give 6.
  for (size_t v = 1; v < length; v <<= 1) ++shift;
  e->shift_ = shift;
  e->mask_ = (1 << shift) - 1;
  // a and b climb to the least common multiple of 8 and shift. For shift 5 that is 40 bits, so
  // padLen_ is 8 characters; shift 6 gives 24 bits and 4 characters; shift 4 gives 8 bits and 2.
  int32_t a = 8, b = shift;
  while (a != b) {
    if (a < b)
      a += 8;
    else
      b += shift;
  }
  e->padLen_ = a / shift;
  // groupDecode_ has to follow every change to reverseCharMap_, or the grouped routes would decode
  // differently from the plain one.
  e->buildDecodeTable();
  return e;
}

QVStringEncodingPtr QVStringEncoding::stringEncodingWithString(std::string_view alphabet,
                                                               ErrorPtr* error) {
  return initWithString(alphabet, error);
}

QVStringEncodingPtr QVStringEncoding::binaryStringEncoding() { return initWithString("01"); }

QVStringEncodingPtr QVStringEncoding::hexStringEncoding() {
  // Each lowercase letter follows its uppercase one, which is already mapped, so the lowercase
  // letter takes the uppercase value.
  return withSynonyms("0123456789ABCDEF", "AaBbCcDdEeFf");
}

QVStringEncodingPtr QVStringEncoding::rfc4648Base32StringEncoding() {
  return padded("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
}

QVStringEncodingPtr QVStringEncoding::rfc4648Base32HexStringEncoding() {
  return padded("0123456789ABCDEFGHIJKLMNOPQRSTUV");
}

QVStringEncodingPtr QVStringEncoding::crockfordBase32StringEncoding() {
  // Tracing the pairs: '0' is mapped, so 'o' and 'O' take its value 0; '1' is mapped, so i, I, l
  // and L take 1; each lowercase letter takes its uppercase value.
  return withSynonyms("0123456789ABCDEFGHJKMNPQRSTVWXYZ",
                      "0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
}

QVStringEncodingPtr QVStringEncoding::rfc4648Base64StringEncoding() {
  return padded("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

QVStringEncodingPtr QVStringEncoding::rfc4648Base64WebsafeStringEncoding() {
  return padded("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
}

void QVStringEncoding::setPaddingChar(char c) {
  // The encoded text is ASCII and must decode again: a padding byte outside
  // ASCII would break both, so setting one up is a programming error.
  FLJ_CHECK(static_cast<uint8_t>(c) < 128, "Padding character not ASCII");
  paddingChar_ = static_cast<uint8_t>(c);
  // This overwrites whatever meaning the character had, even a data index.
  reverseCharMap_[paddingChar_] = kPadding;
  buildDecodeTable();
}

void QVStringEncoding::addDecodeSynonyms(std::string_view synonyms) {
  // current starts unknown, so an unmapped character before any mapped one stays unknown. A mapped
  // character, including padding or ignored, becomes the value that the following unmapped
  // characters copy.
  int32_t current = kUnknown;
  for (unsigned char c : synonyms) {
    if (c >= 128) continue;
    if (reverseCharMap_[c] == kUnknown)
      reverseCharMap_[c] = current;
    else
      current = reverseCharMap_[c];
  }
  buildDecodeTable();
}

void QVStringEncoding::ignoreCharacters(std::string_view characters) {
  for (unsigned char c : characters) {
    if (c >= 128) continue;
    FLJ_CHECK(reverseCharMap_[c] == kUnknown, "Character already mapped");
    reverseCharMap_[c] = kIgnored;
  }
  buildDecodeTable();
}

void QVStringEncoding::buildDecodeTable() {
  for (int c = 0; c < 256; ++c) {
    // Bytes 128 to 255 have no reverse entry and become -1. Data entries are masked to their low
    // shift bits.
    int32_t e = c < 128 ? reverseCharMap_[c] : kUnknown;
    groupDecode_[c] = e >= 0 ? int8_t(e & mask_) : int8_t(-1);
  }
}

std::string QVStringEncoding::description() const {
  // A 64-character alphabet gives "<Base64 StringEncoder: ...>".
  return "<Base" + std::to_string(1 << shift_) +
         " StringEncoder: " + Value::data(charMapData_).description() + ">";
}

std::string QVStringEncoding::encodeString(std::string_view string) const {
  return encode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(string.data()), string.size()));
}

std::optional<std::string> QVStringEncoding::stringByDecoding(std::string_view text,
                                                              ErrorPtr* error) const {
  auto bytes = decode(text, error);
  if (!bytes) return std::nullopt;
  if (!isValidUtf8(bytes->data(), bytes->size())) {
    setError(error, kUndecodableText, "The decoded bytes are not UTF-8 text.");
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

// ---- encoding ----

void QVStringEncoding::encodePlain(const uint8_t* in, size_t n, char* out, size_t& produced) const {
  if (n == 0) return;
  // Only the low bits of the accumulator are ever read, so it may wrap.
  uint32_t acc = in[0];
  int bits = 8;
  size_t i = 1;
  // Each pass emits one character. Once the input is used up, the leftover bits are shifted left
  // to fill a last character with zero bits. Example: byte 0xFF with shift 6 emits index 63, then
  // the 2 leftover bits shifted by 4 give 48, so base64 gives "/w".
  while (bits > 0 || i < n) {
    if (bits < shift_) {
      if (i < n) {
        acc = (acc << 8) + in[i++];
        bits += 8;
      } else {
        acc <<= (shift_ - bits);
        bits = shift_;
      }
    }
    out[produced++] = char(charMap_[(acc >> (bits - shift_)) & uint32_t(mask_)]);
    bits -= shift_;
  }
}

std::string QVStringEncoding::encode(std::span<const uint8_t> bytes, Route route) const {
  size_t n = bytes.size();
  if (n == 0) return {};
  // This is ceil(8n / shift): n = 1 with shift 6 gives 2 characters, which padding rounds up to 4.
  size_t outLen = (8 * n + size_t(shift_) - 1) / size_t(shift_);
  if (doPad_) outLen = (outLen + size_t(padLen_) - 1) / size_t(padLen_) * size_t(padLen_);
  std::string out(outLen, '\0');
  size_t produced = 0;
  size_t consumed = 0;
  if (route != Route::Plain && shift_ >= 4 && shift_ <= 6) {
    // A whole group ends on a byte and a character boundary at once, so the
    // character-by-character loop can carry on where the groups stop.
    consumed = encodeGroups(bytes.data(), n, out.data(), route == Route::Best);
    // Only whole groups are consumed, so the division is exact: 3 bytes make 4 characters.
    produced = consumed * 8 / size_t(shift_);
  }
  encodePlain(bytes.data() + consumed, n - consumed, out.data(), produced);
  if (doPad_)
    while (produced < outLen) out[produced++] = char(paddingChar_);
  FLJ_CHECK(produced == outLen, "Underflowed output buffer");
  return out;
}

// ---- decoding ----

bool QVStringEncoding::decodePlain(const char* in, size_t n, uint8_t* out, size_t& produced,
                                   ErrorPtr* error) const {
  if (!isAscii(std::string_view(in, n))) {
    setError(error, kUndecodableText, "The text is not ASCII.");
    return false;
  }
  // Each byte needs 8 data bits, so rounding n * shift / 8 down bounds the output.
  size_t capacity = n * size_t(shift_) / 8;
  uint32_t acc = 0;
  int bits = 0;
  bool paddingSeen = false;
  for (size_t i = 0; i < n; ++i) {
    int32_t entry = reverseCharMap_[static_cast<unsigned char>(in[i])];
    // Ignored characters are skipped anywhere, even after padding; after padding, only padding and
    // ignored characters may follow.
    if (entry == kIgnored) continue;
    if (entry == kPadding) {
      paddingSeen = true;
      continue;
    }
    if (entry == kUnknown) {
      setError(error, kUndecodableText, "The text has a character that is not in the alphabet.");
      return false;
    }
    if (paddingSeen) {
      setError(error, kUndecodableText, "The text has data after padding.");
      return false;
    }
    acc = (acc << shift_) + (uint32_t(entry) & uint32_t(mask_));
    bits += shift_;
    if (bits >= 8) {
      FLJ_CHECK(produced < capacity, "Overflowed buffer");
      out[produced++] = uint8_t(acc >> (bits - 8));
      bits -= 8;
    }
  }
  // Leftover bits must be zero. In base64, "/x" leaves 4 bits, 49 & 15 = 1, and fails, while "/w"
  // leaves 48 & 15 = 0 and passes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    setError(error, kUndecodableText, "The text ends with incomplete data.");
    return false;
  }
  return true;
}

bool QVStringEncoding::decodeGrouped(const char* in, size_t n, uint8_t* out, size_t& produced,
                                     bool vector) const {
  size_t capacity = n * size_t(shift_) / 8;
  uint32_t acc = 0;
  int bits = 0;
  bool paddingSeen = false;
  size_t i = 0;
  while (i < n) {
    // Groups start only where no bits are pending, where the plain loop would
    // be in the same state after a whole group.
    if (bits == 0 && !paddingSeen) {
      size_t consumed = 0;
      produced += decodeGroups(in + i, n - i, out + produced, consumed, vector);
      i += consumed;
      if (i == n) break;
    }
    auto c = static_cast<unsigned char>(in[i++]);
    // This fails without a message; decode runs decodePlain again to name the reason.
    if (c >= 128) return false;
    int32_t entry = reverseCharMap_[c];
    if (entry == kIgnored) continue;
    if (entry == kPadding) {
      paddingSeen = true;
      continue;
    }
    if (entry == kUnknown || paddingSeen) return false;
    acc = (acc << shift_) + (uint32_t(entry) & uint32_t(mask_));
    bits += shift_;
    if (bits >= 8) {
      FLJ_CHECK(produced < capacity, "Overflowed buffer");
      out[produced++] = uint8_t(acc >> (bits - 8));
      bits -= 8;
    }
  }
  FLJ_CHECK(produced <= capacity, "Overflowed buffer");
  // The trailing-bits rule is the same as in decodePlain.
  return !(bits > 0 && (acc & ((1u << bits) - 1)) != 0);
}

std::optional<Bytes> QVStringEncoding::decode(std::string_view text, Route route,
                                              ErrorPtr* error) const {
  // The buffer is sized to the upper bound and shrunk to what was produced.
  Bytes out(text.size() * size_t(shift_) / 8);
  size_t produced = 0;
  bool ok;
  if (route != Route::Plain && shift_ >= 4 && shift_ <= 6) {
    ok = decodeGrouped(text.data(), text.size(), out.data(), produced, route == Route::Best);
    // The plain loop names the reason; failures are rare enough to decode twice.
    if (!ok && error) {
      size_t ignored = 0;
      // Only the error message is wanted here: the bytes this writes and its count are discarded,
      // and ok stays false.
      decodePlain(text.data(), text.size(), out.data(), ignored, error);
    }
  } else {
    ok = decodePlain(text.data(), text.size(), out.data(), produced, error);
  }
  if (!ok) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace flumora::encoding
