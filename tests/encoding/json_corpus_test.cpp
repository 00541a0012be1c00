// Real documents: the parser agrees with an independent reader, and what
// either writer writes reads back as the same value.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "encoding/ad_json.h"
#include "encoding/json_parser.h"
#include "encoding/json_writer.h"

using namespace flumora;
using namespace flumora::encoding;

namespace {

// Reads a corpus file from the folder named in FLUMORA_DATA_DIR, or else from ../shared/data
// relative to the working directory; a file that cannot be opened gives an empty string, which the
// test reports as not found.
std::string readCorpus(const std::string& name) {
  const char* dir = std::getenv("FLUMORA_DATA_DIR");
  std::ifstream in(std::string(dir ? dir : "../shared/data") + "/json/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where our value and the reference differ, or empty.
std::string difference(const Value& v, const nlohmann::json& j, const std::string& path) {
  // Walks the reference value and returns the path of the first mismatch with its kind, such as
  // "$.a[2]: string".
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      // Equal sizes plus every reference key being found rule out extra keys in our dictionary.
      if (!v.isDictionary() || v.dict().size() != j.size()) return path + ": object";
      for (auto it = j.begin(); it != j.end(); ++it) {
        const Value* member = v.dict().find(it.key());
        if (!member) return path + "." + it.key() + ": missing";
        if (auto d = difference(*member, it.value(), path + "." + it.key()); !d.empty()) return d;
      }
      return {};
    }
    case nlohmann::json::value_t::array:
      if (!v.isArray() || v.array().size() != j.size()) return path + ": array";
      for (size_t i = 0; i < j.size(); ++i)
        if (auto d = difference(v.array()[i], j[i], path + "[" + std::to_string(i) + "]");
            !d.empty())
          return d;
      return {};
    case nlohmann::json::value_t::string:
      return v.isString() && v.str() == j.get<std::string>() ? "" : path + ": string";
    case nlohmann::json::value_t::boolean:
      return v.isBool() && v.boolValue() == j.get<bool>() ? "" : path + ": boolean";
    case nlohmann::json::value_t::null:
      return v.isNull() ? "" : path + ": null";
    // Both integer kinds are read back as int64_t and compared with intValue.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return v.kind() == Value::Kind::Number && v.intValue() == j.get<int64_t>()
                 ? ""
                 : path + ": integer";
    // Reals must match exactly, so our decimal has to convert to the same double the reference
    // reader produced.
    case nlohmann::json::value_t::number_float:
      return v.kind() == Value::Kind::Number && v.doubleValue() == j.get<double>()
                 ? ""
                 : path + ": real";
    default:
      return path + ": unexpected kind";
  }
}

class JsonCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(JsonCorpus, ReadsLikeAnIndependentReaderAndRoundTrips) {
  const std::string text = readCorpus(GetParam());
  ASSERT_FALSE(text.empty()) << "corpus not found: " << GetParam();

  QVJsonParser parser;
  std::optional<Value> value = parser.objectWithString(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(difference(*value, nlohmann::json::parse(text), "$"), "");

  QVJsonWriter writer;
  Ad_QVJSON ad;
  // Bit 0 of mode turns on indentation and bit 1 key sorting, so all four combinations run; both
  // writers must produce the same text, and reading it back must give the value read from the
  // corpus.
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    writer.setHumanReadable(mode & 1);
    writer.setSortKeys(mode & 2);
    ad.setHumanReadable(mode & 1);
    ad.setSortKeys(mode & 2);
    std::optional<std::string> written = writer.stringWithObject(*value);
    ASSERT_TRUE(written);
    EXPECT_EQ(ad.stringWithObject(*value), written);
    std::optional<Value> again = parser.objectWithString(*written);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *value);
  }
}

// Each corpus file runs as its own test case.
INSTANTIATE_TEST_SUITE_P(Corpora, JsonCorpus,
                         ::testing::Values("canada.json", "citm_catalog.json", "twitter.json"));

}  // namespace
