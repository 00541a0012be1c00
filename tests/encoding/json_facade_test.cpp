/*
 * Tests QVJSON, which puts the parser and the writer behind one object. It keeps the trace of its
 * last failed read or write, innermost error first, along with the byte offset where reading
 * stopped. Through the out-parameter it hands out the outermost error, whose chain lists the same
 * errors in reverse. Settings given to it reach both sides, and the one-call convenience functions
 * log each failure through the sink set with setJsonLogSink.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/json.h"
#include "json_test_support.h"

using namespace flumora;
using namespace flumora::encoding;
using namespace flumora::encoding::testing;

namespace {

// Sends the JSON log to lines while it lives and restores the sink it replaced when it goes, so
// later tests keep the sink that was there before.
class LogCapture {
 public:
  LogCapture() {
    previous_ = setJsonLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogCapture() { setJsonLogSink(previous_); }
  std::vector<std::string> lines;

 private:
  JsonLogSink previous_;
};

TEST(QVJSONFacade, KeepsACopyOfTheLastFailureAndHandsOutItsOutermostError) {
  QVJSON json;
  ErrorPtr error;
  EXPECT_FALSE(json.objectWithString("[x]", &error));
  const Trace expected = {{3, "Unrecognised leading character"},
                          {3, "Expected value while parsing array"}};
  EXPECT_EQ(traceOf(json.errorTrace()), expected);
  ASSERT_TRUE(error);
  EXPECT_EQ(chainOf(error), (Trace{expected[1], expected[0]}));
  // Offset 1 is the x that could not be read.
  EXPECT_EQ(json.errorOffset(), 1u);

  // Success leaves the copy as it was.
  EXPECT_EQ(json.objectWithString("[1]", &error), Value(Array{Value(*Decimal::fromLiteral("1"))}));
  EXPECT_EQ(traceOf(json.errorTrace()), expected);
  EXPECT_EQ(json.errorOffset(), 1u);

  // A failure updates the trace even without an out-parameter.
  EXPECT_FALSE(json.objectWithString(R"("s")", nullptr));
  EXPECT_EQ(traceOf(json.errorTrace()), (Trace{{4, "Valid fragment, but not JSON"}}));
  EXPECT_EQ(json.fragmentWithString(R"("s")", &error), Value("s"));
  EXPECT_FALSE(json.fragmentWithString(std::nullopt, &error));
  EXPECT_EQ(chainOf(error), (Trace{{12, "Input was 'nil'"}}));
  EXPECT_FALSE(json.objectWithString(std::nullopt));
  EXPECT_EQ(traceOf(json.errorTrace()), (Trace{{12, "Input was 'nil'"}}));

  // The writing side keeps its failures the same way.
  EXPECT_FALSE(json.stringWithObject(Value("s"), &error));
  EXPECT_EQ(chainOf(error), (Trace{{4, "Not valid type for JSON"}}));
  EXPECT_EQ(json.errorOffset(), std::nullopt);  // no reading position for a write
  EXPECT_EQ(json.stringWithFragment(Value("s"), &error), "\"s\"");
  EXPECT_EQ(traceOf(json.errorTrace()), (Trace{{4, "Not valid type for JSON"}}));
  EXPECT_FALSE(json.stringWithFragment(Value(Dictionary{{"d", Value::date(0)}}), &error));
  EXPECT_EQ(chainOf(error), (Trace{{1, "Unsupported value for key d in object"},
                                   {1, "JSON serialisation not supported for Date"}}));
  // A lone number is no document for stringWithObject, so writing fails with code 4.
  EXPECT_FALSE(json.stringWithObject(Value(1)));
  EXPECT_EQ(traceOf(json.errorTrace()), (Trace{{4, "Not valid type for JSON"}}));
}

TEST(QVJSONFacade, SettingsReachTheParserAndTheWriter) {
  QVJSON json;
  EXPECT_EQ(json.maxDepth(), 512u);
  json.setMaxDepth(1);
  EXPECT_EQ(json.maxDepth(), 1u);
  EXPECT_FALSE(json.objectWithString("[[]]"));
  EXPECT_EQ(traceOf(json.errorTrace()).front(),
            (std::pair<long, std::string>{7, "Nested too deep"}));
  // Unlike Ad_QVJSON, whose limit applies only to reading, the limit here also stops the writer,
  // with one code-7 error for two nested arrays.
  EXPECT_FALSE(json.stringWithObject(Value(Array{Value(Array{})})));
  EXPECT_EQ(traceOf(json.errorTrace()), (Trace{{7, "Nested too deep"}}));

  json.setHumanReadable(true);
  json.setSortKeys(true);
  EXPECT_TRUE(json.humanReadable());
  EXPECT_TRUE(json.sortKeys());
  EXPECT_EQ(json.stringWithObject(Value(Dictionary{{"b", 1}, {"a", 2}})),
            "{\n  \"a\" : 2,\n  \"b\" : 1\n}");
}

TEST(JsonConveniences, ParseAndWriteInOneCallAndLogFailures) {
  LogCapture log;
  EXPECT_EQ(JSONValue(R"({"a":[true]})"), Value(Dictionary{{"a", Array{true}}}));
  EXPECT_EQ(JSONFragmentValue("null"), Value());
  EXPECT_EQ(JSONRepresentation(Value(Array{"x"})), R"(["x"])");
  EXPECT_EQ(JSONFragment(Value(false)), "false");
  EXPECT_TRUE(log.lines.empty());

  EXPECT_FALSE(JSONValue("[x]"));
  EXPECT_FALSE(JSONFragmentValue(""));
  // JSONRepresentation needs a container, so a bare number fails with code 4, while JSONFragment
  // fails on a date with code 1.
  EXPECT_FALSE(JSONRepresentation(Value(1)));
  EXPECT_FALSE(JSONFragment(Value::date(0)));
  const std::string domain(QVJSONErrorDomain);
  // Each failure gives one line: the function's name, then its trace innermost first, one error
  // per line indented four spaces, separated by commas and enclosed in parentheses.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "-JSONValue failed. Error trace is: (\n    Error Domain=" + domain +
                    " Code=3 \"Unrecognised leading character\",\n    Error Domain=" + domain +
                    " Code=3 \"Expected value while parsing array\"\n)",
                "-JSONFragmentValue failed. Error trace is: (\n    Error Domain=" + domain +
                    " Code=11 \"Unexpected end of string\"\n)",
                "-JSONRepresentation failed. Error trace is: (\n    Error Domain=" + domain +
                    " Code=4 \"Not valid type for JSON\"\n)",
                "-JSONFragment failed. Error trace is: (\n    Error Domain=" + domain +
                    " Code=1 \"JSON serialisation not supported for Date\"\n)"}));
}

}  // namespace
