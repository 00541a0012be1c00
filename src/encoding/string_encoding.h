#pragma once

// Base-N text encodings of bytes: any ASCII alphabet whose size is a power of
// two from 2 to 128, so one character carries 1 to 7 bits. Factories give the
// usual configurations; padding, decode synonyms and ignored characters are set
// up right after construction, and the encoder is then used read-only (so it
// may be shared between threads).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/error.h"
#include "encoding/value.h"

namespace flumora::encoding {

using Bytes = std::vector<uint8_t>;

class QVStringEncoding;
using QVStringEncodingPtr = std::shared_ptr<QVStringEncoding>;

class QVStringEncoding final : public Object {
 public:
  static constexpr std::string_view kErrorDomain = "QVStringEncodingErrorDomain";
  enum ErrorCode : long { kUnusableAlphabet = 1, kUndecodableText = 2 };

  // How encode and decode get to their result. All routes give the same
  // result; the choice exists so tests and fuzzers can hold the fast routes
  // against the plain character-by-character one.
  enum class Route {
    Plain,   // the reference: one character at a time
    Scalar,  // whole groups of characters at a time (4-, 5- and 6-bit alphabets)
    Best,    // Scalar plus vector instructions where the processor has them
  };

  // charMap_ points into charMapData_, so an encoder is shared, never copied.
  QVStringEncoding(const QVStringEncoding&) = delete;
  QVStringEncoding& operator=(const QVStringEncoding&) = delete;

  // Absent when the alphabet is not ASCII, its length is not a power of two
  // from 2 to 128, or it repeats a character.
  static QVStringEncodingPtr initWithString(std::string_view alphabet, ErrorPtr* error = nullptr);
  static QVStringEncodingPtr stringEncodingWithString(std::string_view alphabet,
                                                      ErrorPtr* error = nullptr);

  static QVStringEncodingPtr binaryStringEncoding();
  static QVStringEncodingPtr hexStringEncoding();
  static QVStringEncodingPtr rfc4648Base32StringEncoding();
  static QVStringEncodingPtr rfc4648Base32HexStringEncoding();
  static QVStringEncodingPtr crockfordBase32StringEncoding();
  static QVStringEncodingPtr rfc4648Base64StringEncoding();
  static QVStringEncodingPtr rfc4648Base64WebsafeStringEncoding();

  std::string encode(std::span<const uint8_t> bytes) const { return encode(bytes, Route::Best); }
  std::string encode(std::span<const uint8_t> bytes, Route route) const;
  // The UTF-8 bytes of the string.
  std::string encodeString(std::string_view string) const;

  // Absent for non-ASCII text, a character with no meaning, a data character
  // after padding, or leftover bits that are not zero.
  std::optional<Bytes> decode(std::string_view text, ErrorPtr* error = nullptr) const {
    return decode(text, Route::Best, error);
  }
  std::optional<Bytes> decode(std::string_view text, Route route, ErrorPtr* error = nullptr) const;
  // decode, then the bytes as UTF-8 text; absent if either step fails.
  std::optional<std::string> stringByDecoding(std::string_view text,
                                              ErrorPtr* error = nullptr) const;

  bool doPad() const { return doPad_; }
  void setDoPad(bool doPad) { doPad_ = doPad; }
  // Marks the character as padding for decoding whether or not padding is on.
  // It must be ASCII; any other byte is a programming error and aborts.
  void setPaddingChar(char c);
  // Each character that already has a meaning is followed by the characters
  // that are to decode like it ("AaBb": "a" like "A", "b" like "B").
  void addDecodeSynonyms(std::string_view synonyms);
  // Each character must still be unknown; marking one that has a meaning is a
  // programming error and aborts.
  void ignoreCharacters(std::string_view characters);

  std::string className() const override { return "QVStringEncoding"; }
  // "<Base%d StringEncoder: %@>" with the alphabet size and the alphabet bytes.
  std::string description() const override;

  // Characters per padding group and bits per character.
  int padLen() const { return padLen_; }
  int shift() const { return shift_; }

 private:
  QVStringEncoding() = default;

  void encodePlain(const uint8_t* in, size_t n, char* out, size_t& produced) const;
  bool decodePlain(const char* in, size_t n, uint8_t* out, size_t& produced, ErrorPtr* error) const;
  bool decodeGrouped(const char* in, size_t n, uint8_t* out, size_t& produced, bool vector) const;
  size_t encodeGroups(const uint8_t* in, size_t n, char* out, bool vector) const;
  size_t decodeGroups(const char* in, size_t n, uint8_t* out, size_t& consumed, bool vector) const;
  void buildDecodeTable();

  Bytes charMapData_;
  const uint8_t* charMap_ = nullptr;
  int32_t reverseCharMap_[128] = {};
  int32_t shift_ = 0;
  int32_t mask_ = 0;
  bool doPad_ = false;
  uint8_t paddingChar_ = 0;
  int32_t padLen_ = 0;

  // Derived from reverseCharMap_ for the grouped routes: every byte 0-255,
  // the value for a data character and -1 for anything else (non-ASCII,
  // unknown, padding, ignored). Rebuilt whenever the reverse map changes.
  int8_t groupDecode_[256] = {};
};

// The ad system's name for the same encoder.
using Ad_QVStringEncoding = QVStringEncoding;
using Ad_QVStringEncodingPtr = QVStringEncodingPtr;

}  // namespace flumora::encoding
