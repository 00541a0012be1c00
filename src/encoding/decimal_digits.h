#pragma once

// Decimal digits of unsigned integers, written a word at a time: what the
// JSON writer and Decimal's text share.

#include <cstdint>
#include <cstring>

namespace flumora::digits {

// The decimal digits of v < 10^8 as eight ASCII bytes in text order (the
// first digit in the low byte), leading zeros included: the halves, then the
// pairs, then the single digits of every lane at once, each step one
// multiply by a reciprocal. No step waits on a table or on the step of
// another digit, so the number is ready after a few multiplies.
inline uint64_t eightDigitsText(uint32_t v) {
  uint64_t x = v / 10000 | uint64_t(v % 10000) << 32;
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;  // lane / 100 below 10^4
  x = hundreds | (x - hundreds * 100) << 16;
  const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;  // lane / 10 below 100
  x = tens | (x - tens * 10) << 8;
  return x;
}

// Writes the digits of v < 10^8 without leading zeros (at least one digit);
// eight bytes at p are writable. Returns the end of the digits.
inline char* writeShortDigits(char* p, uint32_t v) {
  if (v < 10) {
    *p = char('0' + v);
    return p + 1;
  }
  const uint64_t digits = eightDigitsText(v);
  const unsigned zeros = unsigned(__builtin_ctzll(digits)) / 8;  // v > 0, so a digit is non-zero
  const uint64_t text = (digits + 0x3030303030303030ull) >> (8 * zeros);
  std::memcpy(p, &text, 8);
  return p + 8 - zeros;
}

// Writes the decimal digits of v at p, which has room for 24 bytes (the
// digits and the scratch of the last eight-byte store).
inline char* writeUnsigned(char* p, uint64_t v) {
  if (v < 100000000) return writeShortDigits(p, uint32_t(v));
  uint64_t high = v / 100000000;
  const uint32_t low = uint32_t(v - high * 100000000);
  if (high >= 100000000) {
    const uint64_t top = high / 100000000;  // at most 1844
    p = writeShortDigits(p, uint32_t(top));
    const uint64_t middle =
        eightDigitsText(uint32_t(high - top * 100000000)) + 0x3030303030303030ull;
    std::memcpy(p, &middle, 8);
    p += 8;
  } else {
    p = writeShortDigits(p, uint32_t(high));
  }
  const uint64_t text = eightDigitsText(low) + 0x3030303030303030ull;
  std::memcpy(p, &text, 8);
  return p + 8;
}

}  // namespace flumora::digits
