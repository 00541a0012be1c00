/*
 * Tests for QVJsonWriter: fragments and container-only objects, integer and decimal text, escape
 * scanning, error traces, sorted and indented output, depth limits, reuse of one writer, and the
 * append steps. Objects implementing JsonProxy stand for another value, which the writer writes in
 * their place, nesting included. Error traces are read through traceOf, which also flags any error
 * outside the JSON domain or not chained to the one before it. Each test mostly reuses a single
 * writer, so each expectation also checks that no state from an earlier write leaks into a later
 * one.
 */
#include "encoding/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "encoding/error.h"
#include "encoding/json_proxy.h"
#include "json_test_support.h"

using namespace flumora;
using namespace flumora::encoding;
using namespace flumora::encoding::testing;
using namespace std::string_literals;

namespace {

// Each literal passed here must parse, since the result of fromLiteral is dereferenced without a
// check.
Value dec(std::string_view literal) { return Value(*Decimal::fromLiteral(literal)); }

// An object that stands for another value.
class Proxied : public Object, public JsonProxy {
 public:
  explicit Proxied(Value v) : value_(std::move(v)) {}
  std::string className() const override { return "Proxied"; }
  // Returns the stored value unchanged; the writer then writes that value, and a proxied proxy is
  // followed again, as the [2] case in ObjectsMustBeContainers shows.
  Value proxyForJson() const override { return value_; }

 private:
  Value value_;
};

// A proxy whose value is the proxy itself.
class SelfProxy : public Object, public JsonProxy, public std::enable_shared_from_this<SelfProxy> {
 public:
  std::string className() const override { return "SelfProxy"; }
  // Requires the object to be owned by a shared_ptr, as every use here makes it with make_shared.
  // Following this proxy never reaches a non-proxy value: at the top of stringWithObject that
  // gives code 4, inside an array code 7.
  Value proxyForJson() const override { return Value(ObjectPtr(shared_from_this())); }
};

Value proxied(Value v) { return Value(ObjectPtr(std::make_shared<Proxied>(std::move(v)))); }

TEST(JsonWriter, FragmentsOfEveryKind) {
  // Decimal cases show the written form: trailing fraction zeros dropped ("12.3400" to "12.34"), a
  // positive exponent expanded ("1.50e3" to "1500"), "-0" written as "0", and a large negative
  // exponent kept ("1e-300").
  const std::pair<Value, std::string> cases[] = {
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(1), "1"},
      {Value(-42), "-42"},
      {Value(std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {Value(0), "0"},
      {Value(std::numeric_limits<long long>::max()), "9223372036854775807"},
      {dec("1"), "1"},
      // Integers around the eight-digit steps they are written in.
      {dec("-0"), "0"},
      {dec("10"), "10"},
      {dec("99999999"), "99999999"},
      {dec("-100000000"), "-100000000"},
      {dec("100000001"), "100000001"},
      {dec("1000000000000000"), "1000000000000000"},
      {dec("9999999999999999"), "9999999999999999"},
      {dec("10000000000000000"), "10000000000000000"},
      {dec("12345678901234567"), "12345678901234567"},
      {dec("18446744073709551615"), "18446744073709551615"},
      {dec("-18446744073709551616"), "-18446744073709551616"},
      {dec("-1.50"), "-1.5"},
      // Fractions: digits on both sides of the point, at 64 bits and past them.
      {dec("0.5"), "0.5"},
      {dec("12.3400"), "12.34"},
      {dec("1.50e3"), "1500"},
      {dec("-65.613616999999977"), "-65.613616999999977"},
      {dec("18446744073709551615e-10"), "1844674407.3709551615"},
      {dec("123456789012345678901.5"), "123456789012345678901.5"},
      {dec("-12345678901234567890123.5"), "-12345678901234567890123.5"},
      {dec("123456789012345678901234.5"), "123456789012345678901234.5"},
      {dec("123456789012345678901234567890"), "123456789012345678901234567890"},
      {dec("1e-300"), "1e-300"},
      {Value(0.1), "0.1"},
      {Value(-2.5e-300), "-2.5e-300"},
      {Value(), "null"},
      {Value(Array{}), "[]"},
      {Value(Dictionary{}), "{}"},
      {Value("abc"), "\"abc\""},
      {Value("a/b\x7f\xc3\xa9"), "\"a/b\x7f\xc3\xa9\""},
      {Value("\"\\\t\n\r\b\f"), R"("\"\\\t\n\r\b\f")"},
      {Value("\x01\x1f"), R"("\u0001\u001f")"},
      {Value(std::string_view("a\0b", 3)), R"("a\u0000b")"},
      {Value("0123456789abcdef0123456789\"abcdef\x01z"),
       R"("0123456789abcdef0123456789\"abcdef\u0001z")"},
      {Value(Array{1, "x", Value(), Array{}, Dictionary{{"k", false}}}),
       R"([1,"x",null,[],{"k":false}])"},
      {proxied(Value(Dictionary{{"p", 1}})), R"({"p":1})"},
      {Value(Array{proxied(Value("s"))}), R"(["s"])"},
  };
  QVJsonWriter writer;
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    auto text = writer.stringWithFragment(value);
    // The streamed message is only built when the assertion fails, so errorTrace is only read, and
    // at(0) only indexed, after a failed write.
    ASSERT_TRUE(text) << traceOf(writer.errorTrace()).at(0).second;
    EXPECT_EQ(*text, expected);
  }
}

TEST(JsonWriter, IntegersOfEveryLength) {
  // Integers are written eight digits at a time, their length found from the
  // digits: every length, with zeros leading a group or inside it.
  QVJsonWriter writer;
  uint64_t power = 1;
  for (int digits = 1; digits <= 20; ++digits, power *= 10) {
    // For three digits power is 100 and n runs 100, 101, 199, 170, 999. At twenty digits power*2-1
    // and power*10-1 wrap past 2^64 and fall below power, so only power, power+1 and 1.7e19 are
    // kept.
    for (uint64_t n : {power, power + 1, power * 2 - 1, power + power / 10 * 7, power * 10 - 1}) {
      if (digits == 20 && n < power) continue;  // past the 64-bit range
      const std::string text = std::to_string(n);
      // The third argument gives the sign, as the expected texts show, so magnitudes up to 2^64-1
      // are also checked with a minus sign.
      EXPECT_EQ(writer.stringWithFragment(Value::number(n, 0, false)), text);
      EXPECT_EQ(writer.stringWithFragment(Value::number(n, 0, true)), "-" + text);
      if (n <= uint64_t(std::numeric_limits<long long>::max())) {
        EXPECT_EQ(writer.stringWithFragment(Value((long long)n)), text);
      }
    }
  }
}

TEST(JsonWriter, EveryByteThatNeedsAnEscapeIsFoundAtAnyLengthAndPlace) {
  // Texts are checked a word or a block at a time; each byte must still be
  // found wherever it falls, in values and in keys alike. The neighbours of
  // each escaped byte must not be.
  const std::pair<char, std::string> special[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}};
  // Bytes next to the escaped ones in value (space after 0x1f, '!' and '#' around '"', '[' and ']'
  // around backslash) and bytes of 0x7f or more, all of which are written as they are.
  const char plain[] = {' ', '!', '#', '[', ']', '\x7f', '\xa0', '\xdc'};
  QVJsonWriter writer;
  // Every length from 1 to 40 and every position, so the byte falls both in full scanned chunks
  // and in the leftover tail.
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t at = 0; at < n; ++at) {
      for (const auto& [byte, escaped] : special) {
        std::string text(n, 'a'), expected;
        text[at] = byte;
        expected = "\"" + std::string(at, 'a') + escaped + std::string(n - at - 1, 'a') + "\"";
        EXPECT_EQ(writer.stringWithFragment(Value(text)), expected) << n << " " << at;
        // The same text as a key must be escaped in the same way.
        EXPECT_EQ(writer.stringWithFragment(Value(Dictionary{{text, 1}})), "{" + expected + ":1}")
            << n << " " << at;
      }
      for (char byte : plain) {
        std::string text(n, 'a');
        text[at] = byte;
        EXPECT_EQ(writer.stringWithFragment(Value(text)), "\"" + text + "\"") << n << " " << at;
        EXPECT_EQ(writer.stringWithFragment(Value(Dictionary{{text, 1}})), "{\"" + text + "\":1}")
            << n << " " << at;
      }
    }
  }
}

TEST(JsonWriter, ObjectsMustBeContainers) {
  QVJsonWriter writer;
  EXPECT_FALSE(writer.stringWithObject(Value("abc")));
  // A string is a valid fragment but not a valid object; the failure is code 4.
  EXPECT_EQ(traceOf(writer.errorTrace()), (Trace{{4, "Not valid type for JSON"}}));
  EXPECT_EQ(writer.stringWithFragment(Value("abc")), "\"abc\"");
  // A successful write leaves no error trace from the failed one before it.
  EXPECT_EQ(writer.errorTrace(), nullptr);

  EXPECT_EQ(writer.stringWithObject(proxied(Value(Array{1}))), "[1]");
  EXPECT_EQ(writer.stringWithObject(proxied(proxied(Value(Array{2})))), "[2]");
  // A proxy whose value cannot be written: the reasons are replaced by code 4.
  EXPECT_FALSE(writer.stringWithObject(proxied(Value(Array{Value::date(0)}))));
  EXPECT_EQ(traceOf(writer.errorTrace()), (Trace{{4, "Not valid type for JSON"}}));
  EXPECT_FALSE(writer.stringWithObject(proxied(Value(7))));
  EXPECT_EQ(traceOf(writer.errorTrace()), (Trace{{4, "Not valid type for JSON"}}));
  // At the top level the self-proxy also gives code 4 and nothing more.
  EXPECT_FALSE(writer.stringWithObject(Value(ObjectPtr(std::make_shared<SelfProxy>()))));
  EXPECT_EQ(traceOf(writer.errorTrace()), (Trace{{4, "Not valid type for JSON"}}));
}

TEST(JsonWriter, UnsupportedValuesFailTheWholeWrite) {
  auto error = Error::make("d", 1, "e");
  // Inside dictionaries, each enclosing dictionary adds one "Unsupported value for key" error
  // after the cause, innermost first; arrays and proxies add none, so their trace is the cause
  // alone.
  const std::pair<Value, Trace> cases[] = {
      {Value::date(0), {{1, "JSON serialisation not supported for Date"}}},
      {Value::data("ab"), {{1, "JSON serialisation not supported for Data"}}},
      {Value(ObjectPtr(error)), {{1, "JSON serialisation not supported for Error"}}},
      {Value(std::nan("")), {{1, "JSON serialisation not supported for Number"}}},
      {Value(-HUGE_VAL), {{1, "JSON serialisation not supported for Number"}}},
      {Value(Array{1, Value::date(0)}), {{1, "JSON serialisation not supported for Date"}}},
      {Value(Dictionary{{"a", 1}, {"d", Value::date(0)}}),
       {{1, "JSON serialisation not supported for Date"},
        {1, "Unsupported value for key d in object"}}},
      {Value(Dictionary{{"o", Dictionary{{"i", Array{Value::date(0)}}}}}),
       {{1, "JSON serialisation not supported for Date"},
        {1, "Unsupported value for key i in object"},
        {1, "Unsupported value for key o in object"}}},
      {Value(Array{proxied(Value(Array{Value::date(0)}))}),
       {{1, "JSON serialisation not supported for Date"}}},
      {Value(Array{Value(ObjectPtr(std::make_shared<SelfProxy>()))}), {{7, "Nested too deep"}}},
  };
  QVJsonWriter writer;
  for (const auto& [value, trace] : cases) {
    // The first trace entry labels each case.
    SCOPED_TRACE(trace.front().second);
    EXPECT_FALSE(writer.stringWithFragment(value));
    EXPECT_EQ(traceOf(writer.errorTrace()), trace);
  }
}

TEST(JsonWriter, HumanReadableAndSortedKeys) {
  QVJsonWriter writer;
  EXPECT_FALSE(writer.humanReadable());
  EXPECT_FALSE(writer.sortKeys());
  // Defaults: compact output, keys in insertion order, and a depth limit of 512.
  EXPECT_EQ(writer.maxDepth(), 512u);

  Value keys(Dictionary{{"b", 1}, {"a", 2}, {"c", 3}});
  EXPECT_EQ(writer.stringWithObject(keys), R"({"b":1,"a":2,"c":3})");
  writer.setSortKeys(true);
  // Sorting compares bytes, so "Z" (0x5a) precedes "a" (0x61) and the 0xc3 lead byte comes last.
  EXPECT_EQ(writer.stringWithObject(keys), R"({"a":2,"b":1,"c":3})");
  // Byte order: upper case before lower case, multi-byte characters last.
  EXPECT_EQ(
      writer.stringWithObject(Value(Dictionary{{"\xc3\xa9", 1}, {"a", 2}, {"Z", 3}, {"B", 4}})),
      "{\"B\":4,\"Z\":3,\"a\":2,\"\xc3\xa9\":1}");

  writer.setSortKeys(false);
  writer.setHumanReadable(true);
  // Readable output indents two spaces per level and puts " : " between key and value; empty
  // containers stay on one line.
  EXPECT_EQ(writer.stringWithObject(Value(Dictionary{{"a", Array{1, 2}}})),
            "{\n  \"a\" : [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(writer.stringWithObject(Value(Array{})), "[]");
  EXPECT_EQ(writer.stringWithObject(Value(Dictionary{})), "{}");
  EXPECT_EQ(writer.stringWithObject(Value(Array{Dictionary{}, Array{}})), "[\n  {},\n  []\n]");
  // After the readable writes, indent() holds only a newline.
  EXPECT_EQ(writer.indent(), "\n");
}

// An array nested depth times.
Value deepArray(size_t depth) {
  Value v(Array{});
  // Wraps the value from the inside out: depth 3 gives [[[]]].
  for (size_t i = 1; i < depth; ++i) v = Value(Array::adopt(&v, 1));
  return v;
}

// Takes a deep value apart level by level: letting it go at once would recurse
// once per level.
void dismantle(Value& v) {
  while (v.isArray() && !v.array().empty()) {
    // The inner value is moved out before the assignment, so freeing the outer array drops only a
    // moved-from element instead of the whole chain below it.
    Value inner = std::move(v.mutableArray().mutableAt(0));
    v = std::move(inner);
  }
}

TEST(JsonWriter, DepthLimit) {
  QVJsonWriter writer;
  // Depth 512 fits the limit and 513 does not; as arrays add no errors, the trace is the single
  // code 7.
  EXPECT_TRUE(writer.stringWithObject(deepArray(512)));
  EXPECT_FALSE(writer.stringWithObject(deepArray(513)));
  EXPECT_EQ(traceOf(writer.errorTrace()), (Trace{{7, "Nested too deep"}}));

  Value objects(Dictionary{});
  // 512 wraps around an empty dictionary make 513 levels; the trace is the depth error plus one
  // key error for each of the 512 enclosing dictionaries.
  for (int i = 1; i < 513; ++i) objects = Value(Dictionary{{"k", objects}});
  EXPECT_FALSE(writer.stringWithObject(objects));
  Trace trace = traceOf(writer.errorTrace());
  ASSERT_EQ(trace.size(), 513u);
  EXPECT_EQ(trace.front().first, 7);
  EXPECT_EQ(trace.back(),
            (std::pair<long, std::string>{1, "Unsupported value for key k in object"}));

  // With max depth 0 the limit becomes kJsonDepthCeiling, and a value exactly that deep is still
  // written.
  writer.setMaxDepth(0);
  EXPECT_TRUE(writer.stringWithObject(deepArray(kJsonDepthCeiling)));
}

TEST(JsonWriter, DeepValueStopsAtTheCeilingWithoutExhaustingTheStack) {
  // Far deeper than the ceiling: the write must stop there with code 7 rather than recurse a
  // million levels.
  Value deep = deepArray(1'000'000);
  QVJsonWriter writer;
  writer.setMaxDepth(0);
  EXPECT_FALSE(writer.stringWithObject(deep));
  EXPECT_EQ(traceOf(writer.errorTrace()), (Trace{{7, "Nested too deep"}}));
  // Taken apart by hand so that its destruction does not recurse once per level.
  dismantle(deep);
}

TEST(JsonWriter, ReusedWriterGivesEachTextWhole) {
  // A writer keeps the room it builds texts in from one write to the next
  // (up to a bound): a text after a longer one, or after a failed one, holds
  // nothing of them.
  auto text = [](size_t n) {
    return Value(Array{std::string(n, 'a'), Dictionary{{"k", int64_t(n)}}});
  };
  auto expected = [](size_t n) {
    return "[\"" + std::string(n, 'a') + "\",{\"k\":" + std::to_string(n) + "}]";
  };
  QVJsonWriter writer;
  // Sizes alternate large and small, including several megabytes and zero, so a short text follows
  // a longer one each time.
  for (size_t n : {size_t(100000), size_t(3), size_t(5) << 20, size_t(0), size_t(40000)}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(writer.stringWithObject(text(n)), expected(n));
    // This write puts a 70000-byte string into the text before the date fails it; none of that may
    // appear in the next text.
    EXPECT_FALSE(writer.stringWithObject(Array{std::string(70000, 'f'), Value::date(0)}));
    EXPECT_EQ(writer.stringWithObject(text(n + 1)), expected(n + 1));
  }
}

TEST(JsonWriter, InnerStepsAppendAtTheCurrentDepth) {
  QVJsonWriter writer;
  // The append steps add to the caller's string without clearing it, so the leading "x" must
  // survive.
  std::string out = "x";
  EXPECT_TRUE(writer.appendString("a\"b", out));
  EXPECT_TRUE(writer.appendArray(Array{1, "2"}, out));
  EXPECT_TRUE(writer.appendDictionary(Dictionary{{"k", Value()}}, out));
  EXPECT_TRUE(writer.appendValue(Value(true), out));
  EXPECT_EQ(out, R"(x"a\"b"[1,"2"]{"k":null}true)");
  // A failing append step reports through errorTrace just as a full write does.
  EXPECT_FALSE(writer.appendValue(Value::date(0), out));
  EXPECT_EQ(traceOf(writer.errorTrace()),
            (Trace{{1, "JSON serialisation not supported for Date"}}));
}

}  // namespace
