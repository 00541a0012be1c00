#include "encoding/json_scanner.h"

#include "encoding/value_arena.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FLUMORA_JSON_AVX2 1
#endif

namespace flumora::encoding {

namespace {

// Bytes that end a plain run inside a string: quotation mark, backslash, the
// control bytes and NUL. Bytes of 0x80 and above pause the run so that their
// UTF-8 sequence is checked; a valid sequence continues it.
struct RunTable {
  bool stops[256] = {};
  constexpr RunTable() {
    stops[0x22] = true;
    stops[0x5C] = true;
    for (int b = 0x00; b <= 0x1F; ++b) stops[b] = true;
    for (int b = 0x80; b <= 0xFF; ++b) stops[b] = true;
  }
};
constexpr RunTable kRun;

inline uint32_t load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline bool isDigit(const char* p, const char* end) {
  return p < end && static_cast<unsigned char>(*p - '0') <= 9;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define FLUMORA_JSON_SWAR 1
// The word at p, its bytes in text order (little-endian).
inline uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// How many of the word's bytes, in text order, are ASCII digits before the
// first that is not (8 when all are). Only bytes below the first non-digit
// are trusted, and those carry or borrow nothing into it.
inline unsigned leadingDigits(uint64_t v) {
  const uint64_t nonDigits =
      ((v + 0x4646464646464646ull) | (v - 0x3030303030303030ull)) & 0x8080808080808080ull;
  return nonDigits ? unsigned(__builtin_ctzll(nonDigits)) / 8 : 8;
}
// The value of the word's first k digits (1 <= k <= 8): their digit values
// moved up to the top of the word, the zero bytes below them standing for
// leading zeros, then combined in pairs, quads and the whole, each step one
// multiply-add of neighbouring lanes.
inline uint32_t leadingDigitsValue(uint64_t v, unsigned k) {
  v = (v - 0x3030303030303030ull) << (8 * (8 - k));
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return uint32_t(v);
}
constexpr uint64_t kPowersOf10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
// Gathers the run of digits at p into mantissa a word at a time while the
// text holds a whole word and the total stays within 19 significant digits
// (every digit of the run counting as significant); counted stays the number
// of digits taken. Stops at the run's end or where the byte-wise loop must
// take over.
inline const char* gatherDigits(const char* p, const char* end, uint64_t& mantissa,
                                int& significant, int64_t& counted) {
  while (end - p >= 8) {
    const uint64_t word = load64(p);
    const unsigned k = leadingDigits(word);
    if (k == 0 || significant + int(k) > 19) break;
    mantissa = mantissa * kPowersOf10[k] + leadingDigitsValue(word, k);
    significant += int(k);
    counted += k;
    p += k;
    if (k < 8) break;
  }
  return p;
}
#endif

// First byte at or after p that stops a plain run (or end).
inline const char* skipPlainRun(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compare: control bytes and every byte from 0x80 up are below 0x20.
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                               _mm_cmplt_epi8(x, space));
    unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && !kRun.stops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above), or 0.
inline size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned b0 = p[0];
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (b0 < 0xC2) return 0;  // stray continuation byte or overlong lead
  if (b0 < 0xE0) return cont(1) ? 2 : 0;
  if (b0 < 0xF0) {
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    unsigned hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 < 0xF5) {
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

#if FLUMORA_JSON_AVX2
// Checks UTF-8 32 bytes at a time with three nibble lookups per byte (the
// published nibble-table method). Each lookup gives, for one nibble of the
// byte pair (previous, current), the set of faults the pair may show; a fault
// is present when all three agree.
namespace utf8v {
constexpr uint8_t kTooShort = 1 << 0;           // lead or ASCII, then lead or ASCII after a lead
constexpr uint8_t kStrayContinuation = 1 << 1;  // ASCII, then continuation
constexpr uint8_t kOverlong3 = 1 << 2;          // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;           // F4 90..BF, F5..FF 90..BF
constexpr uint8_t kSurrogate = 1 << 4;          // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;          // C0..C1 80..BF
constexpr uint8_t kTooLarge1000 = 1 << 6;       // F5..FF 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;          // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;           // continuation, then continuation
constexpr uint8_t kCarry = kTooShort | kStrayContinuation | kTwoConts;

__attribute__((target("avx2"))) inline __m256i table(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3,
                                                     uint8_t t4, uint8_t t5, uint8_t t6, uint8_t t7,
                                                     uint8_t t8, uint8_t t9, uint8_t t10,
                                                     uint8_t t11, uint8_t t12, uint8_t t13,
                                                     uint8_t t14, uint8_t t15) {
  return _mm256_setr_epi8(char(t0), char(t1), char(t2), char(t3), char(t4), char(t5), char(t6),
                          char(t7), char(t8), char(t9), char(t10), char(t11), char(t12), char(t13),
                          char(t14), char(t15), char(t0), char(t1), char(t2), char(t3), char(t4),
                          char(t5), char(t6), char(t7), char(t8), char(t9), char(t10), char(t11),
                          char(t12), char(t13), char(t14), char(t15));
}

// The bytes of in shifted back by N, the gap filled from the end of prev.
template <int N>
__attribute__((target("avx2"))) inline __m256i before(__m256i in, __m256i prev) {
  return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(prev, in, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i highNibbles(__m256i x) {
  return _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
}

// Non-zero where in (following prev) breaks UTF-8. A sequence cut off at the
// end of in is not a fault here: the next block shows it.
__attribute__((target("avx2"))) inline __m256i faults(__m256i in, __m256i prev) {
  const __m256i prev1 = before<1>(in, prev);
  const __m256i byte1High = _mm256_shuffle_epi8(
      table(kStrayContinuation, kStrayContinuation, kStrayContinuation, kStrayContinuation,
            kStrayContinuation, kStrayContinuation, kStrayContinuation, kStrayContinuation,
            kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
            kTooShort | kOverlong3 | kSurrogate,
            kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
      highNibbles(prev1));
  const __m256i byte1Low = _mm256_shuffle_epi8(
      table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
            kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000),
      _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  constexpr uint8_t kCont = kStrayContinuation | kOverlong2 | kTwoConts;
  const __m256i byte2High = _mm256_shuffle_epi8(
      table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kCont | kOverlong3 | kTooLarge1000 | kOverlong4, kCont | kOverlong3 | kTooLarge,
            kCont | kSurrogate | kTooLarge, kCont | kSurrogate | kTooLarge, kTooShort, kTooShort,
            kTooShort, kTooShort),
      highNibbles(in));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
  // The third and fourth bytes of a sequence must be continuations, and are
  // the only continuations allowed after a continuation (kTwoConts).
  const __m256i third = _mm256_subs_epu8(before<2>(in, prev), _mm256_set1_epi8(char(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(before<3>(in, prev), _mm256_set1_epi8(char(0xF0 - 0x80)));
  const __m256i must23 =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
  return _mm256_xor_si256(must23, special);
}

// Non-zero where a sequence starting in the last three bytes of in needs more.
__attribute__((target("avx2"))) inline __m256i cutOff(__m256i in) {
  const __m256i limits = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
  return _mm256_subs_epu8(in, limits);
}
}  // namespace utf8v

// From p (the start of a UTF-8 sequence, inside a string) checks whole blocks
// of 32 bytes up to the one holding the byte that ends the plain run.
// Returns that byte when everything before it is well-formed; otherwise the
// start of a sequence at or before which all is well-formed, from where the
// byte-wise check takes over (and reports the fault, if any).
__attribute__((target("avx2"))) const char* skipUtf8Run(const char* p, const char* end) {
  const char* const start = p;
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control = _mm256_set1_epi8(0x1F);
  const __m256i positions =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  __m256i prev = _mm256_setzero_si256();
  __m256i pending = _mm256_setzero_si256();  // a sequence cut off at the end of prev
  while (end - p >= 32) {
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i isControl = _mm256_cmpeq_epi8(_mm256_min_epu8(in, control), in);
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(in, quote), _mm256_cmpeq_epi8(in, backslash)), isControl);
    const unsigned stopMask = unsigned(_mm256_movemask_epi8(stops));
    if (stopMask != 0) {
      // Bytes from the stop on are not the run's: check them as ASCII.
      const __m256i keep =
          _mm256_cmpgt_epi8(_mm256_set1_epi8(char(__builtin_ctz(stopMask))), positions);
      in = _mm256_and_si256(in, keep);
    }
    if (_mm256_movemask_epi8(in) == 0) {
      if (!_mm256_testz_si256(pending, pending)) break;
      pending = _mm256_setzero_si256();
    } else {
      const __m256i bad = utf8v::faults(in, prev);
      if (!_mm256_testz_si256(bad, bad)) break;
      pending = utf8v::cutOff(in);
    }
    if (stopMask != 0) return p + __builtin_ctz(stopMask);
    prev = in;
    p += 32;
  }
  // Back to the start of the sequence that the last block may have cut off.
  for (int i = 0; i < 3 && p > start && (static_cast<unsigned char>(p[-1]) & 0xC0) == 0x80; ++i)
    --p;
  if (p > start && static_cast<unsigned char>(p[-1]) >= 0xC0) --p;
  return p;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

inline int hexValue(int b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    char b[2] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    char b[3] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                 char(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
                 char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

}  // namespace

bool JsonScanner::scanDocument(std::string_view text, uint32_t maxDepth, JsonErrorSink& sink,
                               Value& out) {
  c_ = text.data();
  end_ = c_ + text.size();
  limit_ = effectiveDepthLimit(maxDepth);
  depth_ = 0;
  sink_ = &sink;
  values_.forgetFrom(0);
  entries_.forgetFrom(0);
  // About as many bytes as the text, which most documents' long strings and
  // containers fit in.
  arena_ = detail::DocumentArena::create(text.size());
  std::memset(memberRuns_, 0, sizeof memberRuns_);
  std::memset(closingRuns_, 0, sizeof closingRuns_);
  std::memset(keyLengths_, 0, sizeof keyLengths_);

  JsonValueSlot slot;
  Value& v = slot.fresh();
#if defined(__cpp_exceptions)
  bool ok;
  try {
    ok = scanValue(v);
  } catch (...) {
    // Out of memory (or an error sink that throws): what was made goes with
    // the arena, and nothing made in it is dropped on its own.
    values_.forgetFrom(0);
    entries_.forgetFrom(0);
    arena_->finish(Value());
    arena_ = nullptr;
    throw;
  }
#else
  bool ok = scanValue(v);
#endif
  if (ok) {
    skipWhitespace();
    if (peek() != 0) {
      fail(kQVJsonGarbage, "Garbage after JSON");
      ok = false;
    }
  }
  failureOffset_ = ok ? 0 : size_t(c_ - text.data());
  // A failed scan leaves partly built containers behind, made in the arena
  // that goes with them.
  values_.forgetFrom(0);
  entries_.forgetFrom(0);
  c_ = end_ = nullptr;
  sink_ = nullptr;
  // Whatever v holds (the whole value, or nothing after a failure inside it)
  // takes the arena with it.
  arena_->finish(v);
  arena_ = nullptr;
  if (ok) out = std::move(v);
  slot.destroy();
  return ok;
}

void JsonScanner::report(unsigned code, std::string_view description, bool chainsInner) {
  sink_->report(code, description, chainsInner);
}

void JsonScanner::skipWhitespaceRun() {
  const char* p = c_ + 1;  // the caller saw one whitespace byte
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i nine = _mm_set1_epi8(0x09);
  const __m128i four = _mm_set1_epi8(4);
  while (end_ - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i t = _mm_sub_epi8(x, nine);                       // 0x09..0x0D become 0..4
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(t, four), t);  // t <= 4, unsigned
    unsigned ws = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, space), low)));
    if (ws != 0xFFFF) {
      c_ = p + __builtin_ctz(~ws);
      return;
    }
    p += 16;
  }
#endif
  while (p < end_ && isWhitespace(static_cast<unsigned char>(*p))) ++p;
  c_ = p;
}

#if defined(__SSE2__)
namespace {
// Bit i set where p[i] is whitespace, for i below 16.
inline uint32_t whitespaceMask16(const char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(0x09));  // 0x09..0x0D become 0..4
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t);
  return uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), low)));
}
// The same for i below 32; a run shorter than 16 needs only the first half.
inline uint32_t whitespaceMask(const char* p, uint32_t run) {
  const uint32_t low = whitespaceMask16(p);
  return run < 16 ? low : low | whitespaceMask16(p + 16) << 16;
}
}  // namespace
#endif

// Finding where a run ends makes the next step wait for the bytes to be
// read and compared. When the guess is checked instead, the processor
// predicts the check and goes on at once from the guessed end.
inline void JsonScanner::skipWhitespaceLike(uint8_t& lastRun) {
  const uint32_t guess = lastRun;
#if defined(__SSE2__)
  if (guess != 0 && end_ - c_ >= 32) {
    const uint64_t upToEnd = (uint64_t(2) << guess) - 1;  // the run and the byte after it
    if ((whitespaceMask(c_, guess) & upToEnd) == (upToEnd >> 1)) {
      c_ += guess;
      return;
    }
  }
#endif
  if (c_ < end_ && isWhitespace(static_cast<unsigned char>(*c_))) {
    const char* start = c_;
    skipWhitespaceRun();
    lastRun = c_ - start < 32 ? uint8_t(c_ - start) : 0;
  } else if (guess != 0) {
    lastRun = 0;
  }
}

#if defined(__SSE2__)
namespace {
// Bit i set where p[i] ends a plain run inside a string, for i below 16.
inline uint32_t stopMask16(const char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed compare: control bytes and every byte from 0x80 up are below 0x20.
  const __m128i stop =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                                _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                   _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
  return uint32_t(_mm_movemask_epi8(stop));
}

// Whether the n bytes at p (n + 1 of them readable) are plain and a
// quotation mark follows them: only the 16-byte blocks up to it are read.
inline bool plainUpToQuote(const char* p, uint32_t n) {
  for (; n >= 16; p += 16, n -= 16)
    if (stopMask16(p) != 0) return false;
  const uint32_t end = 1u << n;
  return (stopMask16(p) & ((end << 1) - 1)) == end && p[n] == '"';
}
}  // namespace
#endif

inline bool JsonScanner::scanRestOfKey(size_t position, uint32_t& previous, Value& out) {
  // Records that begin alike mostly go on alike: the length of the key
  // before tells records of different shapes at one depth apart.
  const uint32_t slot = (previous * 0x9E3779B1u + uint32_t(position) * 0x85EBCA6Bu) >> 8;
  uint8_t& lastLength = keyLengths_[uint32_t(depth_) % kKeyDepths][slot % kKeySlots];
  const uint32_t guess = lastLength;
#if defined(__SSE2__)
  // Right when the guessed length holds plain bytes and a quotation mark ends it.
  if (size_t(end_ - c_) >= (guess | 15) + 1 && plainUpToQuote(c_, guess)) {
    arena_->makeKey(out, std::string_view(c_, guess));
    c_ += guess + 1;
    previous = guess;
    return true;
  }
#endif
  const char* start = c_;
  // A plain key of another length ends at the first byte that stops a run;
  // anything else (escapes, bytes from 0x80 up, faults) is read as any string.
  if (const char* stop = skipPlainRun(c_, end_); stop < end_ && *stop == '"') {
    arena_->makeKey(out, std::string_view(c_, size_t(stop - c_)));
    c_ = stop + 1;
  } else if (!scanRestOfString<true>(out)) {
    return false;
  }
  const size_t length = size_t(c_ - start) - 1;
  lastLength = uint8_t(length < kLongestGuess ? length : kLongestGuess);
  previous = lastLength;
  return true;
}

bool JsonScanner::scanValue(Value& out) {
  skipWhitespace();
  int b = peek();
  const char* at = c_;  // where a failure here is reported
  if (c_ < end_) ++c_;
  switch (b) {
    case '"':
      return scanRestOfString<false>(out);
    case '{':
      return scanRestOfDictionary(out);
    case '[':
      return scanRestOfArray(out);
    // Literals inside containers are compared as whole words by scanScalar;
    // here come the rest (a document that is one literal, a broken one).
    case 't':
      if (!scanRestOfLiteral("rue", "Expected 'true'")) return false;
      new (&out) Value(true);
      return true;
    case 'f':
      if (!scanRestOfLiteral("alse", "Expected 'false'")) return false;
      new (&out) Value(false);
      return true;
    case 'n':
      return scanRestOfLiteral("ull", "Expected 'null'");  // out is null already
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      --c_;
      return scanNumber(out);
    case '+':
      c_ = at;
      fail(kQVJsonBadNumber, "Leading + disallowed in number");
      return false;
    case 0:
      c_ = at;
      fail(kQVJsonEndOfInput, "Unexpected end of string");
      return false;
    default:
      c_ = at;
      fail(kQVJsonSyntax, "Unrecognised leading character");
      return false;
  }
}

bool JsonScanner::scanRestOfLiteral(std::string_view rest, std::string_view message) {
  for (char ch : rest) {
    if (peek() != static_cast<unsigned char>(ch)) {
      fail(kQVJsonSyntax, message);
      return false;
    }
    ++c_;
  }
  return true;
}

bool JsonScanner::enterContainer() {
  if (++depth_ > int32_t(limit_)) {
    fail(kQVJsonTooDeep, "Nested too deep");
    return false;
  }
  return true;
}

bool JsonScanner::scanRestOfArray(Value& out) {
  if (!enterContainer()) return false;
  const size_t base = values_.size();
  bool first = true;
  while (peek() != 0) {
    if (first)
      skipWhitespaceLike(memberRun());
    else
      skipWhitespace();
    first = false;
    if (peek() == ']') {
      ++c_;
      --depth_;
      if (const size_t n = values_.size() - base)
        arena_->makeArray(out, values_.at(base), n);
      else
        detail::DocumentArena::makeEmptyArray(out);
      values_.forgetFrom(base);
      return true;
    }
    if (!scanElement()) {
      wrap(kQVJsonSyntax, "Expected value while parsing array");
      return false;
    }
    // A comma mostly follows at once; the remembered run is then the one
    // before the closing bracket, which indented text repeats.
    if (peek() != ',') skipWhitespaceLike(closingRun());
    if (peek() == ',') {
      ++c_;
      skipWhitespaceLike(memberRun());
      if (peek() == ']') {
        fail(kQVJsonTrailingComma, "Trailing comma disallowed in array");
        return false;
      }
    }
  }
  fail(kQVJsonEndOfInput, "End of input while parsing array");
  return false;
}

bool JsonScanner::scanRestOfDictionary(Value& out) {
  if (!enterContainer()) return false;
  const size_t base = entries_.size();
  uint32_t previousKey = 0;
  bool first = true;
  while (peek() != 0) {
    if (first)
      skipWhitespaceLike(memberRun());
    else
      skipWhitespace();
    first = false;
    if (peek() == '}') {
      ++c_;
      --depth_;
      const size_t n = entries_.size() - base;
      if (n)
        arena_->makeDictionary(out, entries_.at(base), n, uint32_t(depth_));
      else
        detail::DocumentArena::makeEmptyDictionary(out);
      entries_.forgetFrom(base);
      return true;
    }
    if (peek() != '"') {
      wrap(kQVJsonSyntax, "Object key string expected");
      return false;
    }
    ++c_;
    // The member is built in its place on the stack; a failure leaves it
    // there for scanDocument to clear.
    const size_t at = entries_.size();
    if (!scanRestOfKey(at - base, previousKey,
                       (new (entries_.pushRaw()) Dictionary::Entry())->key)) {
      wrap(kQVJsonSyntax, "Object key string expected");
      return false;
    }
    skipWhitespace();
    if (peek() != ':') {
      fail(kQVJsonSyntax, "Expected ':' separating key and value");
      return false;
    }
    ++c_;
    skipWhitespace();
    if (!scanMember(at)) {
      if (sink_->wantsErrors())
        wrap(kQVJsonSyntax,
             "Object value expected for key: " + std::string(entries_.at(at)->key.str()));
      return false;
    }
    if (peek() != ',') skipWhitespaceLike(closingRun());
    if (peek() == ',') {
      ++c_;
      skipWhitespaceLike(memberRun());
      if (peek() == '}') {
        fail(kQVJsonTrailingComma, "Trailing comma disallowed in object");
        return false;
      }
    }
  }
  fail(kQVJsonEndOfInput, "End of input while parsing object");
  return false;
}

// An empty array or dictionary written as its two brackets alone, made at
// once where the depth allows one more level; anything else is left to
// scanValue. out is raw or null memory, and is only written on success.
inline bool JsonScanner::scanEmptyContainer(Value& out) {
  if (end_ - c_ < 2 || c_[1] != c_[0] + 2 || depth_ >= int32_t(limit_)) return false;
  if (*c_ == '[')
    detail::DocumentArena::makeEmptyArray(out);
  else
    detail::DocumentArena::makeEmptyDictionary(out);
  c_ += 2;
  return true;
}

// A value just built and at once copied out stalls the processor (the copy
// cannot be served from the stores still pending), so elements and members
// that hold no containers, and so cannot move the stacks, are built in their
// final place; containers go through a slot.
inline bool JsonScanner::scanElement() {
  int b = peek();
  if (b == '[' || b == '{') {
    if (scanEmptyContainer(*static_cast<Value*>(values_.pushRaw()))) return true;
    values_.forgetFrom(values_.size() - 1);
    JsonValueSlot element;
    if (!scanValue(element.fresh())) {
      element.destroy();
      return false;
    }
    element.moveTo(values_.pushRaw());
    return true;
  }
  // A failure leaves null behind.
  return scanScalar(b, *new (values_.pushRaw()) Value());
}

// Strings, numbers and whole literals, the most common values, are read
// here without going through scanValue, which reads anything else.
inline bool JsonScanner::scanScalar(int b, Value& out) {
  if (b == '"') {
    ++c_;
    return scanRestOfString<false>(out);
  }
  if (b == '-' || unsigned(b - '0') <= 9) return scanNumber(out);
  if (end_ - c_ >= 5) {
    const uint32_t word = load32(c_);
    if (word == load32("null")) {
      c_ += 4;
      return true;  // out is null already
    }
    if (word == load32("true")) {
      c_ += 4;
      new (&out) Value(true);
      return true;
    }
    if (word == load32("fals") && c_[4] == 'e') {
      c_ += 5;
      new (&out) Value(false);
      return true;
    }
  }
  return scanValue(out);
}

inline bool JsonScanner::scanMember(size_t at) {
  int b = peek();
  if (b == '[' || b == '{') {
    if (scanEmptyContainer(entries_.at(at)->value)) return true;
    JsonValueSlot member;
    if (!scanValue(member.fresh())) {
      member.destroy();
      return false;
    }
    // The stack may have moved; the member's value is still null.
    member.moveTo(&entries_.at(at)->value);
    return true;
  }
  return scanScalar(b, entries_.at(at)->value);
}

template <bool kKey>
bool JsonScanner::scanRestOfString(Value& out) {
  const char* const start = c_;
  bool decoded = false;  // whether the text so far lives in scratch_
  for (;;) {
    // One plain run, checked as UTF-8 on the way: every byte is looked at once.
    const char* runStart = c_;
    const char* p = c_;
    for (;;) {
      p = skipPlainRun(p, end_);
      if (p == end_ || static_cast<unsigned char>(*p) < 0x80) break;
#if FLUMORA_JSON_AVX2
      if (kHaveAvx2) {
        p = skipUtf8Run(p, end_);
        if (p == end_ || static_cast<unsigned char>(*p) < 0x80) continue;
      }
#endif
      do {
        size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                      reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) {
          c_ = p;
          if (sink_->wantsErrors())
            fail(kQVJsonInvalidUtf8, "Invalid UTF-8 byte '0x" +
                                         hexDigits(static_cast<unsigned char>(*p)) + "' in string");
          return false;
        }
        p += n;
      } while (p < end_ && static_cast<unsigned char>(*p) >= 0x80);
    }
    c_ = p;
    if (decoded) scratch_.append(runStart, size_t(p - runStart));

    int b = peek();
    if (b == '"') {
      const std::string_view text =
          decoded ? std::string_view(scratch_) : std::string_view(start, size_t(c_ - start));
      if (kKey)
        arena_->makeKey(out, text);
      else
        arena_->makeString(out, text);
      ++c_;
      return true;
    }
    if (b != '\\') {
      if (sink_->wantsErrors())
        fail(kQVJsonControlChar, "Unescaped control character '0x" + hexDigits(unsigned(b)) + "'");
      return false;
    }
    if (!decoded) {
      scratch_.assign(start, size_t(c_ - start));
      decoded = true;
    }
    ++c_;
    int e = peek();
    if (c_ < end_) ++c_;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        scratch_.push_back(char(e));
        break;
      case 'b':
        scratch_.push_back('\b');
        break;
      case 'f':
        scratch_.push_back('\f');
        break;
      case 'n':
        scratch_.push_back('\n');
        break;
      case 'r':
        scratch_.push_back('\r');
        break;
      case 't':
        scratch_.push_back('\t');
        break;
      case 'u':
        if (!scanUnicodeChar(scratch_)) {
          wrap(kQVJsonBadUnicode, "Broken unicode character");
          return false;
        }
        break;
      default:
        if (sink_->wantsErrors()) {
          // The escape byte is printed as a signed char widened to 16 bits.
          unsigned code = uint16_t(int16_t(int8_t(uint8_t(e))));
          fail(kQVJsonBadEscape, "Illegal escape sequence '0x" + hexDigits(code) + "'");
        }
        return false;
    }
    if (peek() == 0) {
      fail(kQVJsonEndOfInput, "Unexpected EOF while parsing string");
      return false;
    }
  }
}

bool JsonScanner::scanHexQuad(unsigned& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    int d = hexValue(peek());
    if (c_ < end_) ++c_;
    if (d < 0) {
      fail(kQVJsonBadUnicode, "Missing hex digit in quad");
      return false;
    }
    value = value * 16 + unsigned(d);
  }
  return true;
}

bool JsonScanner::scanUnicodeChar(std::string& into) {
  unsigned hi;
  if (!scanHexQuad(hi)) {
    fail(kQVJsonBadUnicode, "Missing hex quad");
    return false;
  }
  unsigned cp = hi;
  if (hi >= 0xDC00 && hi <= 0xDFFF) {
    fail(kQVJsonBadUnicode, "Invalid high character in surrogate pair");
    return false;
  }
  if (hi >= 0xD800 && hi <= 0xDBFF) {
    unsigned lo = 0;
    bool haveLow = peek() == '\\';
    if (haveLow) {
      ++c_;
      haveLow = peek() == 'u';
      if (haveLow) {
        ++c_;
        haveLow = scanHexQuad(lo);
      }
    }
    if (!haveLow) {
      wrap(kQVJsonBadUnicode, "Missing low character in surrogate pair");
      return false;
    }
    if (lo < 0xDC00 || lo > 0xDFFF) {
      fail(kQVJsonBadUnicode, "Invalid low surrogate char");
      return false;
    }
    cp = 0x10000 + (hi - 0xD800) * 0x400 + (lo - 0xDC00);
  }
  appendUtf8(into, cp);
  return true;
}

bool JsonScanner::scanNumber(Value& out) {
  const char* const start = c_;
  const char* p = c_;
  const char* const end = end_;
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  // Up to 19 significant digits gather in 64 bits; the Decimal is then made
  // here exactly as Decimal::fromLiteral would make it, and longer literals
  // go to fromLiteral itself.
  uint64_t mantissa = 0;
  int significant = 0;
  int64_t fractionDigits = 0;
  if (p < end && *p == '0') {
    ++p;
    if (isDigit(p, end)) {
      c_ = p;
      fail(kQVJsonBadNumber, "Leading 0 disallowed in number");
      return false;
    }
  } else if (!isDigit(p, end)) {
    c_ = p;
    fail(kQVJsonBadNumber, "No digits after initial minus");
    return false;
  } else {
#if FLUMORA_JSON_SWAR
    // The first digit is not zero, so every digit is significant.
    int64_t integerDigits = 0;
    p = gatherDigits(p, end, mantissa, significant, integerDigits);
#endif
    while (isDigit(p, end)) {
      if (significant < 19) mantissa = mantissa * 10 + unsigned(*p - '0');
      ++significant;
      ++p;
    }
  }
  if (p < end && *p == '.') {
    ++p;
    if (!isDigit(p, end)) {
      c_ = p;
      fail(kQVJsonBadNumber, "No digits after decimal point");
      return false;
    }
#if FLUMORA_JSON_SWAR
    // Once a significant digit is seen, every digit is.
    if (significant == 0) {
      while (p < end && *p == '0') {
        ++fractionDigits;
        ++p;
      }
    }
    p = gatherDigits(p, end, mantissa, significant, fractionDigits);
#endif
    while (isDigit(p, end)) {
      unsigned d = unsigned(*p - '0');
      if (significant != 0 || d != 0) {
        if (significant < 19) mantissa = mantissa * 10 + d;
        ++significant;
      }
      ++fractionDigits;
      ++p;
    }
  }
  int64_t exponent = 0;
  int exponentDigits = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    if (!isDigit(p, end)) {
      c_ = p;
      fail(kQVJsonBadNumber, "No digits after exponent");
      return false;
    }
    do {
      if (exponentDigits < 12) exponent = exponent * 10 + (*p - '0');
      ++exponentDigits;
      ++p;
    } while (isDigit(p, end));
    if (negativeExponent) exponent = -exponent;
  }
  c_ = p;

  if (significant == 0) {
    new (&out) Value(Value::number(0, 0, negative));
    return true;
  }
  if (significant <= 19 && exponentDigits <= 12) {
    int64_t e = exponent - fractionDigits;
    if (e >= std::numeric_limits<int32_t>::min() && e <= std::numeric_limits<int32_t>::max()) {
      new (&out) Value(Value::number(mantissa, int32_t(e), negative));
      return true;
    }
  } else if (auto d = Decimal::fromLiteral(std::string_view(start, size_t(p - start)))) {
    new (&out) Value(*d);
    uint64_t m;
    int32_t e;
    bool n;
    // Boxed inside a container: the arena keeps it (a value alone is its own).
    if (depth_ > 0 && !out.decimalParts(m, e, n)) arena_->hold(out);
    return true;
  }
  fail(kQVJsonBadNumber, "Failed creating decimal instance");
  return false;
}

}  // namespace flumora::encoding
