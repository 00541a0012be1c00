/*
 * Unit tests of the case-insensitive HTTP header list, a request's defaults and header setters,
 * and how a response reads Content-Length and Content-Type.
 */
#include "platform/net/http_response.h"

#include <gtest/gtest.h>

#include "platform/net/url_request.h"

using namespace flumora;
using namespace flumora::net;

namespace {

TEST(HttpHeaders, NamesIgnoreCaseAndRepeatsJoin) {
  HttpHeaders h;
  h.add("Accept", "a");
  h.add("ACCEPT", "b");
  h.set("x-one", "1");
  // Repeats are joined with ", " under a single field, so size() counts two names.
  EXPECT_EQ(h.value("accept"), "a, b");
  EXPECT_EQ(h.size(), 2u);
  h.set("X-One", "2");
  // set replaces the value but keeps the name as first spelled, "x-one".
  EXPECT_EQ(h.fields()[1], (HttpHeaders::Field{"x-one", "2"}));
  h.remove("X-ONE");
  EXPECT_FALSE(h.value("x-one"));
  EXPECT_EQ(h.dictionary().get("Accept").str(), "a, b");
}

TEST(UrlRequest, DefaultsAndHeaderFields) {
  UrlRequest r(Url::fromString("http://h/"));
  EXPECT_EQ(r.httpMethod(), "GET");
  EXPECT_EQ(r.cachePolicy(), CachePolicy::UseProtocolCachePolicy);
  EXPECT_EQ(r.timeoutInterval(), 60.0);
  EXPECT_TRUE(r.httpShouldHandleCookies());
  EXPECT_EQ(int(CachePolicy::ReloadIgnoringLocalCacheData), 1);
  // The value comes first and the field name second. A later set under another case replaces it,
  // and nullopt removes it.
  r.setValueForHttpHeaderField("SocialnetConnect", "User-Agent");
  r.setValueForHttpHeaderField("Other", "user-agent");
  EXPECT_EQ(r.valueForHttpHeaderField("USER-AGENT"), "Other");
  r.setValueForHttpHeaderField(std::nullopt, "User-Agent");
  EXPECT_TRUE(r.allHttpHeaderFields().empty());
}

TEST(HttpResponse, ReadsLengthAndContentType) {
  struct Case {
    HttpHeaders headers;
    int64_t length;
    const char* mime;
    std::optional<std::string> charset;
  } cases[] = {
      {{{"Content-Length", "42"}, {"Content-Type", "Text/HTML; charset=\"UTF-8\""}},
       42,
       "text/html",
       "utf-8"},
      {{{"content-length", " 7 "}, {"content-type", "application/json"}},
       7,
       "application/json",
       std::nullopt},
      {{{"Content-Length", "-3"}, {"Content-Type", "text/plain;format=flowed; charset=latin1"}},
       -1,
       "text/plain",
       "latin1"},
      {{{"Content-Length", "12abc"}}, -1, "", std::nullopt},
      {{}, -1, "", std::nullopt},
  };
  // Length is read with surrounding spaces ignored, and gives -1 when negative, missing or
  // followed by letters. The MIME type is lowercased, the charset is unquoted and lowercased, and
  // with no Content-Type the result is "" with no charset.
  for (const Case& c : cases) {
    HttpResponse r(*Url::fromString("http://h/"), 200, c.headers);
    EXPECT_EQ(r.expectedContentLength(), c.length);
    EXPECT_EQ(r.mimeType(), c.mime);
    EXPECT_EQ(r.textEncodingName(), c.charset);
  }
}

}  // namespace
