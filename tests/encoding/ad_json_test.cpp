/*
 * Checks Ad_QVJSON, a JSON reader and writer that reports each failure as one error in
 * Ad_QVJSONErrorDomain, whose chain of underlying errors chainOf lists outermost first. Failing
 * reads are compared with that chain code by code and message by message, and successful reads
 * must give what the parser gives. The depth limit stops reading only, while the hard ceiling
 * kJsonDepthCeiling holds for reading and writing alike. Values that JSON has no type for are
 * written as quoted text.
 */
#include "encoding/ad_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json_test_support.h"

using namespace flumora;
using namespace flumora::encoding;
using namespace flumora::encoding::testing;
using namespace std::string_literals;

namespace {

// One failing read: the input, whether a lone scalar may stand as the whole document, and the
// expected (code, message) pairs.
struct ReadCase {
  std::string text;
  bool allowScalar;
  Trace chain;  // outermost first
};

// The parser's trace lists these errors innermost first, and here the outermost comes first: "[x]"
// gives the array's error and then the leading-character error it wraps.
const ReadCase kReadFailures[] = {
    {"[x]",
     false,
     {{3, "Expected value while parsing array"}, {3, "Unrecognised leading character"}}},
    {R"("\u12g4")", true, {{6, "Broken unicode character"}, {6, "Missing hex quad"}}},
    {R"("\ud800\u12g4")",
     true,
     {{6, "Broken unicode character"},
      {6, "Missing low character in surrogate pair"},
      {6, "Missing hex digit in quad"}}},
    {R"("\ud800x")",
     true,
     {{6, "Broken unicode character"}, {6, "Missing low character in surrogate pair"}}},
    {R"("\udc00")",
     true,
     {{6, "Broken unicode character"}, {6, "Invalid high character in surrogate pair"}}},
    {"[1,]", false, {{9, "Trailing comma disallowed in array"}}},
    {R"({"a":1,})", false, {{9, "Trailing comma disallowed in object"}}},
    {"{1:2}", false, {{3, "Object key string expected"}}},
    {"{\"a\x01\":2}",
     false,
     {{3, "Object key string expected"}, {5, "Unescaped control character '0x1'"}}},
    {R"({"a" 2})", false, {{3, "Expected ':' separating key and value"}}},
    {R"({"k":[{"j":x}]})",
     false,
     {{3, "Object value expected for key: k"},
      {3, "Expected value while parsing array"},
      {3, "Object value expected for key: j"},
      {3, "Unrecognised leading character"}}},
    {"[1] x", false, {{10, "Garbage after JSON"}}},
    {R"("abc")", false, {{4, "Valid fragment, but not JSON"}}},
    {"01", true, {{2, "Leading 0 disallowed in number"}}},
    {"", true, {{11, "Unexpected end of string"}}},
    {"\"\xff\"", true, {{13, "Invalid UTF-8 byte '0xff' in string"}}},
};

TEST(AdJson, ReadFailuresGiveOneErrorWithItsChain) {
  Ad_QVJSON json;
  for (const ReadCase& c : kReadFailures) {
    SCOPED_TRACE(c.text);
    ErrorPtr error;
    EXPECT_FALSE(json.objectWithString(c.text, c.allowScalar, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), Ad_QVJSONErrorDomain);
    EXPECT_EQ(chainOf(error), c.chain);
    // Without an out-parameter the call fails the same way and reports nothing.
    EXPECT_FALSE(json.objectWithString(c.text, c.allowScalar, nullptr));
  }
  ErrorPtr error;
  // The two-argument form takes no scalar flag, and an absent input fails with code 12 alone.
  EXPECT_FALSE(json.objectWithString(std::nullopt, &error));
  EXPECT_EQ(chainOf(error), (Trace{{12, "Input was 'nil'"}}));
}

TEST(AdJson, ReadsWhatTheParserReads) {
  Ad_QVJSON json;
  ErrorPtr error;
  EXPECT_EQ(json.fragmentWithString(R"("abc")", &error), Value("abc"));
  // Elements without a comma between them are accepted, the second "a" replaces the first, and the
  // escaped surrogate pair becomes the four UTF-8 bytes of one character.
  EXPECT_EQ(json.objectWithString(R"({"a":[1 2],"a":"\ud83d\ude00"})", &error),
            Value(Dictionary{{"a", "\xf0\x9f\x98\x80"}}));
  EXPECT_EQ(error, nullptr);
  // The text ends at its first NUL, so the trailing x is never seen.
  EXPECT_EQ(json.objectWithString("[1]\0x"s), Value(Array{Value(*Decimal::fromLiteral("1"))}));
}

TEST(AdJson, DepthLimitsParsingOnly) {
  Ad_QVJSON json;
  EXPECT_EQ(json.maxDepth(), 512u);
  std::string text = nested(600);
  ErrorPtr error;
  EXPECT_FALSE(json.objectWithString(text, &error));
  Trace chain = chainOf(error);
  ASSERT_EQ(chain.size(), 513u);  // the 513th array fails, 512 enclose it
  EXPECT_EQ(chain.back(), (std::pair<long, std::string>{7, "Nested too deep"}));

  Value deep(Array{});
  // Wraps the value in one more array 599 times, giving 600 levels like the text; the writer
  // ignores maxDepth and writes all of them.
  for (int i = 1; i < 600; ++i) deep = Value(Array::adopt(&deep, 1));
  EXPECT_EQ(json.stringWithObject(deep, &error), text);

  json.setMaxDepth(0);
  EXPECT_TRUE(json.objectWithString(text));
  // The ceiling still holds, for reading and for writing.
  EXPECT_FALSE(json.objectWithString(std::string(1'000'000, '['), &error));
  EXPECT_EQ(chainOf(error).back().first, 7);
  // Continues to kJsonDepthCeiling + 1 levels, one past the ceiling, which the writer refuses with
  // a single code-7 error.
  for (size_t i = 600; i < kJsonDepthCeiling + 1; ++i) deep = Value(Array::adopt(&deep, 1));
  EXPECT_FALSE(json.stringWithObject(deep, &error));
  EXPECT_EQ(chainOf(error), (Trace{{7, "Nested too deep"}}));
}

// An object with no JSON type, written as its description.
class Named : public Object {
 public:
  std::string className() const override { return "Named"; }
  std::string description() const override { return "<Named \"n\">"; }
};

// The writer prefers this string value to the description.
class WithText : public Named {
 public:
  std::optional<std::string> stringValue() const override { return "text"; }
};

TEST(AdJson, WritesUnknownValuesAsQuotedText) {
  Ad_QVJSON json;
  ErrorPtr error;
  Value values(Array{Value::date(0), Value::data("\x01\xff"),
                     Value(ObjectPtr(std::make_shared<Named>())),
                     Value(ObjectPtr(std::make_shared<WithText>())), true, 2, Value()});
  // Dates count seconds from 2001-01-01 UTC, data becomes hex in angle brackets, and booleans,
  // numbers and null stay JSON literals.
  EXPECT_EQ(json.stringWithObject(values, &error),
            R"(["2001-01-01 00:00:00 +0000","<01ff>","<Named \"n\">","text",true,2,null])");
  EXPECT_EQ(json.stringWithObject(Value(Dictionary{{"when", Value::date(86400)}}), &error),
            R"({"when":"2001-01-02 00:00:00 +0000"})");

  // stringWithObject needs a container at the top (code 4), while stringWithFragment accepts a
  // scalar.
  EXPECT_FALSE(json.stringWithObject(Value("s"), &error));
  EXPECT_EQ(chainOf(error), (Trace{{4, "Not valid type for JSON"}}));
  EXPECT_EQ(json.stringWithFragment(Value("s"), &error), "\"s\"");

  // Non-finite numbers have no JSON text; the member's error is replaced.
  EXPECT_FALSE(json.stringWithObject(Value(Dictionary{{"x", Array{HUGE_VAL}}}), &error));
  EXPECT_EQ(chainOf(error), (Trace{{1, "Unsupported value for key x in object"}}));
  EXPECT_FALSE(json.stringWithFragment(Value(HUGE_VAL), &error));
  EXPECT_EQ(chainOf(error), (Trace{{1, "JSON serialisation not supported for Number"}}));
  EXPECT_FALSE(json.stringWithFragment(Value(HUGE_VAL)));
}

TEST(AdJson, IndentsAndSortsLikeTheWriter) {
  Ad_QVJSON json;
  json.setHumanReadable(true);
  json.setSortKeys(true);
  // Two-space indentation, " : " between key and value, "{}" for an empty dictionary and sorted
  // keys.
  EXPECT_EQ(json.stringWithObject(Value(Dictionary{{"b", Array{1, 2}}, {"a", Dictionary{}}})),
            "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(json.indent(), "\n");
}

}  // namespace
