#include "encoding/json_parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "json_test_support.h"

using namespace flumora;
using namespace flumora::encoding;
using namespace flumora::encoding::testing;
using namespace std::string_literals;

namespace {
// How many more allocations succeed before one fails; -1: all do.
std::atomic<long> gAllocationsLeft{-1};
// Out of line, so that the compiler does not pair it with operator new.
[[gnu::noinline]] void releaseMemory(void* p) { std::free(p); }
}  // namespace

// Allocation that can be made to fail, for reading while memory runs out.
void* operator new(size_t n) {
  if (gAllocationsLeft.load(std::memory_order_relaxed) >= 0 &&
      gAllocationsLeft.fetch_sub(1, std::memory_order_relaxed) == 0)
    throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { releaseMemory(p); }
void operator delete(void* p, size_t) noexcept { releaseMemory(p); }
void operator delete[](void* p) noexcept { releaseMemory(p); }
void operator delete[](void* p, size_t) noexcept { releaseMemory(p); }

namespace {

struct FailureCase {
  std::string text;
  Trace trace;  // innermost first
};

const Trace kExpectedValue = {{3, "Expected value while parsing array"}};

Trace operator+(Trace a, const Trace& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every entry fails the same way as a fragment and as an object.
const FailureCase kFailures[] = {
    {"", {{11, "Unexpected end of string"}}},
    {"  \n", {{11, "Unexpected end of string"}}},
    {"[] x", {{10, "Garbage after JSON"}}},
    {"truex", {{10, "Garbage after JSON"}}},
    {"[1,]", {{9, "Trailing comma disallowed in array"}}},
    {"[1, \n]", {{9, "Trailing comma disallowed in array"}}},
    {R"({"a":1,})", {{9, "Trailing comma disallowed in object"}}},
    {"-", {{2, "No digits after initial minus"}}},
    {"-x", {{2, "No digits after initial minus"}}},
    {"01", {{2, "Leading 0 disallowed in number"}}},
    {"-01", {{2, "Leading 0 disallowed in number"}}},
    {"1.", {{2, "No digits after decimal point"}}},
    {"1.e5", {{2, "No digits after decimal point"}}},
    {"1e+", {{2, "No digits after exponent"}}},
    {"1E", {{2, "No digits after exponent"}}},
    {"+1", {{2, "Leading + disallowed in number"}}},
    {"1e2147483648", {{2, "Failed creating decimal instance"}}},
    {"1.5e-2147483648", {{2, "Failed creating decimal instance"}}},
    {"12345678901234567890123e99999999999", {{2, "Failed creating decimal instance"}}},
    {"tru", {{3, "Expected 'true'"}}},
    {"fals", {{3, "Expected 'false'"}}},
    {"nulL", {{3, "Expected 'null'"}}},
    {"x", {{3, "Unrecognised leading character"}}},
    {"\xc3\xa9", {{3, "Unrecognised leading character"}}},
    {"[x]", Trace{{3, "Unrecognised leading character"}} + kExpectedValue},
    {"[1 x]", Trace{{3, "Unrecognised leading character"}} + kExpectedValue},
    {"[-]", Trace{{2, "No digits after initial minus"}} + kExpectedValue},
    // Literals inside containers, which are first compared as whole words.
    {"[nulL]", Trace{{3, "Expected 'null'"}} + kExpectedValue},
    {"[falsy]", Trace{{3, "Expected 'false'"}} + kExpectedValue},
    {"[1,tru", Trace{{3, "Expected 'true'"}} + kExpectedValue},
    {R"({"k":trUe})", {{3, "Expected 'true'"}, {3, "Object value expected for key: k"}}},
    {"[", {{11, "End of input while parsing array"}}},
    {"[1", {{11, "End of input while parsing array"}}},
    {"[1,", {{11, "End of input while parsing array"}}},
    {"[ ", Trace{{11, "Unexpected end of string"}} + kExpectedValue},
    {"{", {{11, "End of input while parsing object"}}},
    {R"({"a":1)", {{11, "End of input while parsing object"}}},
    {"{1:2}", {{3, "Object key string expected"}}},
    {"{\"a\tb\":1}", {{5, "Unescaped control character '0x9'"}, {3, "Object key string expected"}}},
    {R"({"a" 1})", {{3, "Expected ':' separating key and value"}}},
    {R"({"a":})", {{3, "Unrecognised leading character"}, {3, "Object value expected for key: a"}}},
    {R"({"k":[1,]})",
     {{9, "Trailing comma disallowed in array"}, {3, "Object value expected for key: k"}}},
    {R"([{"k":[x]}])",
     {{3, "Unrecognised leading character"},
      {3, "Expected value while parsing array"},
      {3, "Object value expected for key: k"},
      {3, "Expected value while parsing array"}}},
    // Strings and their escapes.
    {"\"a\tb\"", {{5, "Unescaped control character '0x9'"}}},
    {"\"abc", {{5, "Unescaped control character '0x0'"}}},
    {"\"ab\\n", {{11, "Unexpected EOF while parsing string"}}},
    {"\"ab\\", {{8, "Illegal escape sequence '0x0'"}}},
    {R"("\x")", {{8, "Illegal escape sequence '0x78'"}}},
    {"\"\\\xc3\xa9\"", {{8, "Illegal escape sequence '0xffc3'"}}},
    {R"("\udc00")",
     {{6, "Invalid high character in surrogate pair"}, {6, "Broken unicode character"}}},
    {R"("\ud800x")",
     {{6, "Missing low character in surrogate pair"}, {6, "Broken unicode character"}}},
    {R"("\ud800\x")",
     {{6, "Missing low character in surrogate pair"}, {6, "Broken unicode character"}}},
    {R"("\u12g4")",
     {{6, "Missing hex digit in quad"}, {6, "Missing hex quad"}, {6, "Broken unicode character"}}},
    {R"("\u12)",
     {{6, "Missing hex digit in quad"}, {6, "Missing hex quad"}, {6, "Broken unicode character"}}},
    {R"("\ud800\u12g4")",
     {{6, "Missing hex digit in quad"},
      {6, "Missing low character in surrogate pair"},
      {6, "Broken unicode character"}}},
    {R"("\ud800\u0041")", {{6, "Invalid low surrogate char"}, {6, "Broken unicode character"}}},
    {R"(["\u12g4"])", Trace{{6, "Missing hex digit in quad"},
                            {6, "Missing hex quad"},
                            {6, "Broken unicode character"}} +
                          kExpectedValue},
    // Bytes that are not UTF-8 inside a string.
    {"\"\xff\"", {{13, "Invalid UTF-8 byte '0xff' in string"}}},
    {"\"ok \x80\"", {{13, "Invalid UTF-8 byte '0x80' in string"}}},
    {"\"\xc0\x80\"", {{13, "Invalid UTF-8 byte '0xc0' in string"}}},          // overlong NUL
    {"\"\xe0\x80\xaf\"", {{13, "Invalid UTF-8 byte '0xe0' in string"}}},      // overlong '/'
    {"\"\xed\xa0\x80\"", {{13, "Invalid UTF-8 byte '0xed' in string"}}},      // a surrogate
    {"\"\xf4\x90\x80\x80\"", {{13, "Invalid UTF-8 byte '0xf4' in string"}}},  // above U+10FFFF
    {"\"\xe2\x82\"", {{13, "Invalid UTF-8 byte '0xe2' in string"}}},          // cut short
    {"\"\xe2\x82", {{13, "Invalid UTF-8 byte '0xe2' in string"}}},            // cut by the end
    {"\"0123456789abcdef\xc3\xa9\xc3(\"", {{13, "Invalid UTF-8 byte '0xc3' in string"}}},
    // The text ends at the first NUL.
    {"\"ab\0cd\""s, {{5, "Unescaped control character '0x0'"}}},
    {"[1,\0 2]"s, {{11, "End of input while parsing array"}}},
};

TEST(JsonParser, FailuresLeaveTheTraceInnermostFirst) {
  QVJsonParser parser;
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(parser.fragmentWithString(c.text).has_value());
    EXPECT_EQ(traceOf(parser.errorTrace()), c.trace);
    EXPECT_FALSE(parser.objectWithString(c.text).has_value());
    EXPECT_EQ(traceOf(parser.errorTrace()), c.trace);
  }
}

// Where reading stopped: the offending byte, or the end of the text (which
// ends at its first NUL) when it ended too early.
TEST(JsonParser, AFailureTellsWhereReadingStopped) {
  const std::pair<std::string, size_t> cases[] = {
      {"[1,]", 3}, {"[] x", 3},       {R"({"a" 1})", 5}, {"[tru]", 4},
      {"[1,2", 4}, {"\"ab\x01\"", 3}, {"[1,\0 2]"s, 3},  {"{\n  \"a\": [1, 2,\n  x]\n}", 18},
      {"[+1]", 1}, {"\"ab\0\""s, 3},  {"[\0]"s, 1},      {"[1.5e]", 5},
  };
  QVJsonParser parser;
  for (const auto& [text, offset] : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parser.fragmentWithString(text));
    EXPECT_EQ(parser.errorOffset(), offset);
  }
  // No offset after a success, a nil input, or a fragment where a container is required.
  EXPECT_TRUE(parser.fragmentWithString("[1]"));
  EXPECT_EQ(parser.errorOffset(), std::nullopt);
  EXPECT_FALSE(parser.objectWithString(std::nullopt));
  EXPECT_EQ(parser.errorOffset(), std::nullopt);
  EXPECT_FALSE(parser.objectWithString("1"));
  EXPECT_EQ(parser.errorOffset(), std::nullopt);
}

TEST(JsonParser, NilAndScalarInputs) {
  QVJsonParser parser;
  EXPECT_FALSE(parser.objectWithString(std::nullopt));
  EXPECT_EQ(traceOf(parser.errorTrace()), (Trace{{12, "Input was 'nil'"}}));

  EXPECT_FALSE(parser.objectWithString(R"("abc")"));
  EXPECT_EQ(traceOf(parser.errorTrace()), (Trace{{4, "Valid fragment, but not JSON"}}));
  EXPECT_EQ(parser.fragmentWithString(R"("abc")"), Value("abc"));
  EXPECT_EQ(parser.errorTrace(), nullptr);  // each parse starts with no trace

  EXPECT_FALSE(parser.objectWithString("true"));
  EXPECT_EQ(traceOf(parser.errorTrace()), (Trace{{4, "Valid fragment, but not JSON"}}));
}

Value dec(std::string_view literal) { return Value(*Decimal::fromLiteral(literal)); }

TEST(JsonParser, ValuesOfEveryKind) {
  const std::pair<std::string, Value> cases[] = {
      {"[] \t\n\r\v\f", Value(Array{})},
      {"\v[\f1\v]\f", Value(Array{dec("1")})},
      {"[1 2]", Value(Array{dec("1"), dec("2")})},
      {"[true,false,null]", Value(Array{true, false, Value()})},
      {"{}", Value(Dictionary{})},
      {R"({"a":1 "b":2})", Value(Dictionary{{"a", dec("1")}, {"b", dec("2")}})},
      {R"({"a":1,"b":2,"a":3})", Value(Dictionary{{"a", dec("3")}, {"b", dec("2")}})},
      {R"({"a":{"b":[{}]}})", Value(Dictionary{{"a", Dictionary{{"b", Array{Dictionary{}}}}}})},
      {R"("\"\\\/\b\f\n\r\t")", Value("\"\\/\b\f\n\r\t")},
      {R"("\u00e9\u00E9")", Value("\xc3\xa9\xc3\xa9")},
      {R"("\ud83d\ude00")", Value("\xf0\x9f\x98\x80")},
      {R"("\ud800\udfff")", Value("\xf0\x90\x8f\xbf")},
      {R"("\u0000")", Value(std::string_view("\0", 1))},
      {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf\"",
       Value("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf")},
      {"\"a long run of plain text, then \\\"an escape\\\" and \xc3\xa9 too\"",
       Value("a long run of plain text, then \"an escape\" and \xc3\xa9 too")},
      {"[1]\0garbage"s, Value(Array{dec("1")})},
      {"-0.5E-3", dec("-0.5E-3")},
  };
  QVJsonParser parser;
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::optional<Value> v = parser.fragmentWithString(text);
    ASSERT_TRUE(v.has_value()) << traceOf(parser.errorTrace()).at(0).second;
    EXPECT_EQ(*v, expected);
  }
  // Keys keep their first position, as in the text.
  auto v = parser.objectWithString(R"({"z":1,"a":2,"z":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dict().keys(), (std::vector<std::string_view>{"z", "a"}));
}

TEST(JsonParser, NumbersAreTheDecimalsOfTheirExactText) {
  // Both the in-place path for short literals and the general one must give
  // exactly what Decimal::fromLiteral gives, representation included.
  const char* literals[] = {
      "0", "-0", "7", "-0.5E-3", "1.50", "0.000123", "0.5", "0e99999999999", "-0.0e-5",
      "1234567890123456789", "9999999999999999999", "18446744073709551616",
      "12345678901234567890.5", "123456789012345678901234567890123456789012", "1e2147483647",
      "1e-2147483648", "10e2147483646", "0.1e-2147483647", "1e000000000000000000001",
      "-65.613616999999977",
      // Around the eight-digit steps and the 19 digits kept in 64 bits.
      "12345678", "-123456789", "1234567890123456", "123456789012345678", "12345678901234567890",
      "12345678.12345678901", "1.2345678901234567891", "0.00000000123456789012345678",
      "98765432.1e-8", "3.14159265358979323846264338327950288419716939937510",
      // Digit runs that end inside a word read at once, or cross the 19 kept.
      "1.5", "12.34", "123456789.1", "1234567890123.123456", "0.0000000000000000000000001234",
      "0.00012345678901234567891", "1000000000000000000.5", "100000000000000000000",
      "9.99999999999999999999e-5"};
  QVJsonParser parser;
  for (const char* literal : literals) {
    SCOPED_TRACE(literal);
    auto expected = Decimal::fromLiteral(literal);
    ASSERT_TRUE(expected);
    // Alone (the text ends with it) and inside an array with more text after
    // it, where digits are read a word at a time.
    const std::string inArray = std::string("[") + literal + "," + literal + "]        ";
    for (const std::string& text : {std::string(literal), inArray}) {
      auto v = parser.fragmentWithString(text);
      ASSERT_TRUE(v) << traceOf(parser.errorTrace()).at(0).second;
      for (const Value& number : v->isArray() ? v->array() : Array{*v}) {
        ASSERT_EQ(number.kind(), Value::Kind::Number);
        Decimal d = number.decimalValue();
        EXPECT_TRUE(d.mantissa() == expected->mantissa());
        EXPECT_EQ(d.exponent(), expected->exponent());
        EXPECT_EQ(d.negative(), expected->negative());
      }
    }
  }
}

// The text with whitespace put between its tokens, the runs taken in turn
// from runs (strings are left as they are).
std::string laidOut(std::string_view compact, const std::vector<std::string>& runs,
                    bool beforeCommas = false) {
  std::string out;
  size_t next = 0;
  auto run = [&] { out += runs[next++ % runs.size()]; };
  bool inString = false, escaped = false;
  for (char c : compact) {
    if (inString) {
      out += c;
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '}' || c == ']' || (beforeCommas && c == ',')) run();
    out += c;
    if (c == '"') inString = true;
    if (c == '{' || c == '[' || c == ',' || c == ':') run();
  }
  return out;
}

TEST(JsonParser, RecordsOfOneShapeReadTheSameWhateverTheirLayout) {
  // Each whitespace run and each key is first tried at the length last seen
  // at the same place; whether the guess is right or wrong (a key of another
  // length, an escape or a non-ASCII byte where the guess ends, runs that
  // change), the result is that of a plain reading.
  const std::vector<std::pair<std::string, std::vector<std::string>>> records = {
      {R"({"ab":1,"cde":[2,3]})", {"ab", "cde"}},
      {R"({"ab":4,"cd":{"x":5}})", {"ab", "cd"}},
      {R"({"a\"":6,"cde":7})", {"a\"", "cde"}},
      {"{\"\xc3\xa9\":8,\"cd\\u0041\":9}", {"\xc3\xa9", "cdA"}},
      {R"({"ab":10,"cde":11})", {"ab", "cde"}},
      {R"({"abcdefghijklmnopqrstuvwxyz0123":12})", {"abcdefghijklmnopqrstuvwxyz0123"}},
      {R"({"abcdefghijklmnopqrstuvwxyz01234567":13})", {"abcdefghijklmnopqrstuvwxyz01234567"}},
      {R"({"":14,"cde":15,"fg":16})", {"", "cde", "fg"}},
      {R"({"ab":17,"cde":18})", {"ab", "cde"}},
      // Records of many members: each position remembers its own length.
      {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"ninth key":9,"tenth":10})",
       {"a", "b", "c", "d", "e", "f", "g", "h", "ninth key", "tenth"}},
      {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"ninth key":9,"tenth":10})",
       {"a", "b", "c", "d", "e", "f", "g", "h", "ninth key", "tenth"}},
      {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"ninth\"ke":9,"tent":10})",
       {"a", "b", "c", "d", "e", "f", "g", "h", "ninth\"ke", "tent"}},
  };
  std::string compact = "[";
  for (const auto& [text, keys] : records) compact += (compact.size() > 1 ? "," : "") + text;
  compact += "]";
  QVJsonParser parser;
  const std::optional<Value> plain = parser.objectWithString(compact);
  ASSERT_TRUE(plain) << traceOf(parser.errorTrace()).at(0).second;
  ASSERT_EQ(plain->array().size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    std::vector<std::string> keys;
    for (std::string_view k : plain->array()[i].dict().keys()) keys.emplace_back(k);
    EXPECT_EQ(keys, records[i].second) << records[i].first;
  }
  const std::vector<std::vector<std::string>> layouts = {
      {"\n  ", " ", "\n    ", "", "\n  "},  // indentation that mostly repeats
      {"\n" + std::string(30, ' '), "", "\n" + std::string(31, ' '), "\t"},
      {"\r\n\t\t", "  ", "\n" + std::string(40, ' '), " \n ", ""},
      {" "},
  };
  for (const auto& runs : layouts) {
    for (bool beforeCommas : {false, true}) {
      const std::string text = laidOut(compact, runs, beforeCommas);
      SCOPED_TRACE(text);
      const std::optional<Value> v = parser.objectWithString(text);
      ASSERT_TRUE(v) << traceOf(parser.errorTrace()).at(0).second;
      EXPECT_EQ(*v, *plain);
      for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(v->array()[i].dict().keys(), plain->array()[i].dict().keys());
    }
  }
  // A key whose bytes end where the last one did is still checked as UTF-8.
  const std::string bad = "[{\"ab\":1},{\"\xff\xfe\":2}," + compact.substr(1);
  EXPECT_FALSE(parser.objectWithString(bad));
  EXPECT_EQ(traceOf(parser.errorTrace()).at(0),
            std::make_pair(13L, std::string("Invalid UTF-8 byte '0xff' in string")));
}

// depth objects, each the value of the one around it.
std::string nestedObjects(size_t depth) {
  return nested(depth - 1, R"({"k":)", "}").insert((depth - 1) * 5, "{}");
}

TEST(JsonParser, DepthLimit) {
  QVJsonParser parser;
  EXPECT_TRUE(parser.objectWithString(nested(512)));
  EXPECT_TRUE(parser.objectWithString(nestedObjects(512)));

  EXPECT_FALSE(parser.objectWithString(nested(513)));
  Trace trace = traceOf(parser.errorTrace());
  ASSERT_EQ(trace.size(), 513u);
  EXPECT_EQ(trace.front(), (std::pair<long, std::string>{7, "Nested too deep"}));
  EXPECT_EQ(trace.back(), kExpectedValue[0]);

  EXPECT_FALSE(parser.objectWithString(nestedObjects(513)));
  EXPECT_EQ(traceOf(parser.errorTrace()).back(),
            (std::pair<long, std::string>{3, "Object value expected for key: k"}));

  parser.setMaxDepth(1);
  EXPECT_TRUE(parser.objectWithString("[1]"));
  EXPECT_FALSE(parser.objectWithString("[[]]"));
  EXPECT_EQ(traceOf(parser.errorTrace()).front(),
            (std::pair<long, std::string>{7, "Nested too deep"}));
  EXPECT_FALSE(parser.objectWithString(R"({"k":{}})"));
  EXPECT_EQ(traceOf(parser.errorTrace()).front(),
            (std::pair<long, std::string>{7, "Nested too deep"}));
  parser.setMaxDepth(2);
  EXPECT_TRUE(parser.objectWithString(R"({"k":{},"a":[]})"));
  EXPECT_TRUE(parser.objectWithString(R"([{},[],{"k":1}])"));
  EXPECT_FALSE(parser.objectWithString(R"({"n":[1,{}]})"));
  EXPECT_FALSE(parser.objectWithString(R"([[[]]])"));
  parser.setMaxDepth(0);
  EXPECT_TRUE(parser.objectWithString(nested(1000)));
}

TEST(JsonParser, DeepInputStopsAtTheCeilingWithoutExhaustingTheStack) {
  // "No limit" still stops at the ceiling: a million "[" must fail cleanly,
  // and so must a limit set above the ceiling.
  QVJsonParser parser;
  const std::string open(1'000'000, '[');
  for (uint32_t maxDepth : {0u, 2'000'000u}) {
    parser.setMaxDepth(maxDepth);
    EXPECT_FALSE(parser.objectWithString(open));
    Trace trace = traceOf(parser.errorTrace());
    ASSERT_EQ(trace.size(), size_t(kJsonDepthCeiling) + 1);
    EXPECT_EQ(trace.front().first, 7);
  }
  parser.setMaxDepth(0);
  EXPECT_TRUE(parser.objectWithString(nested(kJsonDepthCeiling)));
  EXPECT_FALSE(parser.objectWithString(nested(kJsonDepthCeiling + 1)));
}

TEST(JsonParser, TraceChangesAreAnnounced) {
  QVJsonParser parser;
  std::vector<std::string> events;
  parser.setErrorTraceObserver([&](std::string_view key, bool prior) {
    events.push_back(std::string(prior ? "will " : "did ") + std::string(key) + " " +
                     std::to_string(parser.errorTrace() ? parser.errorTrace()->size() : 0));
  });
  parser.objectWithString("[x]");
  EXPECT_EQ(events, (std::vector<std::string>{"will errorTrace 0", "did errorTrace 0",
                                              "will errorTrace 0", "did errorTrace 1",
                                              "will errorTrace 1", "did errorTrace 2"}));
}

}  // namespace

namespace {

// Well-formed length of the UTF-8 sequence at s[i] (a byte of 0x80 or above),
// or 0, straight from the table of well-formed byte sequences.
size_t wellFormedLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : 0u; };
  auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  unsigned b0 = at(0), b1 = at(1);
  if (in(b0, 0xC2, 0xDF)) return in(b1, 0x80, 0xBF) ? 2 : 0;
  unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
  if (in(b0, 0xE0, 0xEF)) return in(b1, lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
  if (in(b0, 0xF0, 0xF4))
    return in(b1, lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  return 0;
}

TEST(JsonParser, LongStringsAgreeWithTheUtf8TableWhereverTheFaultFalls) {
  // Long runs are checked a block at a time, short ones byte by byte: every
  // fault, at every offset around the block edges, must be found the same
  // way, and every well-formed run must read back unchanged.
  const std::vector<std::string> pieces = {"a",
                                           "\xc3\xa9",
                                           "\xe3\x81\x82",
                                           "\xf0\x9f\x98\x80",
                                           "\xef\xbf\xbf",
                                           "\xf4\x8f\xbf\xbf",
                                           "\xed\x9f\xbf",
                                           std::string(40, 'z')};
  const std::vector<std::string> faults = {"\x80",
                                           "\xbf",
                                           "\xc0\x80",
                                           "\xc1\xbf",
                                           "\xe0\x80\x80",
                                           "\xe0\x9f\xbf",
                                           "\xed\xa0\x80",
                                           "\xed\xbf\xbf",
                                           "\xf0\x80\x80\x80",
                                           "\xf0\x8f\xbf\xbf",
                                           "\xf4\x90\x80\x80",
                                           "\xf5\x80\x80\x80",
                                           "\xf8\x88\x80\x80\x80",
                                           "\xff",
                                           "\xfe",
                                           "\xc3",
                                           "\xe3\x81",
                                           "\xf0\x9f\x98",
                                           "\xc3\xc3\xa9",
                                           "\xe3\x81\xe3\x81\x82",
                                           "\xe3\x81\x82\x82"};
  const std::vector<std::string> endings = {"\"", "\\n\"", "\x01\"", ""};
  QVJsonParser parser;
  uint32_t seed = 12345;
  auto next = [&](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return size_t((seed >> 8) % n);
  };
  // Random mixes, with the first multibyte sequence (where block checking
  // starts) at varying offsets; then every fault at every offset in a block,
  // followed by an ASCII block.
  std::vector<std::pair<std::string, std::string>> cases;  // body, ending
  for (size_t lead = 0; lead < 40; ++lead) {
    for (size_t round = 0; round < 60; ++round) {
      std::string body(lead, 'x');
      size_t length = lead + 20 + next(100);
      while (body.size() < length) body += pieces[next(pieces.size())];
      if (round % 3 != 0) body.insert(lead + next(body.size() - lead), faults[next(faults.size())]);
      cases.emplace_back(body, endings[next(endings.size())]);
    }
  }
  for (const std::string& fault : faults)
    for (size_t offset = 0; offset < 64; ++offset)
      cases.emplace_back(
          "\xc3\xa9" + std::string(offset, 'x') + fault + std::string(40, 'z') + "\xc3\xa9",
          endings[offset % 2]);
  int failures = 0;
  for (const auto& [body, ending] : cases) {
    if (failures >= 5) break;  // enough to show the fault
    std::string text = "[\"" + body + ending + "]";
    std::optional<Value> v = parser.objectWithString(text);

    size_t bad = std::string::npos;
    for (size_t i = 0; i < body.size();) {
      if (uint8_t(body[i]) < 0x80) {
        ++i;
      } else if (size_t n = wellFormedLength(body, i)) {
        i += n;
      } else {
        bad = i;
        break;
      }
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    if (bad != std::string::npos) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "Invalid UTF-8 byte '0x%x' in string",
                    unsigned(uint8_t(body[bad])));
      EXPECT_FALSE(v.has_value());
      Trace trace = traceOf(parser.errorTrace());
      failures += trace.empty() || trace.front() != std::pair<long, std::string>{13, expected};
      EXPECT_EQ(trace.empty() ? "" : trace.front().second, expected);
    } else if (ending == "\"" || ending == "\\n\"") {
      bool ok = v.has_value() && v->array()[0].str() == body + (ending == "\"" ? "" : "\n");
      failures += !ok;
      EXPECT_TRUE(ok);
    } else {
      failures += v.has_value();
      EXPECT_FALSE(v.has_value());  // a control byte, or the end, before the closing quote
    }
  }
}

// A document's long strings and containers are made together and go
// together; every copy of a value inside keeps it alive, and a change copies first.
TEST(JsonParser, ValuesOfADocumentOutliveItAndChangeOnlyInTheirCopy) {
  const std::string longText = "a string longer than fourteen bytes";
  const std::string text = R"({"name":")" + longText +
                           R"(","list":[1,"another long string, in an array",{"key":")" +
                           longText + R"("}],"big":123456789012345678901234567890,)" +
                           R"("dup":"the first long value, replaced","dup":"the last long value"})";
  QVJsonParser parser;
  std::optional<Value> document = parser.objectWithString(text);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->dict().keys(), (std::vector<std::string_view>{"name", "list", "big", "dup"}));
  EXPECT_EQ(document->dict().get("dup").str(), "the last long value");
  EXPECT_EQ(document->dict().get("big").numberText(), "123456789012345678901234567890");

  Value name = document->dict().get("name");
  Value list = document->dict().get("list");
  Value copy = *document;
  copy.mutableDict().set("name", "changed");
  Value changedList = list;
  changedList.mutableArray().mutableAt(2).mutableDict().set("key", "changed too");
  EXPECT_EQ(document->dict().get("name").str(), longText);
  EXPECT_EQ(copy.dict().get("name").str(), "changed");
  EXPECT_EQ(list.array()[2].dict().get("key").str(), longText);
  EXPECT_EQ(changedList.array()[2].dict().get("key").str(), "changed too");

  document.reset();
  EXPECT_EQ(name.str(), longText);
  EXPECT_EQ(list.array()[1].str(), "another long string, in an array");
  EXPECT_EQ(copy.dict().get("list").array()[2].dict().get("key").str(), longText);
  EXPECT_EQ(copy.dict().get("big").numberText(), "123456789012345678901234567890");
  copy = Value();
  list = Value();
  EXPECT_EQ(name.str(), longText);
  EXPECT_EQ(changedList.array()[1].str(), "another long string, in an array");
}

TEST(JsonParser, ADocumentSharedByThreadsIsReadCopiedAndDroppedByAll) {
  // Large enough for its dictionaries to be indexed on first lookup.
  std::string text = "[";
  for (int i = 0; i < 40; ++i) {
    text += i ? ",{" : "{";
    for (int k = 0; k < 20; ++k)
      text += (k ? ",\"" : "\"") + std::string("member key number ") + std::to_string(k) +
              "\":\"value " + std::to_string(i * 100 + k) + " of a long enough text\"";
    text += "}";
  }
  text += "]";
  QVJsonParser parser;
  std::optional<Value> document = parser.objectWithString(text);
  ASSERT_TRUE(document);
  std::vector<Value> kept(4);
  std::vector<int> found(4, 0);
  {
    const Value shared = *document;
    document.reset();
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&, t] {
        for (int round = 0; round < 50; ++round)
          for (int i = 0; i < 40; ++i) {
            Value record = shared.array()[size_t(i)];
            const Value& v = record.dict().get("member key number " + std::to_string(t * 5));
            found[size_t(t)] +=
                v.str() == "value " + std::to_string(i * 100 + t * 5) + " of a long enough text";
            if (i == 39) kept[size_t(t)] = v;
          }
      });
    for (std::thread& reader : readers) reader.join();
  }
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(found[size_t(t)], 50 * 40);
    EXPECT_EQ(kept[size_t(t)].str(), "value " + std::to_string(3900 + t * 5) + " of a long enough text");
  }
}

TEST(JsonParser, RecordsThatLookAlikeStillHaveTheirRepeatedKeysMerged) {
  // Records follow one another with the same keys, then one with as many
  // keys, the same first one, and a repeat; long keys that are equal sit
  // in blocks of their own, and one of the same length differs.
  const std::string longKey = "a key longer than fourteen bytes";
  const std::string otherKey = "a key longer than fourteen bytez";
  auto record = [](const std::vector<std::string>& keys) {
    std::string r = "{";
    for (size_t i = 0; i < keys.size(); ++i)
      r += (i ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
    return r + "}";
  };
  std::vector<std::vector<std::string>> records = {
      {"a", "b", "c", "d", "e"},
      {"a", "b", "c", "d", "e"},
      {"a", "b", "c", "b", "e"},
      {"a", longKey, "c", "d", "e"},
      {"a", longKey, "c", "d", "e"},
      {"a", otherKey, "c", "d", longKey},
      {"a", longKey, "c", "d", longKey},
  };
  std::vector<std::string> many;
  for (int i = 0; i < 20; ++i) many.push_back("key" + std::to_string(i));
  records.push_back(many);
  records.push_back(many);
  many[19] = "key3";
  records.push_back(many);
  std::string text = "[";
  for (const auto& keys : records) text += (text.size() > 1 ? "," : "") + record(keys);
  text += "]";
  for (const std::string& layout : {text, "[" + text + "," + text + "]"}) {
    QVJsonParser parser;
    const std::optional<Value> v = parser.objectWithString(layout);
    ASSERT_TRUE(v);
    const Array& got = layout == text ? v->array() : v->array()[1].array();
    ASSERT_EQ(got.size(), records.size());
    for (size_t r = 0; r < records.size(); ++r) {
      Dictionary expected;
      for (size_t i = 0; i < records[r].size(); ++i) expected.set(records[r][i], int(i));
      EXPECT_EQ(got[r].dict().size(), expected.size()) << r;
      EXPECT_EQ(got[r].dict().keys(), expected.keys()) << r;
      EXPECT_EQ(got[r].dict(), expected) << r;
    }
  }
}

TEST(JsonParser, AFailureAfterLongStringsContainersAndLongNumbersLeavesNothingBehind) {
  // What the failed read made goes with it (the leak checker sees to it).
  QVJsonParser parser;
  for (const char* text :
       {R"([{"a long key of the record":"a long string value, long enough"},)"
        R"( 123456789012345678901234567890, [1, "another long string value"], x])",
        R"({"k":{"n":[123456789012345678901234567890.5]},"k2":"a long string value, long enough")",
        "123456789012345678901234567890 x", R"("a long string value, long enough" x)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parser.fragmentWithString(std::string_view(text)));
  }
  // A number too long for 64 bits alone, or as the whole text, is its own.
  const std::optional<Value> alone = parser.fragmentWithString("123456789012345678901234567890");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->numberText(), "123456789012345678901234567890");
}

TEST(JsonParser, RunningOutOfMemoryWhileReadingLeavesNothingBehind) {
  // Small arrays take more room than their text, so the document's arena
  // grows chunk by chunk; an escape grows the decoding buffer. Each
  // allocation in turn fails: the failure reaches the caller, what was made
  // goes (the address checker sees to it, also when the parser goes), and
  // the next read is whole.
  std::string text = R"({"items":[)";
  for (int i = 0; i < 300; ++i)
    text += (i ? "," : "") + std::string(R"([1,{"a long key for the record":"value \"escaped\" )") +
            std::to_string(i) + R"("},123456789012345678901234567890])";
  text += "]}";
  const std::optional<Value> expected = QVJsonParser().objectWithString(text);
  ASSERT_TRUE(expected);
  int failures = 0;
  for (long left = 0; left < 40; ++left) {
    QVJsonParser parser;
    gAllocationsLeft = left;
    try {
      parser.objectWithString(text);
    } catch (const std::bad_alloc&) {
      ++failures;
    }
    gAllocationsLeft = -1;
    if (left % 8 == 0) {
      const std::optional<Value> again = parser.objectWithString(text);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *expected);
    }
  }
  EXPECT_GT(failures, 5);

  // The first lookup in a large dictionary makes its index, which its
  // document keeps: failing to make either leaves nothing behind.
  std::string record = "{";
  for (int k = 0; k < 12; ++k) record += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":" + std::to_string(k);
  record += "}";
  for (long left = 0; left < 3; ++left) {
    const std::optional<Value> v = QVJsonParser().objectWithString(record);
    ASSERT_TRUE(v);
    gAllocationsLeft = left;
    bool failed = false;
    try {
      v->dict().find("k11");
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    gAllocationsLeft = -1;
    EXPECT_EQ(failed, left < 2) << left;
    ASSERT_TRUE(v->dict().find("k11"));
    EXPECT_EQ(v->dict().find("k11")->intValue(), 11);
  }
}

}  // namespace
