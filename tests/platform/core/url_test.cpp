/*
 * Checks Url parsing against a table of texts and the parts each must split into. It also covers
 * texts that must give no Url, resolving relative references against a base, wrapping a Url in a
 * Value, and the query escaping and UTF-8 unescaping helpers. Each parsed Url must give back its
 * exact input from absoluteString.
 */
#include "platform/core/url.h"

#include <gtest/gtest.h>

using namespace flumora;

namespace {

struct Parts {
  const char* text;
  const char* scheme;
  const char* host;
  int port;  // -1: none
  const char* path;
  const char* query;     // nullptr: none
  const char* fragment;  // nullptr: none
  const char* resourceSpecifier;
  const char* lastPathComponent;
};

const Parts kParts[] = {
    {"http://www.example.com/a/b/login.php?x=1&y=%20#frag", "http", "www.example.com", -1,
     "/a/b/login.php", "x=1&y=%20", "frag", "//www.example.com/a/b/login.php?x=1&y=%20#frag",
     "login.php"},
    {"HTTPS://Host:8443/", "HTTPS", "Host", 8443, "/", nullptr, nullptr, "//Host:8443/", "/"},
    {"http://host", "http", "host", -1, "", nullptr, nullptr, "//host", ""},
    {"http://host/dir/?", "http", "host", -1, "/dir/", "", nullptr, "//host/dir/?", "dir"},
    {"event:like.create", "event", "", -1, "like.create", nullptr, nullptr, "like.create",
     "like.create"},
    {"admsg://x/click?a=1;b=2", "admsg", "x", -1, "/click", "a=1;b=2", nullptr, "//x/click?a=1;b=2",
     "click"},
    {"mailto:a@b.example?subject=Hi", "mailto", "", -1, "a@b.example", "subject=Hi", nullptr,
     "a@b.example?subject=Hi", "a@b.example"},
    {"file:///SocialnetLikeView.html", "file", "", -1, "/SocialnetLikeView.html", nullptr, nullptr,
     "///SocialnetLikeView.html", "SocialnetLikeView.html"},
    {"http://[::1]:81/p%C3%A9", "http", "::1", 81, "/p\xC3\xA9", nullptr, nullptr,
     "//[::1]:81/p%C3%A9", "p\xC3\xA9"},
    // A path escape that is not UTF-8 stays as written.
    {"http://h/%FF", "http", "h", -1, "/%FF", nullptr, nullptr, "//h/%FF", "%FF"},
    {"a/b/?q", "", "", -1, "a/b/", "q", nullptr, "a/b/?q", "b"},
};

TEST(Url, Parts) {
  for (const Parts& p : kParts) {
    SCOPED_TRACE(p.text);
    auto url = Url::fromString(p.text);
    // ASSERT stops the loop at the first text that fails to parse, since the checks below would
    // dereference an empty result.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), p.text);
    EXPECT_EQ(url->scheme(), p.scheme);
    EXPECT_EQ(url->host(), p.host);
    // Maps -1 to nullopt so that an absent port compares equal.
    EXPECT_EQ(url->port(), p.port < 0 ? std::nullopt : std::optional<int>(p.port));
    EXPECT_EQ(url->path(), p.path);
    EXPECT_EQ(url->query(), p.query ? std::optional<std::string>(p.query) : std::nullopt);
    EXPECT_EQ(url->fragment(), p.fragment ? std::optional<std::string>(p.fragment) : std::nullopt);
    EXPECT_EQ(url->resourceSpecifier(), p.resourceSpecifier);
    EXPECT_EQ(url->lastPathComponent(), p.lastPathComponent);
  }
}

TEST(Url, TextThatIsNoUrlGivesNone) {
  for (const char* text :
       {"", "http://a b/", "http://h/\xC3\xA9", "http://h/%4", "http://h/%zz", "http://h/a#b#c",
        "http://h/<x>", "http://h/{x}", "http://h/a|b", "http://h:port/", "http://h/\t"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::fromString(text));
  }
}

TEST(Url, ResolvesAgainstBase) {
  auto base = Url::fromString("http://h.example/a/b/c.html?q#f");
  ASSERT_TRUE(base);
  // The base has a query and a fragment. d.html replaces the last segment, ../x climbs from /a/b/
  // to /a/, //other.example swaps the host but keeps http, and ?n keeps the path with a new query.
  // The fragment f is dropped in every result.
  const std::pair<const char*, const char*> cases[] = {
      {"d.html", "http://h.example/a/b/d.html"},  {"../x", "http://h.example/a/x"},
      {"/root?z=1", "http://h.example/root?z=1"}, {"//other.example/p", "http://other.example/p"},
      {"?n", "http://h.example/a/b/c.html?n"},    {"https://abs.example/", "https://abs.example/"},
  };
  for (auto [rel, expected] : cases) {
    auto url = Url::fromString(rel, *base);
    ASSERT_TRUE(url) << rel;
    EXPECT_EQ(url->absoluteString(), expected) << rel;
  }
  // A relative text that is itself invalid gives none, even against a valid base.
  EXPECT_FALSE(Url::fromString("a b", *base));
  auto relativeBase = Url::fromString("a/b");
  ASSERT_TRUE(relativeBase);
  // A base with no scheme cannot anchor resolution, so c against a/b gives none.
  EXPECT_FALSE(Url::fromString("c", *relativeBase));
}

TEST(Url, SitsInAValue) {
  // A wrapped Url reports class URL, describes itself by its text, and compares equal to another
  // wrapper of the same URL.
  Value v{UrlObject::make(*Url::fromString("http://h/x"))};
  EXPECT_EQ(v.className(), "URL");
  EXPECT_EQ(v.description(), "http://h/x");
  EXPECT_EQ(v, Value{UrlObject::make(*Url::fromString("http://h/x"))});
  EXPECT_NE(v, Value{UrlObject::make(*Url::fromString("http://h/y"))});
  ASSERT_TRUE(urlFromValue(v));
  EXPECT_EQ(urlFromValue(v)->host(), "h");
  // urlFromValue accepts only a wrapped Url; a plain string holding URL text gives none.
  EXPECT_FALSE(urlFromValue(Value("http://h/x")));
}

TEST(UrlEscaping, QueryValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"a b&c", "a%20b%26c"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\xC3\xA9\x01\x7F", "%C3%A9%01%7F"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(escapeQueryValue(in), out) << in;
}

TEST(UrlEscaping, Unescape) {
  EXPECT_EQ(unescapeUtf8("Bad%20token"), "Bad token");
  // + stays a plus rather than becoming a space, lower-case hex is accepted, and the decoded bytes
  // must be valid UTF-8.
  EXPECT_EQ(unescapeUtf8("a+b%2B%c3%A9"), "a+b+\xC3\xA9");
  EXPECT_EQ(unescapeUtf8(""), "");
  // Truncated escapes, non-hex digits, decoded bytes that are not UTF-8 (a lone 0xFF or a lead
  // byte C3 with nothing after it) and a raw 0xFF all give none.
  for (const char* bad : {"%", "%4", "a%zz", "%FF", "%C3", "\xFF"}) {
    EXPECT_FALSE(unescapeUtf8(bad)) << bad;
  }
  // Escaping and unescaping are inverse for any UTF-8 text.
  std::string text = "x=1&y=\xE2\x82\xAC %/";
  // The text mixes reserved characters, a space, % and a three-byte character, so every escaping
  // rule above is exercised in the round trip.
  EXPECT_EQ(unescapeUtf8(escapeQueryValue(text)), text);
}

}  // namespace
