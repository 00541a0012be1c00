/*
 * Tests Decimal: a sign, a mantissa of up to 128 bits and a 32-bit decimal exponent. It covers
 * parsing literals in the JSON number grammar, canonical printing and reading back, rounding past
 * 38 significant digits, integer and double conversions, conversion from doubles and numeric
 * comparison.
 */
#include "platform/core/decimal.h"

#include <gtest/gtest.h>

#include <cmath>

using flumora::Decimal;

TEST(Decimal, LiteralsKeepTheirValueAndPrintCanonically) {
  struct Case {
    const char* literal;
    const char* canonical;
  };
  // The cases show where plain form ends: a 1 followed by 39 zeros prints in full, 1e40 prints as
  // 1e+40; 0.000001 prints in full, 0.0000001 becomes 1e-7. "-0" prints as "0".
  const Case cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"-0.0e5", "0"},
      {"42", "42"},
      {"-17", "-17"},
      {"1.50", "1.5"},
      {"15e-1", "1.5"},
      {"-0.5E-3", "-0.0005"},
      {"1e21", "1000000000000000000000"},
      {"1e39", "1000000000000000000000000000000000000000"},
      {"1e40", "1e+40"},
      {"0.000001", "0.000001"},
      {"0.0000001", "1e-7"},
      {"123.456e2", "12345.6"},
      {"-65.613616999999977", "-65.613616999999977"},
      {"18446744073709551616", "18446744073709551616"},  // 2^64, past the 64-bit fast path
      {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
      {"2.5e-2147483647", "2.5e-2147483647"},
  };
  for (const Case& c : cases) {
    auto d = Decimal::fromLiteral(c.literal);
    ASSERT_TRUE(d) << c.literal;
    EXPECT_EQ(d->toString(), c.canonical) << c.literal;
    // The canonical text reads back as the same value.
    auto again = Decimal::fromLiteral(d->toString());
    ASSERT_TRUE(again) << c.canonical;
    EXPECT_EQ(*again, *d) << c.canonical;
  }
}

TEST(Decimal, TextIsTheSameWhateverTheMantissasWidth) {
  // Mantissas of up to 64 bits print without 128-bit arithmetic; the same
  // value with its mantissa scaled past 64 bits must print the same.
  struct Case {
    uint64_t mantissa;
    int32_t exponent;
    bool negative;
    const char* text;
  };
  const Case cases[] = {
      {1000, 0, false, "1000"},
      {18446744073709551615ull, 0, true, "-18446744073709551615"},
      {1200, -2, true, "-12"},
      {1230, -5, false, "0.0123"},
      {10, -7, false, "0.000001"},
      {10, -8, false, "1e-7"},
      {18446744073709551610ull, -1, false, "1844674407370955161"},
      {18446744073709551615ull, 3, true, "-18446744073709551615000"},
      {5, 36, false, "5000000000000000000000000000000000000"},
      {50, 39, false, "5e+40"},
  };
  for (const Case& c : cases) {
    Decimal narrow(c.mantissa, c.exponent, c.negative);
    // The same value with the mantissa times 10^19 and the exponent 19 lower. For example, 1000
    // with exponent 0 becomes 10^22 with exponent -19, which needs more than 64 bits.
    Decimal wide(flumora::uint128_t(c.mantissa) * 10000000000000000000ull, c.exponent - 19,
                 c.negative);
    EXPECT_EQ(narrow.toString(), c.text) << c.text;
    EXPECT_EQ(wide.toString(), c.text) << c.text;
  }
}

TEST(Decimal, RejectsTextOutsideTheGrammar) {
  for (const char* bad : {"", "-", "+1", "01", "1.", ".5", "1e", "1e+", "1x", "0x10", " 1",
                          "1e99999999999", "2.5e-2147483648"}) {
    EXPECT_FALSE(Decimal::fromLiteral(bad)) << bad;
  }
}

// Cases: 39 digits ending ...785 drop the 5 to the even 8; ...775 rounds up to ...78. 40 digits
// ending ...7851 are above half and become ...79 plus two zeros. Thirty-nine 9s and .9 carry over
// to 1 followed by 38 zeros.
TEST(Decimal, RoundsPast38SignificantDigitsHalfToEven) {
  struct Case {
    const char* literal;
    const char* canonical;
  };
  const Case cases[] = {
      // 39 digits ending in 5 with nothing after: round to even.
      {"123456789012345678901234567890123456785", "123456789012345678901234567890123456780"},
      {"123456789012345678901234567890123456775", "123456789012345678901234567890123456780"},
      {"1234567890123456789012345678901234567851", "1234567890123456789012345678901234567900"},
      {"99999999999999999999999999999999999999.9", "100000000000000000000000000000000000000"},
      {"0.12345678901234567890123456789012345678999", "0.12345678901234567890123456789012345679"},
  };
  for (const Case& c : cases) {
    auto d = Decimal::fromLiteral(c.literal);
    ASSERT_TRUE(d) << c.literal;
    EXPECT_EQ(d->toString(), c.canonical) << c.literal;
  }
}

TEST(Decimal, IntegerAndDoubleViews) {
  EXPECT_EQ(Decimal::fromLiteral("-12.9")->intValue(), -12);
  // intValue cuts toward zero (-12.9 gives -12), gives INT64_MAX or INT64_MIN for values out of
  // range, and gives 0 for tiny values.
  EXPECT_EQ(Decimal::fromLiteral("1e30")->intValue(), INT64_MAX);
  EXPECT_EQ(Decimal::fromLiteral("-1e30")->intValue(), INT64_MIN);
  EXPECT_EQ(Decimal::fromLiteral("1e-50")->intValue(), 0);
  EXPECT_EQ(Decimal::fromLiteral("0.1")->doubleValue(), 0.1);
  EXPECT_EQ(Decimal::fromLiteral("-65.613616999999977")->doubleValue(), -65.613616999999977);
  EXPECT_EQ(Decimal::fromLiteral("1.7976931348623157e308")->doubleValue(), 1.7976931348623157e308);
  // doubleValue goes to infinity above the double range and to 0 below it.
  EXPECT_TRUE(std::isinf(Decimal::fromLiteral("1e400")->doubleValue()));
  EXPECT_EQ(Decimal::fromLiteral("1e-400")->doubleValue(), 0.0);
  EXPECT_TRUE(Decimal::fromLiteral("1.000")->isInteger());
  EXPECT_FALSE(Decimal::fromLiteral("1.001")->isInteger());
}

TEST(Decimal, DoublesConvertToTheirShortestDecimal) {
  EXPECT_EQ(Decimal::fromDouble(0.1)->toString(), "0.1");
  EXPECT_EQ(Decimal::fromDouble(-2.5e-10)->toString(), "-2.5e-10");
  // NaN and infinity have no decimal form, so the result is empty.
  EXPECT_FALSE(Decimal::fromDouble(NAN));
  EXPECT_FALSE(Decimal::fromDouble(INFINITY));
}

TEST(Decimal, ComparesNumerically) {
  auto d = [](const char* s) { return *Decimal::fromLiteral(s); };
  EXPECT_EQ(d("1.5").compare(d("15e-1")), 0);
  EXPECT_EQ(d("-2").compare(d("1")), -1);
  EXPECT_EQ(d("-2").compare(d("-10")), 1);
  EXPECT_EQ(d("0.09").compare(d("0.1")), -1);
  EXPECT_EQ(d("100").compare(d("99.999")), 1);
  EXPECT_NE(d("1"), d("-1"));
}
