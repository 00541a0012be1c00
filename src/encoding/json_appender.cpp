#include "encoding/json_appender.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoding/json_proxy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace flumora::encoding {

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

}  // namespace

void JsonAppender::configure(uint32_t maxDepth, JsonErrorSink& sink) {
  // The quoting writer has no nesting limit of its own; the ceiling still holds.
  limit_ = flavor_ == Flavor::Strict ? effectiveDepthLimit(maxDepth) : kJsonDepthCeiling;
  sink_ = &sink;
}

std::string JsonAppender::indent() const {
  std::string s;
  appendIndent(s);
  return s;
}

void JsonAppender::appendIndent(std::string& into) const {
  into.push_back('\n');
  into.append(size_t(depth_ > 0 ? depth_ : 0) * 2, ' ');
}

bool JsonAppender::enterContainer() {
  if (uint32_t(depth_ + 1) > limit_) {
    fail(kQVJsonTooDeep, "Nested too deep");
    return false;
  }
  ++depth_;
  return true;
}

// Each nesting level costs stack, so the recursive steps keep their frames
// small: everything but containers, strings and literals is handled out of line.
bool JsonAppender::appendValue(const Value& value, std::string& into) {
  switch (value.kind()) {
    case Value::Kind::Dictionary:
      return appendDictionary(value.dict(), into);
    case Value::Kind::Array:
      return appendArray(value.array(), into);
    case Value::Kind::String:
      return appendString(value.str(), into);
    case Value::Kind::Bool:
      into.append(value.boolValue() ? "true" : "false");
      return true;
    case Value::Kind::Null:
      into.append("null");
      return true;
    default:
      return appendOther(value, into);
  }
}

bool JsonAppender::appendOther(const Value& value, std::string& into) {
  switch (value.kind()) {
    case Value::Kind::Integer: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, value.intValue());
      into.append(buf, size_t(r.ptr - buf));
      return true;
    }
    case Value::Kind::Number:
      value.decimalValue().appendTo(into);
      return true;
    case Value::Kind::Real: {
      double d = value.doubleValue();
      if (!std::isfinite(d)) break;  // JSON has no text for NaN or the infinities
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back exactly
      into.append(buf, size_t(r.ptr - buf));
      return true;
    }
    case Value::Kind::Object:
      if (flavor_ == Flavor::Quoting) {
        ObjectPtr object = value.object();
        if (auto text = object->stringValue()) return appendString(*text, into);
        return appendString(object->description(), into);
      }
      if (const JsonProxy* proxy = jsonProxyOf(value)) return appendProxyValue(*proxy, into);
      break;
    case Value::Kind::Date:
    case Value::Kind::Data:
      if (flavor_ == Flavor::Quoting) return appendString(value.description(), into);
      break;
    default:
      break;
  }
  if (sink_ && sink_->wantsErrors())
    fail(kQVJsonUnsupported, "JSON serialisation not supported for " + value.className());
  return false;
}

bool JsonAppender::appendArray(const Array& array, std::string& into) {
  if (!enterContainer()) return false;
  into.push_back('[');
  bool first = true;
  for (const Value& element : array) {
    if (!first) into.push_back(',');
    first = false;
    if (humanReadable) appendIndent(into);
    if (!appendValue(element, into)) return false;
  }
  --depth_;
  if (humanReadable && !array.empty()) appendIndent(into);
  into.push_back(']');
  return true;
}

bool JsonAppender::appendProxyValue(const JsonProxy& proxy, std::string& into) {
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
  return appendValue(value, into);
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

bool JsonAppender::appendDictionary(const Dictionary& dictionary, std::string& into) {
  if (!enterContainer()) return false;
  into.push_back('{');
  if (sortKeys && dictionary.size() > 1) {
    bool first = true;
    for (const Dictionary::Entry* e : sortedMembers(dictionary)) {
      if (!appendMember(*e, first, into)) return false;
      first = false;
    }
  } else {
    bool first = true;
    for (const Dictionary::Entry& e : dictionary) {
      if (!appendMember(e, first, into)) return false;
      first = false;
    }
  }
  --depth_;
  if (humanReadable && !dictionary.empty()) appendIndent(into);
  into.push_back('}');
  return true;
}

bool JsonAppender::appendMember(const Dictionary::Entry& member, bool first, std::string& into) {
  if (!first) into.push_back(',');
  if (humanReadable) appendIndent(into);
  appendString(member.key.str(), into);
  if (humanReadable)
    into.append(" : ");
  else
    into.push_back(':');
  if (appendValue(member.value, into)) return true;
  failMember(member.key.str());
  return false;
}

void JsonAppender::failMember(std::string_view key) {
  if (sink_ && sink_->wantsErrors())
    fail(kQVJsonUnsupported, "Unsupported value for key " + std::string(key) + " in object");
}

bool JsonAppender::appendString(std::string_view text, std::string& into) {
  static const char* const hex = "0123456789abcdef";
  into.push_back('"');
  if (!anyNeedsEscape(text.data(), text.size())) {
    into.append(text);
    into.push_back('"');
    return true;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  for (;;) {
    const char* run = p;
    p = skipUnescaped(p, end);
    into.append(run, size_t(p - run));
    if (p == end) break;
    unsigned char b = static_cast<unsigned char>(*p++);
    switch (b) {
      case '"':
        into.append("\\\"");
        break;
      case '\\':
        into.append("\\\\");
        break;
      case '\t':
        into.append("\\t");
        break;
      case '\n':
        into.append("\\n");
        break;
      case '\r':
        into.append("\\r");
        break;
      case '\b':
        into.append("\\b");
        break;
      case '\f':
        into.append("\\f");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
        into.append(esc, 6);
      }
    }
  }
  into.push_back('"');
  return true;
}

}  // namespace flumora::encoding
