// Whole-group encoding and decoding for 4-, 5- and 6-bit alphabets: a group
// of bytes and a group of characters end on the same bit (1 byte = 2 hex
// digits, 5 bytes = 8 base32 characters, 3 bytes = 4 base64 characters), so
// a group can be converted at once and the character-by-character loop can
// take over at any group boundary. Decoding stops at the first group that
// holds anything but data characters and leaves it to that loop.

#include <cstring>

#include "encoding/string_encoding.h"

#if defined(__x86_64__)
#include <immintrin.h>
// GCC 12's own vector headers start some intrinsics from a deliberately
// undefined register and then warn about it where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace flumora::encoding {

namespace {

template <int Shift>
struct Group {
  static constexpr int kBits = Shift == 4 ? 8 : Shift == 5 ? 40 : 24;
  static constexpr int kBytes = kBits / 8;
  static constexpr int kChars = kBits / Shift;
};

template <int Shift>
size_t encodeScalar(const uint8_t* in, size_t n, char* out, const uint8_t* charMap) {
  using G = Group<Shift>;
  constexpr uint64_t mask = (1u << Shift) - 1;
  size_t groups = n / G::kBytes;
  for (size_t g = 0; g < groups; ++g) {
    uint64_t x = 0;
    for (int k = 0; k < G::kBytes; ++k) x = (x << 8) | in[k];
    for (int k = 0; k < G::kChars; ++k)
      out[k] = char(charMap[(x >> (Shift * (G::kChars - 1 - k))) & mask]);
    in += G::kBytes;
    out += G::kChars;
  }
  return groups * G::kBytes;
}

// Returns the bytes written; consumed receives the characters used.
template <int Shift>
size_t decodeScalar(const char* in, size_t n, uint8_t* out, size_t& consumed, const int8_t* table) {
  using G = Group<Shift>;
  size_t groups = n / G::kChars;
  size_t g = 0;
  for (; g < groups; ++g) {
    uint64_t x = 0;
    int bad = 0;
    for (int k = 0; k < G::kChars; ++k) {
      int v = table[static_cast<unsigned char>(in[k])];
      bad |= v;
      x = (x << Shift) | uint64_t(uint8_t(v));
    }
    if (bad < 0) break;
    for (int k = 0; k < G::kBytes; ++k) out[k] = uint8_t(x >> (8 * (G::kBytes - 1 - k)));
    in += G::kChars;
    out += G::kBytes;
  }
  consumed += g * G::kChars;
  return g * G::kBytes;
}

#if defined(__x86_64__)

#define FL_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool haveVbmi() {
  static const bool have = __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi");
  return have;
}

// 48 bytes -> 64 characters per step, for any 64-character alphabet.
FL_VBMI size_t encodeBase64Vbmi(const uint8_t* in, size_t n, char* out, const uint8_t* charMap) {
  // Each 32-bit lane gets the bytes (b1, b0, b2, b1) of its 3-byte group, so
  // that the four 6-bit fields sit at bits 10, 4, 22 and 16 of the lane.
  alignas(64) uint8_t spread[64];
  for (int lane = 0; lane < 16; ++lane) {
    spread[4 * lane + 0] = uint8_t(3 * lane + 1);
    spread[4 * lane + 1] = uint8_t(3 * lane + 0);
    spread[4 * lane + 2] = uint8_t(3 * lane + 2);
    spread[4 * lane + 3] = uint8_t(3 * lane + 1);
  }
  const __m512i spreadIdx = _mm512_load_si512(spread);
  const __m512i fields = _mm512_set1_epi64(0x3036242a1016040aLL);
  const __m512i alphabet = _mm512_loadu_si512(charMap);
  const __mmask64 load48 = 0x0000FFFFFFFFFFFFULL;
  size_t done = 0;
  while (n - done >= 48) {
    __m512i bytes = _mm512_maskz_loadu_epi8(load48, in + done);
    __m512i lanes = _mm512_permutexvar_epi8(spreadIdx, bytes);
    __m512i idx = _mm512_multishift_epi64_epi8(fields, lanes);
    _mm512_storeu_si512(out, _mm512_permutexvar_epi8(idx, alphabet));
    done += 48;
    out += 64;
  }
  return done;
}

// 64 characters -> 48 bytes per step, for any reverse table; stops at the
// first block with a character that is not a data character.
FL_VBMI size_t decodeBase64Vbmi(const char* in, size_t n, uint8_t* out, size_t& consumed,
                                const int8_t* table) {
  const __m512i lo = _mm512_loadu_si512(table);
  const __m512i hi = _mm512_loadu_si512(table + 64);
  const __m512i pairWeights = _mm512_set1_epi32(0x01400140);
  const __m512i quadWeights = _mm512_set1_epi32(0x00011000);
  alignas(64) uint8_t pack[64];
  for (int i = 0; i < 64; ++i) {
    int lane = i / 3, k = i % 3;
    pack[i] = i < 48 ? uint8_t(4 * lane + 2 - k) : 0;
  }
  const __m512i packIdx = _mm512_load_si512(pack);
  const __mmask64 store48 = 0x0000FFFFFFFFFFFFULL;
  size_t done = 0, written = 0;
  while (n - done >= 64) {
    __m512i chars = _mm512_loadu_si512(in + done);
    __m512i vals = _mm512_permutex2var_epi8(lo, chars, hi);
    // Non-ASCII characters and negative table entries both have the top bit.
    if (_mm512_movepi8_mask(_mm512_or_si512(vals, chars)) != 0) break;
    __m512i pairs = _mm512_maddubs_epi16(vals, pairWeights);
    __m512i quads = _mm512_madd_epi16(pairs, quadWeights);
    _mm512_mask_storeu_epi8(out + written, store48, _mm512_permutexvar_epi8(packIdx, quads));
    done += 64;
    written += 48;
  }
  consumed += done;
  return written;
}

#endif

}  // namespace

size_t QVStringEncoding::encodeGroups(const uint8_t* in, size_t n, char* out, bool vector) const {
  switch (shift_) {
    case 4:
      return encodeScalar<4>(in, n, out, charMap_);
    case 5:
      return encodeScalar<5>(in, n, out, charMap_);
    case 6: {
      size_t done = 0;
#if defined(__x86_64__)
      if (vector && haveVbmi()) done = encodeBase64Vbmi(in, n, out, charMap_);
#else
      (void)vector;
#endif
      return done + encodeScalar<6>(in + done, n - done, out + done / 3 * 4, charMap_);
    }
    default:
      return 0;
  }
}

size_t QVStringEncoding::decodeGroups(const char* in, size_t n, uint8_t* out, size_t& consumed,
                                      bool vector) const {
  switch (shift_) {
    case 4:
      return decodeScalar<4>(in, n, out, consumed, groupDecode_);
    case 5:
      return decodeScalar<5>(in, n, out, consumed, groupDecode_);
    case 6: {
      size_t written = 0;
#if defined(__x86_64__)
      if (vector && haveVbmi()) {
        size_t before = consumed;
        written = decodeBase64Vbmi(in, n, out, consumed, groupDecode_);
        size_t used = consumed - before;
        in += used;
        n -= used;
      }
#else
      (void)vector;
#endif
      return written + decodeScalar<6>(in, n, out + written, consumed, groupDecode_);
    }
    default:
      return 0;
  }
}

}  // namespace flumora::encoding
