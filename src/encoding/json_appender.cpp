#include "encoding/json_appender.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "encoding/decimal_digits.h"
#include "encoding/json_proxy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace flumora::encoding {

using digits::writeUnsigned;

namespace {

// Characters written as escapes: U+0000 to U+001F, quotation mark, backslash.
inline bool needsEscape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

// First byte at or after p that needs an escape (or end).
inline const char* skipUnescaped(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i isControl = _mm_cmpeq_epi8(_mm_min_epu8(x, control), x);  // x <= 0x1F, unsigned
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                               isControl);
    unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && !needsEscape(static_cast<unsigned char>(*p))) ++p;
  return p;
}

inline uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether any byte of a word needs an escape: a quotation mark, a backslash
// or a byte below 0x20 (each test is exact for the word as a whole).
template <class Word>
inline bool wordNeedsEscape(Word x) {
  constexpr Word ones = Word(~Word(0)) / 0xFF, highs = ones * 0x80;
  auto hasZero = [&](Word v) { return ((v - ones) & ~v & highs) != 0; };
  return hasZero(x ^ (ones * '"')) || hasZero(x ^ (ones * '\\')) ||
         (((x - ones * 0x20) & ~x & highs) != 0);
}

// Whether any byte of text needs an escape. Short texts, the most common,
// are read as at most two overlapping words.
inline bool anyNeedsEscape(const char* p, size_t n) {
  if (n >= 16) return skipUnescaped(p, p + n) != p + n;
  if (n >= 8) return wordNeedsEscape(load64(p)) || wordNeedsEscape(load64(p + n - 8));
  if (n >= 4) return wordNeedsEscape(load32(p)) || wordNeedsEscape(load32(p + n - 4));
  for (size_t i = 0; i < n; ++i)
    if (needsEscape(static_cast<unsigned char>(p[i]))) return true;
  return false;
}

// Copies n bytes (at most 16) with two overlapping loads and stores, where a
// call to the library's copy would cost more than the copy.
inline void copyShort(char* to, const char* from, size_t n) {
  if (n >= 8) {
    uint64_t a = load64(from), b = load64(from + n - 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a = load32(from), b = load32(from + n - 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

// Appends to a string through a cursor, so that each piece of text is one
// store after one comparison. The string is lengthened a few pages at a time
// within its capacity (lengthening fills with zeros, which is cheap while the
// bytes are about to be written anyway), and its capacity doubles when it is
// used up. When the write ends the string is cut back to what was written,
// success or not, as plain appends would leave it. Or writes from the start
// of a scratch, which grows in place where the allocator can and is never
// filled first.
class JsonOut {
 public:
  explicit JsonOut(std::string& text) : text_(&text) { at_ = end_ = text.data() + text.size(); }
  explicit JsonOut(JsonScratch& scratch) : scratch_(&scratch) {
    at_ = scratch.data_;
    end_ = scratch.data_ + scratch.capacity_;
  }
  ~JsonOut() {
    if (text_) text_->resize(size_t(at_ - text_->data()));
  }
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;

  // At least n writable bytes at the cursor.
  char* room(size_t n) {
    if (size_t(end_ - at_) < n) grow(n);
    return at_;
  }
  void advance(size_t n) { at_ += n; }
  void moveTo(char* to) { at_ = to; }
  void put(char c) { *room(1) = c, ++at_; }
  void put(const char* bytes, size_t n) {
    std::memcpy(room(n), bytes, n);
    at_ += n;
  }
  template <size_t N>
  void putLiteral(const char (&bytes)[N]) {
    put(bytes, N - 1);
  }
  // What a scratch holds so far.
  std::string_view written() const { return {scratch_->data_, size_t(at_ - scratch_->data_)}; }

 private:
  static constexpr size_t kStep = 16384;

  [[gnu::noinline]] void grow(size_t n) {
    if (scratch_) {
      const size_t used = size_t(at_ - scratch_->data_);
      const size_t capacity = std::max({used + n, scratch_->capacity_ * 2, kStep});
      void* data = std::realloc(scratch_->data_, capacity);
      if (!data) {
#if defined(__cpp_exceptions)
        throw std::bad_alloc();
#else
        std::abort();
#endif
      }
      scratch_->data_ = static_cast<char*>(data);
      scratch_->capacity_ = capacity;
      at_ = scratch_->data_ + used;
      end_ = scratch_->data_ + capacity;
      return;
    }
    std::string& text = *text_;
    const size_t used = size_t(at_ - text.data());
    if (used + n > text.capacity()) {
      text.resize(used);  // nothing past the cursor is worth copying
      text.reserve(std::max(used + n, text.capacity() * 2));
    }
    const size_t size = std::min(text.capacity(), used + std::max(n, kStep));
    text.resize(size);
    at_ = text.data() + used;
    end_ = text.data() + size;
  }

  std::string* text_ = nullptr;
  JsonScratch* scratch_ = nullptr;
  char* at_;
  char* end_;
};

JsonScratch::~JsonScratch() { std::free(data_); }

namespace {

void writeString(std::string_view text, JsonOut& out) {
  static const char* const hex = "0123456789abcdef";
  const size_t n = text.size();
  if (n <= 16) {
    if (!anyNeedsEscape(text.data(), n)) {
      char* p = out.room(18);
      p[0] = '"';
      copyShort(p + 1, text.data(), n);
      p[n + 1] = '"';
      out.advance(n + 2);
      return;
    }
  } else if (!anyNeedsEscape(text.data(), n)) {
    char* p = out.room(n + 2);
    p[0] = '"';
    std::memcpy(p + 1, text.data(), n);
    p[n + 1] = '"';
    out.advance(n + 2);
    return;
  }
  out.put('"');
  const char* p = text.data();
  const char* const end = p + n;
  for (;;) {
    const char* run = p;
    p = skipUnescaped(p, end);
    out.put(run, size_t(p - run));
    if (p == end) break;
    unsigned char b = static_cast<unsigned char>(*p++);
    switch (b) {
      case '"':
        out.putLiteral("\\\"");
        break;
      case '\\':
        out.putLiteral("\\\\");
        break;
      case '\t':
        out.putLiteral("\\t");
        break;
      case '\n':
        out.putLiteral("\\n");
        break;
      case '\r':
        out.putLiteral("\\r");
        break;
      case '\b':
        out.putLiteral("\\b");
        break;
      case '\f':
        out.putLiteral("\\f");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
        out.put(esc, 6);
      }
    }
  }
  out.put('"');
}

// A string kept inside its value, quoted, when none of its bytes needs an
// escape, followed by a colon when it is a key: the value's 16 bytes (kind,
// length, text zero-padded) are checked at once and stored at once, moved
// down a byte so that the length byte falls where the opening quotation mark
// goes. Written at p, which has room for kSimpleRoom bytes; returns the end,
// or null, with nothing written, for any other string.
constexpr size_t kSimpleRoom = 32;
template <bool kKey>
inline char* inlineStringAt(const Value& value, char* p) {
#if defined(__SSE2__)
  const __m128i image = _mm_loadu_si128(static_cast<const __m128i*>(value.image()));
  const unsigned head = unsigned(_mm_cvtsi128_si32(image));
  const unsigned n = (head >> 8) & 0xFF;
  // Not a string, or its text in a block of its own.
  if ((head & 0xFF) != unsigned(Value::Kind::String) || n > Value::kInlineText) return nullptr;
  const __m128i control = _mm_set1_epi8(0x1F);
  const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(image, _mm_set1_epi8('"')),
                                                _mm_cmpeq_epi8(image, _mm_set1_epi8('\\'))),
                                   _mm_cmpeq_epi8(_mm_min_epu8(image, control), image));
  if ((unsigned(_mm_movemask_epi8(hit)) >> 2) & ((1u << n) - 1)) return nullptr;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_srli_si128(image, 1));
  p[0] = '"';
  p[n + 1] = '"';
  if (kKey) p[n + 2] = ':';
  return p + n + (kKey ? 3 : 2);
#else
  (void)value, (void)p;
  return nullptr;
#endif
}

// An integer kept as a decimal, as integer literals read: its digits, with
// a sign unless it is zero, as Decimal writes it (at p, with kSimpleRoom).
inline char* integerAt(uint64_t magnitude, bool negative, char* p) {
  if (negative && magnitude != 0) *p++ = '-';
  return writeUnsigned(p, magnitude);
}

// Strings kept inside their value with nothing to escape, null, booleans
// and integers kept as decimals, written at p (which has room for
// kSimpleRoom bytes); returns the end, or null, with nothing written, for
// anything else. The cursor stays in a register: a store through the text
// could otherwise be the cursor's own, which would then be read back.
inline char* simpleAt(const Value& value, char* p) {
  switch (value.kind()) {
    case Value::Kind::String:
      return inlineStringAt<false>(value, p);
    case Value::Kind::Null:
      std::memcpy(p, "null", 4);
      return p + 4;
    case Value::Kind::Bool:
      if (static_cast<const uint8_t*>(value.image())[8]) {
        std::memcpy(p, "true", 4);
        return p + 4;
      }
      std::memcpy(p, "false", 5);
      return p + 5;
    case Value::Kind::Number: {
      uint64_t mantissa;
      int32_t exponent;
      bool negative;
      if (!value.decimalParts(mantissa, exponent, negative) || exponent != 0) return nullptr;
      return integerAt(mantissa, negative, p);
    }
    default:
      return nullptr;
  }
}

}  // namespace

void JsonAppender::configure(uint32_t maxDepth, JsonErrorSink& sink) {
  // The quoting writer has no nesting limit of its own; the ceiling still holds.
  limit_ = flavor_ == Flavor::Strict ? effectiveDepthLimit(maxDepth) : kJsonDepthCeiling;
  sink_ = &sink;
}

bool JsonAppender::appendValue(const Value& value, std::string& into) {
  JsonOut out(into);
  return writeValue(value, out);
}

bool JsonAppender::writeWhole(const Value& value, std::string& text) {
  // A scratch grown past this by one large text is let go after it.
  constexpr size_t kKeptScratch = size_t(4) << 20;
  bool ok;
  {
    JsonOut out(scratch_);
    ok = writeValue(value, out);
    if (ok) text.assign(out.written());
  }
  if (scratch_.capacity_ > kKeptScratch) {
    std::free(scratch_.data_);
    scratch_.data_ = nullptr;
    scratch_.capacity_ = 0;
  }
  return ok;
}

bool JsonAppender::appendArray(const Array& array, std::string& into) {
  JsonOut out(into);
  return writeArray(array, out);
}

bool JsonAppender::appendDictionary(const Dictionary& dictionary, std::string& into) {
  JsonOut out(into);
  return writeDictionary(dictionary, out);
}

bool JsonAppender::appendString(std::string_view text, std::string& into) {
  JsonOut out(into);
  writeString(text, out);
  return true;
}

std::string JsonAppender::indent() const {
  std::string s;
  JsonOut out(s);
  writeIndent(out);
  return s;
}

void JsonAppender::writeIndent(JsonOut& out) const {
  size_t spaces = size_t(depth_ > 0 ? depth_ : 0) * 2;
  char* p = out.room(spaces + 1);
  p[0] = '\n';
  std::memset(p + 1, ' ', spaces);
  out.advance(spaces + 1);
}

bool JsonAppender::enterContainer() {
  if (uint32_t(depth_ + 1) > limit_) {
    fail(kQVJsonTooDeep, "Nested too deep");
    return false;
  }
  ++depth_;
  return true;
}

inline bool JsonAppender::writeSimple(const Value& value, JsonOut& out) {
  char* end = simpleAt(value, out.room(kSimpleRoom));
  if (!end) return false;
  out.moveTo(end);
  return true;
}

// Each nesting level costs stack, so the recursive steps keep their frames
// small: everything but containers, strings and literals is handled out of line.
bool JsonAppender::writeValue(const Value& value, JsonOut& out) {
  if (writeSimple(value, out)) return true;
  switch (value.kind()) {
    case Value::Kind::Dictionary:
      return writeDictionary(value.dict(), out);
    case Value::Kind::Array:
      return writeArray(value.array(), out);
    case Value::Kind::String:  // one that writeSimple left: escapes, or its text in a block
      writeString(value.str(), out);
      return true;
    default:
      return writeOther(value, out);
  }
}

// A value inside a container that is not simple (or, indented, any value):
// containers go straight to their step.
inline bool JsonAppender::writeNested(const Value& value, JsonOut& out) {
  switch (value.kind()) {
    case Value::Kind::Dictionary:
      return writeDictionary(value.dict(), out);
    case Value::Kind::Array:
      return writeArray(value.array(), out);
    default:
      return writeValue(value, out);
  }
}

bool JsonAppender::writeOther(const Value& value, JsonOut& out) {
  switch (value.kind()) {
    case Value::Kind::Integer: {
      char* p = out.room(32);
      const int64_t v = value.intValue();
      if (v < 0) *p++ = '-';
      out.moveTo(writeUnsigned(p, v < 0 ? 0 - uint64_t(v) : uint64_t(v)));
      return true;
    }
    case Value::Kind::Number: {
      // Not an integer with a mantissa of 64 bits: writeSimple wrote those.
      char* p = out.room(Decimal::kMaxText);
      out.moveTo(value.decimalValue().format(p));
      return true;
    }
    case Value::Kind::Real: {
      double d = value.doubleValue();
      if (!std::isfinite(d)) break;  // JSON has no text for NaN or the infinities
      char* p = out.room(32);
      // The shortest text that reads back exactly.
      out.moveTo(std::to_chars(p, p + 32, d).ptr);
      return true;
    }
    case Value::Kind::Object:
      if (flavor_ == Flavor::Quoting) {
        ObjectPtr object = value.object();
        if (auto text = object->stringValue())
          writeString(*text, out);
        else
          writeString(object->description(), out);
        return true;
      }
      if (const JsonProxy* proxy = jsonProxyOf(value)) return writeProxyValue(*proxy, out);
      break;
    case Value::Kind::Date:
    case Value::Kind::Data:
      if (flavor_ == Flavor::Quoting) {
        writeString(value.description(), out);
        return true;
      }
      break;
    default:
      break;
  }
  if (sink_ && sink_->wantsErrors())
    fail(kQVJsonUnsupported, "JSON serialisation not supported for " + value.className());
  return false;
}

bool JsonAppender::writeArray(const Array& array, JsonOut& out) {
  if (!enterContainer()) return false;
  out.put('[');
  bool first = true;
  for (const Value& element : array) {
    if (humanReadable) {
      if (!first) out.put(',');
      writeIndent(out);
    } else {
      char* p = out.room(1 + kSimpleRoom);
      *p = ',';
      p += !first;
      if (char* end = simpleAt(element, p)) {
        out.moveTo(end);
        first = false;
        continue;
      }
      out.moveTo(p);
    }
    first = false;
    if (!writeNested(element, out)) return false;
  }
  --depth_;
  if (humanReadable && !array.empty()) writeIndent(out);
  out.put(']');
  return true;
}

bool JsonAppender::writeProxyValue(const JsonProxy& proxy, JsonOut& out) {
  // A proxy may answer another proxy: follow the chain here, in a loop, and
  // bound it like nesting so that a proxy answering itself ends.
  Value value = proxy.proxyForJson();
  for (uint32_t steps = 1; const JsonProxy* next = jsonProxyOf(value); ++steps) {
    if (steps >= kJsonDepthCeiling) {
      fail(kQVJsonTooDeep, "Nested too deep");
      return false;
    }
    value = next->proxyForJson();
  }
  return writeValue(value, out);
}

namespace {

// The members in ascending order of their keys' bytes, compared unsigned.
std::vector<const Dictionary::Entry*> sortedMembers(const Dictionary& dictionary) {
  std::vector<const Dictionary::Entry*> order;
  order.reserve(dictionary.size());
  for (const Dictionary::Entry& e : dictionary) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const Dictionary::Entry* a, const Dictionary::Entry* b) {
    return a->key.str() < b->key.str();
  });
  return order;
}

}  // namespace

bool JsonAppender::writeDictionary(const Dictionary& dictionary, JsonOut& out) {
  if (!enterContainer()) return false;
  out.put('{');
  if (sortKeys && dictionary.size() > 1) {
    bool first = true;
    for (const Dictionary::Entry* e : sortedMembers(dictionary)) {
      if (!writeMember(*e, first, out)) return false;
      first = false;
    }
  } else {
    bool first = true;
    for (const Dictionary::Entry& e : dictionary) {
      if (!writeMember(e, first, out)) return false;
      first = false;
    }
  }
  --depth_;
  if (humanReadable && !dictionary.empty()) writeIndent(out);
  out.put('}');
  return true;
}

inline bool JsonAppender::writeMember(const Dictionary::Entry& member, bool first, JsonOut& out) {
  if (humanReadable) {
    if (!first) out.put(',');
    writeIndent(out);
    writeString(member.key.str(), out);
    out.putLiteral(" : ");
  } else {
    // The comma, a short key and a simple value at once.
    char* p = out.room(1 + 2 * kSimpleRoom);
    *p = ',';
    p += !first;
    if (char* afterKey = inlineStringAt<true>(member.key, p)) {
      if (char* end = simpleAt(member.value, afterKey)) {
        out.moveTo(end);
        return true;
      }
      out.moveTo(afterKey);
    } else {
      out.moveTo(p);
      writeString(member.key.str(), out);
      out.put(':');
    }
  }
  if (writeNested(member.value, out)) return true;
  failMember(member.key.str());
  return false;
}

void JsonAppender::failMember(std::string_view key) {
  if (sink_ && sink_->wantsErrors())
    fail(kQVJsonUnsupported, "Unsupported value for key " + std::string(key) + " in object");
}

}  // namespace flumora::encoding
