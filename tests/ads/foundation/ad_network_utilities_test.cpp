#include "ads/foundation/ad_network_utilities.h"

#include <gtest/gtest.h>

#include <optional>

#include "../../support/comma_locale.h"
#include "ads/foundation/ad_macros.h"

using namespace flumora;

namespace {

Url url(std::string_view text) {
  auto u = Url::fromString(text);
  EXPECT_TRUE(u) << text;
  return u.value_or(*Url::fromString("http://invalid/"));
}

TEST(AdNetworkUtilities, EncodeURLEscapesEverythingButUnreservedBytes) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"aZ09-._~", "aZ09-._~"},
      {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
      {"a b\"<>", "a%20b%22%3C%3E"},
      {"\xC3\xA9\n", "%C3%A9%0A"},  // UTF-8 bytes and controls, upper-case hex
  };
  for (const Case& c : cases) EXPECT_EQ(AdNetworkUtilities::encodeURL(c.in), c.out) << c.in;
}

TEST(AdNetworkUtilities, AppendQueryParametersJoinsWithQuestionMarkOrAmpersand) {
  Dictionary params{{"a", "x y"}, {"empty", ""}, {"n", 7}};
  EXPECT_EQ(AdNetworkUtilities::appendQueryParameters(params, url("http://h/p"))->absoluteString(),
            "http://h/p?a=x%20y&empty&n=7");
  EXPECT_EQ(
      AdNetworkUtilities::appendQueryParameters(params, url("http://h/p?q=1"))->absoluteString(),
      "http://h/p?q=1&a=x%20y&empty&n=7");
  // An empty query is still a query.
  EXPECT_EQ(AdNetworkUtilities::appendQueryKey("k", "v", url("http://h/p?"))->absoluteString(),
            "http://h/p?&k=v");
  // Items go into the query, before the fragment.
  EXPECT_EQ(AdNetworkUtilities::appendQueryKey("k", "v", url("http://h/p#top"))->absoluteString(),
            "http://h/p?k=v#top");
  EXPECT_EQ(
      AdNetworkUtilities::appendQueryKey("k", "v", url("http://h/p?q=1#a?b"))->absoluteString(),
      "http://h/p?q=1&k=v#a?b");
  // No parameters leave the URL as it is.
  EXPECT_EQ(AdNetworkUtilities::appendQueryParameters({}, url("http://h/p"))->absoluteString(),
            "http://h/p");
  // No value: only the key.
  EXPECT_EQ(AdNetworkUtilities::appendQueryKey("k", Value(), url("http://h/"))->absoluteString(),
            "http://h/?k");
  // Keys go in unescaped; one that cannot stand in a URL gives no URL.
  EXPECT_FALSE(AdNetworkUtilities::appendQueryKey("a b", "v", url("http://h/")));
}

TEST(AdNetworkUtilities, DictionaryFromQueryString) {
  Dictionary d = AdNetworkUtilities::dictionaryFromQueryString(
      "A=1&b=x%20y;C%C3%89=%C3%A9&bare&x=1=2&=empty&bad=%zz&%ff=1&b=again&v=+&&");
  Dictionary expected{
      {"a", "1"}, {"b", "again"}, {"c\xC3\xA9", "\xC3\xA9"}, {"", "empty"}, {"v", "+"}};
  EXPECT_EQ(d, expected) << Value(d).description();
  EXPECT_TRUE(AdNetworkUtilities::dictionaryFromQueryString("").empty());
}

TEST(AdNetworkUtilities, ParameterValueForKeyReturnsTheRawValueOfTheFirstMatch) {
  struct Case {
    std::string_view url, key;
    std::optional<std::string> value;
  } cases[] = {
      {"http://h/?a=1&b=x%20y&a=2", "a", "1"},
      {"http://h/?a=1&b=x%20y", "b", "x%20y"},  // not unescaped
      {"http://h/?A=1", "a", std::nullopt},     // keys compare exactly
      {"http://h/?a&a=3", "a", "3"},            // a bare key has no value to give
      {"http://h/?a=", "a", ""},
      {"http://h/?a=1=2", "a", "1"},
      {"http://h/", "a", std::nullopt},
      {"http://h/?x=1#a=2", "a", std::nullopt},  // the fragment is not the query
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdNetworkUtilities::parameterValueForKey(c.key, url(c.url)), c.value) << c.url;
  }
}

TEST(AdNetworkUtilities, UserAgentIsKeptOnlyWhenNonEmpty) {
  AdNetworkUtilities::setUserAgentString("Engine/1");
  EXPECT_EQ(AdNetworkUtilities::userAgentString(), "Engine/1");
  AdNetworkUtilities::setUserAgentString("");
  EXPECT_EQ(AdNetworkUtilities::userAgentString(), "Engine/1");
  std::string changing = "Engine/2";
  AdNetworkUtilities::setUserAgentString(changing);
  changing[7] = '3';  // kept as a copy
  EXPECT_EQ(AdNetworkUtilities::userAgentString(), "Engine/2");
}

TEST(AdNumberUtilities, StringWithFloatIsShortFloatText) {
  struct Case {
    double in;
    std::string_view out;
  } cases[] = {{2, "2"},
               {1.5, "1.5"},
               {0, "0"},
               {320, "320"},
               {0.5, "0.5"},
               {100, "100"},
               {-2.25, "-2.25"},
               {1e-7, "0"},  // below "%f" precision
               {1234567.125, "1234567.125"},
               {1.0 / 0.0, "inf"},
               // 151 digits: longer than any fixed buffer the text is first written to
               {0x1p500,
                "32733906078961418700131896968275991522166420460430647894832913680961337964046745"
                "54883270092325904157150886684127560071009217256545885393053328527589376"}};
  // The same under a desktop language that writes a decimal comma.
  for (bool comma : {false, true}) {
    std::optional<flumora::testing::CommaLocale> language;
    if (comma) {
      language.emplace();
      ASSERT_TRUE(language->active()) << flumora::testing::kCommaLocale << " is not installed";
    }
    for (const Case& c : cases)
      EXPECT_EQ(AdNumberUtilities::stringWithFloat(c.in), c.out) << c.in << (comma ? " comma" : "");
  }
}

}  // namespace
