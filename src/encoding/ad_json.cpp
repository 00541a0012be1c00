#include "encoding/ad_json.h"

namespace flumora::encoding {

namespace {

// Keeps one error. Most errors replace the one the failing inner step left;
// those that chain carry it as their underlying error. Without an
// out-parameter nothing is built at all.
class SingleErrorSink : public JsonErrorSink {
 public:
  explicit SingleErrorSink(ErrorPtr* out) : out_(out) {}
  bool wantsErrors() const override { return out_ != nullptr; }
  void report(unsigned code, std::string_view description, bool chainsInner) override {
    if (!out_) return;
    error_ = Error::make(std::string(Ad_QVJSONErrorDomain), long(code), description,
                         chainsInner ? std::move(error_) : nullptr);
  }
  // Hands the error to the caller.
  void deliver() {
    if (out_) *out_ = std::move(error_);
  }

 private:
  ErrorPtr* out_;
  ErrorPtr error_;
};

}  // namespace

std::optional<Value> Ad_QVJSON::objectWithString(std::optional<std::string_view> text,
                                                 bool allowScalar, ErrorPtr* error) {
  SingleErrorSink sink(error);
  if (!text) {
    sink.report(kQVJsonNilInput, "Input was 'nil'", false);
    sink.deliver();
    return std::nullopt;
  }
  Value value;
  if (!scanner_.scanDocument(*text, maxDepth_, sink, value)) {
    sink.deliver();
    return std::nullopt;
  }
  if (!allowScalar && !value.isDictionary() && !value.isArray()) {
    sink.report(kQVJsonNotContainer, "Valid fragment, but not JSON", false);
    sink.deliver();
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> Ad_QVJSON::stringWithObject(const Value& value, bool allowScalar,
                                                       ErrorPtr* error) {
  SingleErrorSink sink(error);
  appender_.begin(0, sink);
  if (!allowScalar && !value.isDictionary() && !value.isArray()) {
    sink.report(kQVJsonNotContainer, "Not valid type for JSON", false);
    sink.deliver();
    return std::nullopt;
  }
  std::string out;
  out.reserve(128);
  if (!appender_.appendValue(value, out)) {
    sink.deliver();
    return std::nullopt;
  }
  return out;
}

}  // namespace flumora::encoding
