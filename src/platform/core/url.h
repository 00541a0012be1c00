#pragma once

// The URL value. A URL keeps the text it was made from (its absolute string)
// and answers for its components; text that does not form a URL gives no URL.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace flumora {

// The domain of the errors of URL loading, whether a connection or a web
// view reports them (a cancelled load, a time-out, no connection...).
inline constexpr std::string_view kUrlErrorDomain = "NSURLErrorDomain";

class Url {
 public:
  // Absent when the text is empty or holds a character that may not appear in
  // a URL (blanks, controls, non-ASCII, "<>\"\\^`{|}", a lone "%", a second "#").
  // Relative references such as "a/b?c" are URLs without a scheme.
  static std::optional<Url> fromString(std::string_view text);
  // The text resolved against an absolute base URL.
  static std::optional<Url> fromString(std::string_view text, const Url& base);

  const std::string& absoluteString() const { return text_; }
  // As written, case kept; empty for a relative reference.
  const std::string& scheme() const { return scheme_; }
  // Empty when the URL has none; IPv6 literals come without their brackets.
  const std::string& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  // Percent-decoded when that gives UTF-8 text, otherwise as written.
  const std::string& path() const { return path_; }
  // As written (still escaped); absent when there is no "?" / "#".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // Everything after the scheme and its colon (the whole text without a scheme).
  std::string resourceSpecifier() const;
  // The last component of the path, trailing slashes ignored; "/" for the root.
  std::string lastPathComponent() const;

  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  Url() = default;
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// A URL inside a Value.
class UrlObject final : public Object {
 public:
  explicit UrlObject(Url url) : url_(std::move(url)) {}
  static ObjectPtr make(Url url) { return std::make_shared<const UrlObject>(std::move(url)); }

  const Url& url() const { return url_; }
  std::string className() const override { return "URL"; }
  std::string description() const override { return url_.absoluteString(); }
  std::optional<std::string> stringValue() const override { return url_.absoluteString(); }
  bool isEqual(const Object& other) const override;

 private:
  Url url_;
};

// The URL a value holds, if it holds one.
std::optional<Url> urlFromValue(const Value& v);

// Query-value escaping: every byte of the UTF-8 text except ASCII letters,
// digits and "-", ".", "_", "~" becomes "%" and two upper-case hex digits.
// (That is the set left after forcing "!*'();:@&=+$,/?%#[]" to be escaped
// on top of the characters that are never legal in a URL.)
std::string escapeQueryValue(std::string_view text);

// Replaces every "%" and two hex digits by that byte; "+" stays "+". Absent
// when a "%" is not followed by two hex digits or the result is not UTF-8.
std::optional<std::string> unescapeUtf8(std::string_view text);

}  // namespace flumora
