/*
 * Keeps the error trace of QVJsonBase: each added error chains to the previous last one, the
 * observer hears of every change before and after it, and the trace is freed newest first. Also
 * prints traces for log lines and prints codes as hex.
 */
#include "encoding/json_base.h"

namespace flumora::encoding {

QVJsonBase::QVJsonBase() { setMaxDepth(512); }

QVJsonBase::~QVJsonBase() { dropTrace(trace_); }

void QVJsonBase::dropTrace(std::optional<JsonErrorTrace>& trace) {
  if (!trace) return;
  while (!trace->empty()) trace->pop_back();
  trace.reset();
}

void QVJsonBase::addErrorWithCode(unsigned code, std::string_view description) {
  announce(true);
  ErrorPtr underlying;
  // The first error creates the trace and chains to nothing; with [A, B] held, a new C gets B as
  // its underlying error.
  if (!trace_)
    trace_.emplace();
  else if (!trace_->empty())
    underlying = trace_->back();
  trace_->push_back(
      Error::make(std::string(QVJSONErrorDomain), long(code), description, std::move(underlying)));
  announce(false);
}

void QVJsonBase::clearErrorTrace() {
  announce(true);
  dropTrace(trace_);
  announce(false);
}

void QVJsonBase::replaceErrorTrace(const JsonErrorTrace* trace) {
  announce(true);
  std::optional<JsonErrorTrace> copy;
  // The copy is taken before the old trace is dropped, so this object's own errorTrace() can be
  // passed in without losing its errors.
  if (trace) copy = *trace;
  dropTrace(trace_);
  trace_ = std::move(copy);
  announce(false);
}

std::string describeErrorTrace(const JsonErrorTrace* trace) {
  if (!trace) return "(null)";
  std::string out = "(";
  bool first = true;
  for (const ErrorPtr& e : *trace) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += "Error Domain=" + e->domain() + " Code=" + std::to_string(e->code()) + " \"";
    out += e->localizedDescription();
    out += "\"";
  }
  out += first ? ")" : "\n)";
  return out;
}

std::string hexDigits(unsigned code) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // A do-while, so 0 still yields "0"; 255 yields "ff".
  do {
    out.insert(out.begin(), digits[code & 15]);
    code >>= 4;
  } while (code != 0);
  return out;
}

}  // namespace flumora::encoding
