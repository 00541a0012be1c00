/*
 * Holds a decimal number as a 128-bit unsigned mantissa, a 32-bit power-of-ten exponent and a
 * separate sign, with at most kMaxDigits (38) significant digits. fromLiteral parses JSON-style
 * number text, rounding half to even past the 38th digit, and fromDouble goes through the shortest
 * to_chars text. Equality and comparison both work on normalized() copies, where trailing zeros
 * move into the exponent, so 1.50 and 15e-1 are equal. format writes plain, fixed-point or
 * exponent text into a kMaxText buffer that appendTo and toString wrap.
 */
#include "encoding/decimal.h"

#include "encoding/decimal_digits.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace flumora {

namespace {

using u128 = uint128_t;

constexpr u128 pow10u128(int n) {
  u128 r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

constexpr u128 kMantissaLimit = pow10u128(Decimal::kMaxDigits);  // 10^38

// Writes the decimal digits of v into buf (no terminator), returns the count.
int digitsOf(u128 v, char* buf) {
  char tmp[40];
  int n = 0;
  if (v == 0) {
    buf[0] = '0';
    return 1;
  }
  while (v > std::numeric_limits<uint64_t>::max()) {
    tmp[n++] = char('0' + int(v % 10));
    v /= 10;
  }
  uint64_t w = uint64_t(v);
  while (w != 0) {
    tmp[n++] = char('0' + int(w % 10));
    w /= 10;
  }
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  return n;
}

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

Decimal::Decimal(u128 mantissa, int32_t exponent, bool negative)
    : mantissa_(mantissa), exponent_(exponent), negative_(negative) {}

Decimal Decimal::fromInt(int64_t v) {
  bool neg = v < 0;
  // Negating after adding one keeps INT64_MIN in range: -(MIN+1) is INT64_MAX, and adding one in
  // 128 bits gives 2^63.
  u128 m = neg ? u128(-(v + 1)) + 1 : u128(v);
  return Decimal(m, 0, neg);
}

std::optional<Decimal> Decimal::fromDouble(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  char buf[64];
  // Shortest round-trip text, such as "0.1" or "1e+300", both of which fromLiteral accepts.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return fromLiteral(std::string_view(buf, size_t(res.ptr - buf)));
}

std::optional<Decimal> Decimal::fromLiteral(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool neg = false;
  if (p != end && *p == '-') {
    neg = true;
    ++p;
  }
  if (p == end || *p < '0' || *p > '9') return std::nullopt;
  // A leading zero followed by another digit, as in "01" or "-007", is rejected.
  if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;

  // Fast path: up to 19 significant digits accumulate in 64 bits.
  uint64_t m64 = 0;
  u128 m = 0;
  int sig = 0;          // significant digits kept in the mantissa
  int64_t exp = 0;      // adjustment from digits dropped or after the point
  int roundDigit = -1;  // first dropped digit, for rounding
  bool stickyNonZero = false;
  // Leading zeros only shift the exponent when after the point: "0.05" skips the integer zero, the
  // fraction zero makes exp -1, and the 5 makes mantissa 5 with exp -2, giving 5e-2.
  auto take = [&](int d, bool fraction) {
    if (sig == 0 && d == 0) {  // leading zero: not significant
      if (fraction) --exp;
      return;
    }
    if (sig < 19) {
      m64 = m64 * 10 + uint64_t(d);
      ++sig;
      // At the 19th digit the 64-bit value moves into m, where later digits continue; shorter
      // literals are copied over at the end.
      if (sig == 19) m = m64;
      if (fraction) --exp;
    } else if (sig < kMaxDigits) {
      m = m * 10 + u128(d);
      ++sig;
      if (fraction) --exp;
    } else {
      // Past 38 digits, the first dropped digit decides rounding and any later non-zero digit
      // breaks a tie; dropped integer digits still raise the exponent, dropped fraction digits do
      // not.
      if (roundDigit < 0)
        roundDigit = d;
      else if (d != 0)
        stickyNonZero = true;
      if (!fraction) ++exp;
    }
  };
  while (p != end && *p >= '0' && *p <= '9') take(*p++ - '0', false);
  if (p != end && *p == '.') {
    ++p;
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    while (p != end && *p >= '0' && *p <= '9') take(*p++ - '0', true);
  }
  int64_t litExp = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool eneg = false;
    if (p != end && (*p == '+' || *p == '-')) eneg = *p++ == '-';
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    while (p != end && *p >= '0' && *p <= '9') {
      // Growth stops past 2^40 so the exponent cannot overflow; "1e99999999999999" then fails the
      // 32-bit range check below.
      if (litExp < (int64_t(1) << 40)) litExp = litExp * 10 + (*p - '0');
      ++p;
    }
    if (eneg) litExp = -litExp;
  }
  if (p != end) return std::nullopt;
  if (sig < 19) m = m64;
  // All-zero literals such as "-0.000e5" give zero with exponent 0, keeping the sign.
  if (sig == 0) return Decimal(0, 0, neg);

  // Half to even: a dropped 5 with nothing after it rounds up only an odd mantissa. A carry to
  // 10^38 drops a digit into the exponent.
  if (roundDigit > 5 || (roundDigit == 5 && (stickyNonZero || (m & 1)))) {
    ++m;
    if (m == kMantissaLimit) {
      m /= 10;
      ++exp;
    }
  }
  int64_t e = exp + litExp;
  if (e < std::numeric_limits<int32_t>::min() || e > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return Decimal(m, int32_t(e), neg);
}

Decimal Decimal::normalized() const {
  // Every zero normalizes to positive with exponent 0, so -0 equals 0.
  if (mantissa_ == 0) return Decimal(0, 0, false);
  u128 m = mantissa_;
  int64_t e = exponent_;
  // Mantissas that fit 64 bits avoid 128-bit division; the exponent cap may leave some zeros in
  // the mantissa.
  if (m <= std::numeric_limits<uint64_t>::max()) {
    uint64_t w = uint64_t(m);
    while (w % 10 == 0 && e < std::numeric_limits<int32_t>::max()) {
      w /= 10;
      ++e;
    }
    m = w;
  } else {
    while (m % 10 == 0 && e < std::numeric_limits<int32_t>::max()) {
      m /= 10;
      ++e;
    }
  }
  return Decimal(m, int32_t(e), negative_);
}

bool Decimal::isInteger() const {
  Decimal n = normalized();
  return n.mantissa_ == 0 || n.exponent_ >= 0;
}

int64_t Decimal::intValue() const {
  constexpr u128 kMax = u128(std::numeric_limits<int64_t>::max());
  u128 m = mantissa_;
  if (exponent_ >= 0) {
    // Multiplies only while the value fits int64, then stops, so 1e30 clamps to INT64_MAX below.
    for (int32_t i = 0; i < exponent_ && m != 0; ++i) {
      if (m > kMax) break;
      m *= 10;
    }
  } else if (exponent_ < -kMaxDigits) {
    m = 0;
  } else {
    m /= pow10u128(-exponent_);
  }
  if (negative_) return m > kMax ? std::numeric_limits<int64_t>::min() : -int64_t(m);
  return m > kMax ? std::numeric_limits<int64_t>::max() : int64_t(m);
}

double Decimal::doubleValue() const {
  // Both the mantissa (at most 2^53) and the power of ten (up to 10^22) are exact doubles, so one
  // rounding gives the correctly rounded result: 125e-2 becomes 125 / 100 = 1.25.
  if (mantissa_ <= (u128(1) << 53) && exponent_ >= -22 && exponent_ <= 22) {
    double d = double(uint64_t(mantissa_));
    d = exponent_ >= 0 ? d * kPow10[exponent_] : d / kPow10[-exponent_];
    return negative_ ? -d : d;
  }
  // Otherwise the text "digits e exponent" goes through from_chars, which rounds correctly; at
  // most 52 characters fit the 64-byte buffer.
  char buf[64];
  int n = 0;
  if (negative_) buf[n++] = '-';
  n += digitsOf(mantissa_, buf + n);
  buf[n++] = 'e';
  auto r = std::to_chars(buf + n, buf + sizeof buf, exponent_);
  double d = 0;
  auto res = std::from_chars(buf, r.ptr, d);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves d unchanged on overflow and underflow.
    bool big = exponent_ > 0;
    // The exponent's sign tells the two apart: 1e400 becomes infinity, 1e-400 becomes 0.
    d = big ? std::numeric_limits<double>::infinity() : 0.0;
    return negative_ ? -d : d;
  }
  return d;
}

char* Decimal::format(char* out) const {
  if (mantissa_ == 0) {
    *out = '0';
    return out + 1;
  }
  char* p = out;
  if (negative_) *p++ = '-';
  // An exponent of 0 writes the mantissa as is, trailing zeros included, so 100 stays "100".
  if (exponent_ == 0 && mantissa_ <= std::numeric_limits<uint64_t>::max()) {
    // An integer, as every integer literal reads: its digits are its text.
    return digits::writeUnsigned(p, uint64_t(mantissa_));
  }
  // Zeros after the digits, so that the pieces below are copied at fixed
  // lengths of whole words (out has room for them: kMaxText is ample).
  char digits[48] = {};
  int nd;
  int64_t e = exponent_;
  if (mantissa_ <= std::numeric_limits<uint64_t>::max()) {
    // The common case, without 128-bit division: the digits, then the
    // trailing zeros moved into the exponent as normalized() would.
    nd = int(digits::writeUnsigned(digits, uint64_t(mantissa_)) - digits);
    // Mantissa 1500 with exponent -3 trims to digits "15" with e -1.
    while (digits[nd - 1] == '0' && e < std::numeric_limits<int32_t>::max()) {
      --nd;
      ++e;
    }
  } else {
    Decimal n = normalized();
    nd = digitsOf(n.mantissa_, digits);
    e = n.exponent_;
  }
  // The count of digits before the decimal point: "15" with e -1 gives 1, so "1.5".
  int64_t point = nd + e;  // position of the decimal point after the first digit group
  // Non-negative exponents up to 40 integer digits are written in full: 15e2 becomes "1500".
  if (e >= 0 && point <= 40) {
    std::memcpy(p, digits, size_t(nd));
    std::memset(p + nd, '0', size_t(e));
    return p + point;
  }
  // Fixed point only down to five leading fraction zeros: 5e-6 becomes "0.000005", while 5e-7
  // falls through to "5e-7".
  if (e < 0 && point > -6) {
    if (point > 0) {
      // At most 20 digits of 64 bits, or up to 38 of 128 (point is below nd).
      if (nd <= 24) {
        std::memcpy(p, digits, 24);
        p[point] = '.';
        std::memcpy(p + point + 1, digits + point, 24);
      } else {
        std::memcpy(p, digits, size_t(point));
        p[point] = '.';
        std::memcpy(p + point + 1, digits + point, size_t(nd - point));
      }
      return p + nd + 1;
    }
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', size_t(-point));
    p += -point;
    std::memcpy(p, digits, size_t(nd));
    return p + nd;
  }
  *p++ = digits[0];
  if (nd > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, size_t(nd - 1));
    p += nd - 1;
  }
  *p++ = 'e';
  // The exponent of the first digit: mantissa 15 with exponent 49 has point 51, past 40, and
  // becomes "1.5e+50".
  int64_t x = point - 1;
  *p++ = x < 0 ? '-' : '+';
  return std::to_chars(p, p + 12, x < 0 ? -x : x).ptr;
}

size_t Decimal::appendTo(std::string& out) const {
  char text[kMaxText];
  size_t n = size_t(format(text) - text);
  out.append(text, n);
  return n;
}

std::string Decimal::toString() const {
  std::string s;
  appendTo(s);
  return s;
}

bool Decimal::operator==(const Decimal& other) const {
  // Normalizing first makes 150e-2 and 15e-1 compare equal.
  Decimal a = normalized(), b = other.normalized();
  return a.mantissa_ == b.mantissa_ && a.exponent_ == b.exponent_ && a.negative_ == b.negative_;
}

int Decimal::compare(const Decimal& other) const {
  Decimal a = normalized(), b = other.normalized();
  if (a.mantissa_ == 0 && b.mantissa_ == 0) return 0;
  int sa = a.mantissa_ == 0 ? 0 : (a.negative_ ? -1 : 1);
  int sb = b.mantissa_ == 0 ? 0 : (b.negative_ ? -1 : 1);
  if (sa != sb) return sa < sb ? -1 : 1;
  // Same sign, both non-zero: compare magnitudes by leading position, then digits.
  char da[40], db[40];
  int na = digitsOf(a.mantissa_, da), nb = digitsOf(b.mantissa_, db);
  // The digit count plus exponent gives each number's leading position: 0.5 has 0 and 0.05 has -1,
  // so 0.5 is larger; equal positions compare digits, padding the shorter with zeros.
  int64_t pa = na + int64_t(a.exponent_), pb = nb + int64_t(b.exponent_);
  int mag = 0;
  if (pa != pb) {
    mag = pa < pb ? -1 : 1;
  } else {
    int n = na > nb ? na : nb;
    for (int i = 0; i < n && mag == 0; ++i) {
      char ca = i < na ? da[i] : '0', cb = i < nb ? db[i] : '0';
      if (ca != cb) mag = ca < cb ? -1 : 1;
    }
  }
  // For two negatives the larger magnitude is the smaller number, so the result flips.
  return sa > 0 ? mag : -mag;
}

}  // namespace flumora
