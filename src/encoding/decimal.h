#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flumora {

__extension__ typedef unsigned __int128 uint128_t;

// An exact decimal number: (-1)^negative * mantissa * 10^exponent.
//
// Built from a literal's text it keeps the value exactly up to 38 significant
// digits (the mantissa is 128 bits wide). Longer literals are rounded to 38
// significant digits, half to even; the exponent range is that of a signed
// 32-bit integer, and a literal whose exponent falls outside it is refused.
class Decimal {
 public:
  static constexpr int kMaxDigits = 38;

  Decimal() = default;
  Decimal(uint128_t mantissa, int32_t exponent, bool negative);

  static Decimal fromInt(int64_t v);
  // The shortest decimal that reads back as the same double; nullopt for NaN and infinities.
  static std::optional<Decimal> fromDouble(double v);
  // Parses the JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  static std::optional<Decimal> fromLiteral(std::string_view text);

  uint128_t mantissa() const { return mantissa_; }
  int32_t exponent() const { return exponent_; }
  bool negative() const { return negative_; }
  bool isZero() const { return mantissa_ == 0; }
  bool isInteger() const;

  // Truncates toward zero and saturates at the int64 range.
  int64_t intValue() const;
  // Correctly rounded.
  double doubleValue() const;

  // Canonical text: the same value always prints the same way. Integers of up
  // to 40 digits print as plain digits, small fractions as 0.000ddd, the rest as d.ddde±x.
  std::string toString() const;
  // Appends the canonical text; returns the number of characters written.
  size_t appendTo(std::string& out) const;
  // Writes the canonical text at out, which has room for kMaxText characters;
  // returns the end of what it wrote.
  static constexpr size_t kMaxText = 64;
  char* format(char* out) const;

  // Equal values compare equal whatever their literal form (1.50 == 1.5e0, -0 == 0).
  bool operator==(const Decimal& other) const;
  // Three-way numeric comparison: -1, 0 or 1.
  int compare(const Decimal& other) const;

 private:
  // Strips trailing zeros from the mantissa.
  Decimal normalized() const;

  uint128_t mantissa_ = 0;
  int32_t exponent_ = 0;
  bool negative_ = false;
};

}  // namespace flumora
