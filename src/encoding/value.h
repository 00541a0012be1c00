#pragma once

// The value model shared by every component: null, booleans, numbers (exact
// decimals, integers, reals), UTF-8 strings, arrays, dictionaries with string
// keys in insertion order, dates, byte data, and platform objects.
//
// A Value is 16 bytes. Strings of up to 14 bytes live inside it; everything
// larger sits in one reference-counted block that copies share and that is
// copied on the first write while shared (copy-on-write), so values behave
// as plain values everywhere.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/decimal.h"

namespace flumora {

class Value;
class Object;
using ObjectPtr = std::shared_ptr<const Object>;

namespace detail {
struct ArrayRep;
struct DictRep;
class DocumentArena;
}  // namespace detail

// Base of the platform objects a Value can hold (errors, URLs, requests...).
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string className() const = 0;
  // Human-readable text, used by logs and by writers that quote unknown objects.
  virtual std::string description() const;
  // A textual value the object stands for, when it has one.
  virtual std::optional<std::string> stringValue() const { return std::nullopt; }
  virtual bool isEqual(const Object& other) const { return this == &other; }
};

class Array {
 public:
  Array() = default;
  Array(std::initializer_list<Value> items);
  Array(const Array& other);
  Array(Array&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  Array& operator=(Array other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  ~Array();

  // Takes the n values at items (moving them) into an array of exactly that size.
  static Array adopt(Value* items, size_t n);

  size_t size() const;
  bool empty() const { return size() == 0; }
  const Value& operator[](size_t i) const;
  Value& mutableAt(size_t i);
  const Value* begin() const;
  const Value* end() const;

  void reserve(size_t n);
  void push_back(Value v);
  void insert(size_t index, Value v);
  void erase(size_t index);
  void clear();

  bool operator==(const Array& other) const;

 private:
  friend class Value;
  friend class detail::DocumentArena;
  void detach(size_t minCapacity);
  detail::ArrayRep* rep_ = nullptr;
};

class Dictionary {
 public:
  struct Entry;

  Dictionary() = default;
  Dictionary(std::initializer_list<std::pair<std::string_view, Value>> items);
  Dictionary(const Dictionary& other);
  Dictionary(Dictionary&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  Dictionary& operator=(Dictionary other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  ~Dictionary();

  // Takes n entries (moving them: they are all null afterwards). A key that
  // repeats keeps its first position and its last value, as if the entries
  // were set one by one.
  static Dictionary adopt(Entry* entries, size_t n);

  size_t size() const;
  bool empty() const { return size() == 0; }
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value under key, or null when there is none.
  const Value& get(std::string_view key) const;
  // Replaces an existing value in place, or appends a new entry.
  void set(std::string_view key, Value v);
  bool remove(std::string_view key);
  void clear();

  const Entry* begin() const;
  const Entry* end() const;
  std::vector<std::string_view> keys() const;

  bool operator==(const Dictionary& other) const;

 private:
  friend class Value;
  friend class detail::DocumentArena;
  void detach(size_t minCapacity);
  detail::DictRep* rep_ = nullptr;
};

class Value {
 public:
  enum class Kind : uint8_t {
    Null,
    Bool,
    Number,   // exact decimal
    Integer,  // signed 64-bit
    Real,     // double
    String,
    Array,
    Dictionary,
    Date,  // seconds since 2001-01-01 00:00:00 UTC
    Data,
    Object,
  };

  Value() noexcept { init(Kind::Null); }
  Value(std::nullptr_t) noexcept { init(Kind::Null); }
  Value(bool b) noexcept {
    init(Kind::Bool);
    raw_[8] = b ? 1 : 0;
  }
  Value(int v) noexcept : Value((long long)v) {}
  Value(unsigned v) noexcept : Value((long long)v) {}
  Value(long v) noexcept : Value((long long)v) {}
  Value(long long v) noexcept;
  Value(double v) noexcept;
  Value(const Decimal& d);
  Value(std::string_view s) {
    if (s.size() <= kInlineString)
      initInlineString(s.data(), s.size());
    else
      initHeapString(s);
  }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(Array a) noexcept;
  Value(Dictionary d) noexcept;
  Value(ObjectPtr o);
  // The exact decimal (-1)^negative * mantissa * 10^exponent.
  static Value number(uint64_t mantissa, int32_t exponent, bool negative) noexcept {
    Value v;
    v.initNumber(mantissa, exponent, negative);
    return v;
  }
  static Value date(double secondsSince2001);
  static Value data(std::span<const uint8_t> bytes);
  static Value data(std::string_view bytes);

  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (isHeap()) releaseHeap();
  }

  Kind kind() const { return Kind(raw_[0]); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  // Any number but a boolean.
  bool isNumber() const {
    return kind() == Kind::Number || kind() == Kind::Integer || kind() == Kind::Real;
  }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isData() const { return kind() == Kind::Data; }
  bool isObject() const { return kind() == Kind::Object; }

  // Booleans are themselves; numbers are true when non-zero; anything else is false.
  bool boolValue() const;
  int64_t intValue() const;
  double doubleValue() const;
  Decimal decimalValue() const;
  // The number's text form; booleans give "1" and "0".
  std::string numberText() const;

  // Empty unless a string.
  std::string_view str() const {
    if (kind() != Kind::String) return {};
    if (raw_[1] != kStringBlock) return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
    return blockStr();
  }
  // For a number kept as an exact decimal with a mantissa of up to 64 bits,
  // its parts, read without making a Decimal; false for anything else.
  bool decimalParts(uint64_t& mantissa, int32_t& exponent, bool& negative) const {
    if (kind() != Kind::Number || (raw_[1] & kOwnsBlock)) return false;
    __builtin_memcpy(&mantissa, raw_ + 8, sizeof mantissa);
    __builtin_memcpy(&exponent, raw_ + 4, sizeof exponent);
    negative = raw_[1] & 1;
    return true;
  }

  // The second byte of a string whose text is in a block of its own.
  static constexpr uint8_t kStringBlock = 0xFF;
  // The value's own 16 bytes, for writers that copy a short string straight
  // out of it: for a string kept inside the value, byte 0 is Kind::String,
  // byte 1 its length (at most kInlineText) and bytes 2 to 15 its text,
  // zero-padded.
  const void* image() const { return raw_; }
  static constexpr size_t kInlineText = 14;
  // An empty array or dictionary unless the value is one.
  const Array& array() const {
    if (kind() != Kind::Array) return emptyArray();
    // An Array is exactly one rep pointer, which is what the payload holds.
    return *reinterpret_cast<const Array*>(raw_ + 8);
  }
  const Dictionary& dict() const {
    if (kind() != Kind::Dictionary) return emptyDictionary();
    return *reinterpret_cast<const Dictionary*>(raw_ + 8);
  }
  // Converts the value into an (empty) array or dictionary first if it is not one.
  Array& mutableArray();
  Dictionary& mutableDict();
  // Seconds since 2001 for a date, 0 otherwise.
  double dateValue() const;
  std::span<const uint8_t> bytes() const;
  // Empty unless an object.
  ObjectPtr object() const;
  template <class T>
  std::shared_ptr<const T> as() const {
    return std::dynamic_pointer_cast<const T>(object());
  }

  // Property-list style text: strings as they are at the top, quoted inside containers.
  std::string description() const;
  // Name of the value's class for messages ("NSString"-like names are not used: "String", ...).
  std::string className() const;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  friend class Array;
  friend class Dictionary;
  friend class detail::DocumentArena;
  static constexpr size_t kInlineString = kInlineText;
  static const Array& emptyArray();
  static const Dictionary& emptyDictionary();
  // Two whole words, so that a copy of the value read back at once as two
  // words is served from these stores.
  void init(Kind k) noexcept {
    const uint64_t lo = uint8_t(k), hi = 0;
    __builtin_memcpy(raw_, &lo, sizeof lo);
    __builtin_memcpy(raw_ + 8, &hi, sizeof hi);
  }
  // Strings and numbers that own a block say so in their second byte; the
  // other kinds that can own one hold a pointer, null when they do not.
  static constexpr uint8_t kOwnsBlock = 0x80;
  static constexpr unsigned kPointerKinds =
      1u << unsigned(Kind::Array) | 1u << unsigned(Kind::Dictionary) | 1u << unsigned(Kind::Data) |
      1u << unsigned(Kind::Object);
  bool isHeap() const {
    if (raw_[1] & kOwnsBlock) return true;
    if (!((1u << raw_[0]) & kPointerKinds)) return false;
    uint64_t p;
    __builtin_memcpy(&p, raw_ + 8, sizeof p);
    return p != 0;
  }
  void retain() const noexcept;
  void release() noexcept {
    if (isHeap()) releaseHeap();
  }
  void releaseHeap() noexcept;
  // Made in two words and stored once each (see init).
  void initInlineString(const char* s, size_t n) noexcept {
    uint64_t text = 0;  // the first eight bytes, zero-padded
    uint64_t hi = 0;    // bytes 6 to 13
    if (n >= 8) {
      uint64_t last;
      __builtin_memcpy(&text, s, 8);
      __builtin_memcpy(&last, s + n - 8, 8);
      hi = last >> (8 * (kInlineString - n));
    } else if (n >= 4) {
      uint32_t first, last;
      __builtin_memcpy(&first, s, 4);
      __builtin_memcpy(&last, s + n - 4, 4);
      text = first | uint64_t(last) << (8 * (n - 4));
      hi = text >> 48;
    } else if (n > 0) {
      text = uint64_t(uint8_t(s[0])) | uint64_t(uint8_t(s[n / 2])) << (8 * (n / 2)) |
             uint64_t(uint8_t(s[n - 1])) << (8 * (n - 1));
    }
    const uint64_t lo = uint64_t(Kind::String) | uint64_t(n) << 8 | text << 16;
    __builtin_memcpy(raw_, &lo, sizeof lo);
    __builtin_memcpy(raw_ + 8, &hi, sizeof hi);
  }
  void initHeapString(std::string_view s);
  std::string_view blockStr() const;
  void initNumber(uint64_t mantissa, int32_t exponent, bool negative) noexcept {
    init(Kind::Number);
    raw_[1] = negative ? 1 : 0;
    __builtin_memcpy(raw_ + 4, &exponent, sizeof exponent);
    __builtin_memcpy(raw_ + 8, &mantissa, sizeof mantissa);
  }
  void* ptr() const {
    void* p;
    __builtin_memcpy(&p, raw_ + 8, sizeof p);
    return p;
  }
  void setPtr(void* p) { __builtin_memcpy(raw_ + 8, &p, sizeof p); }
  uint64_t u64() const;
  void setU64(uint64_t v);

  // [0] kind, [1] string: inline length or 0xFF for a block; number: bit 0 sign, bit 7 boxed;
  // [2..15] inline string bytes; [4..7] decimal exponent; [8..15] payload.
  alignas(8) uint8_t raw_[16];
};

struct Dictionary::Entry {
  Value key;  // always a string
  Value value;
};

static_assert(sizeof(Value) == 16);

// The blocks that strings and containers keep their contents in; the
// accessors that every reader calls are inline.
namespace detail {

// A block that a parsed document keeps with its others in one arena (see
// DocumentArena) has kInArena set in refs, which then never changes: the
// block's references are counted by the arena, and the rest of refs says
// where the arena is. Such a block counts as shared, so it is never written.
struct RefCounted {
  static constexpr uint32_t kInArena = 0x80000000u;
  mutable std::atomic<uint32_t> refs{1};
};

struct StringRep : RefCounted {
  uint32_t size = 0;
  char* chars() { return reinterpret_cast<char*>(this + 1); }
};

struct ArrayRep : RefCounted {
  uint32_t size = 0;
  uint32_t capacity = 0;
  uint32_t blockBytes = 0;  // what the rep's own block was allocated with
  Value* items = nullptr;
  Value* inlineItems() { return reinterpret_cast<Value*>(this + 1); }
};

struct DictRep : RefCounted {
  uint32_t size = 0;
  uint32_t capacity = 0;
  uint32_t blockBytes = 0;  // what the rep's own block was allocated with
  Dictionary::Entry* items = nullptr;
  // Open addressing over a power-of-two number of slots set by the capacity:
  // entry position + 1, 0 = free. Large dictionaries only, made by the first
  // lookup that needs it (from any thread that reads the dictionary, so it is
  // published once, atomically) or by adopt for very large ones.
  mutable std::atomic<uint32_t*> index{nullptr};
  bool indexInBlock = false;  // adopt places the index after the entries, in the rep's own block
  Dictionary::Entry* inlineItems() { return reinterpret_cast<Dictionary::Entry*>(this + 1); }
};

}  // namespace detail

inline size_t Array::size() const { return rep_ ? rep_->size : 0; }
inline const Value& Array::operator[](size_t i) const { return rep_->items[i]; }
inline const Value* Array::begin() const { return rep_ ? rep_->items : nullptr; }
inline const Value* Array::end() const { return rep_ ? rep_->items + rep_->size : nullptr; }

inline std::string_view Value::blockStr() const {
  auto* rep = static_cast<detail::StringRep*>(ptr());
  return {rep->chars(), rep->size};
}

inline size_t Dictionary::size() const { return rep_ ? rep_->size : 0; }
inline const Dictionary::Entry* Dictionary::begin() const { return rep_ ? rep_->items : nullptr; }
inline const Dictionary::Entry* Dictionary::end() const {
  return rep_ ? rep_->items + rep_->size : nullptr;
}
// Values are made word by word, their first byte the low one of the first word.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

}  // namespace flumora
