/*
 * Converts Value trees into libplist nodes and back, to write XML property lists and to read them.
 * toPlist returns nullptr for anything a property list can't hold: null, objects, dates outside
 * 32-bit seconds, or a container holding such a value. That nullptr propagates upward and frees
 * the partial tree, and isPropertyListValue is just a trial conversion. Each buffer libplist hands
 * out is released here with std::free, plist_free or plist_to_xml_free.
 */
#include "platform/core/property_list.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/core/files.h"

namespace flumora {

namespace {

using PlistPtr = std::unique_ptr<void, decltype(&plist_free)>;

bool numberIsInteger(const Value& v, int64_t* out) {
  switch (v.kind()) {
    case Value::Kind::Integer:
      *out = v.intValue();
      return true;
    case Value::Kind::Number: {
      Decimal d = v.decimalValue();
      // Checks by round trip through int64: 3.0 becomes 3, while an integral value too large for
      // 64 bits fails the comparison.
      if (!d.isInteger()) return false;
      int64_t i = d.intValue();
      if (!(Decimal::fromInt(i) == d)) return false;  // beyond 64 bits: kept as a real
      *out = i;
      return true;
    }
    default:
      return false;
  }
}

plist_t toPlist(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool:
      return plist_new_bool(v.boolValue());
    case Value::Kind::Integer:
    case Value::Kind::Number:
    case Value::Kind::Real: {
      int64_t i;
      // A negative integer is stored as the uint's two's-complement bits, and fromPlist casts it
      // back, so -5 round-trips as -5. A Real always becomes a real node, even 2.0.
      if (numberIsInteger(v, &i)) return plist_new_uint(uint64_t(i));  // written signed
      return plist_new_real(v.doubleValue());
    }
    case Value::Kind::String:
      return plist_new_string(std::string(v.str()).c_str());
    case Value::Kind::Date: {
      double s = v.dateValue();
      double whole = std::floor(s);
      // The seconds must fit int32, and floor keeps the microseconds non-negative: -0.5 gives -1 s
      // and 500000 µs.
      if (whole < -2147483648.0 || whole > 2147483647.0) return nullptr;
      return plist_new_date(int32_t(whole), int32_t((s - whole) * 1e6));
    }
    case Value::Kind::Data: {
      auto b = v.bytes();
      return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case Value::Kind::Array: {
      plist_t a = plist_new_array();
      for (const Value& item : v.array()) {
        plist_t p = toPlist(item);
        // A failing item frees the whole array built so far, and the caller gets nullptr.
        if (!p) {
          plist_free(a);
          return nullptr;
        }
        plist_array_append_item(a, p);
      }
      return a;
    }
    case Value::Kind::Dictionary: {
      plist_t d = plist_new_dict();
      for (const auto& e : v.dict()) {
        plist_t p = toPlist(e.value);
        if (!p) {
          plist_free(d);
          return nullptr;
        }
        plist_dict_set_item(d, std::string(e.key.str()).c_str(), p);
      }
      return d;
    }
    case Value::Kind::Null:
    case Value::Kind::Object:
      return nullptr;
  }
  return nullptr;
}

Value fromPlist(plist_t p) {
  switch (plist_get_node_type(p)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(p, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(p, &u);
      // Reinterprets the bits as signed, undoing toPlist's storage of negatives.
      return Value((long long)(int64_t)u);
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(p, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_string_val(p, &s);
      // A null string from libplist becomes an empty string.
      Value out(s ? std::string_view(s) : std::string_view());
      std::free(s);
      return out;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(p, &sec, &usec);
      return Value::date(double(sec) + double(usec) / 1e6);
    }
    case PLIST_DATA: {
      char* b = nullptr;
      uint64_t n = 0;
      plist_get_data_val(p, &b, &n);
      // A null buffer becomes empty data.
      Value out = Value::data(std::string_view(b ? b : "", b ? n : 0));
      std::free(b);
      return out;
    }
    case PLIST_ARRAY: {
      Array a;
      uint32_t n = plist_array_get_size(p);
      for (uint32_t i = 0; i < n; ++i) a.push_back(fromPlist(plist_array_get_item(p, i)));
      return Value(std::move(a));
    }
    case PLIST_DICT: {
      Dictionary d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(p, &it);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        // A null key marks the end of the entries; each key is a copy and is freed after use.
        plist_dict_next_item(p, it, &key, &item);
        if (!key) break;
        d.set(key, fromPlist(item));
        std::free(key);
      }
      std::free(it);
      return Value(std::move(d));
    }
    default:
      // Any other node type yields a null Value.
      return Value();
  }
}

}  // namespace

bool isPropertyListValue(const Value& value) {
  plist_t p = toPlist(value);
  if (!p) return false;
  plist_free(p);
  return true;
}

std::optional<std::string> propertyListXml(const Value& value) {
  PlistPtr p(toPlist(value), plist_free);
  if (!p) return std::nullopt;
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(p.get(), &xml, &len);
  if (!xml) return std::nullopt;
  std::string out(xml, len);
  plist_to_xml_free(xml);
  return out;
}

std::optional<Value> parsePropertyList(std::string_view bytes) {
  // libplist takes the length as uint32, so larger input is refused rather than truncated; empty
  // input is refused as well.
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &raw);
  // A null root means libplist could not parse the bytes.
  if (!raw) return std::nullopt;
  PlistPtr p(raw, plist_free);
  return fromPlist(p.get());
}

std::optional<Dictionary> readPropertyListDictionary(std::string_view path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  auto v = parsePropertyList(*bytes);
  // A list whose root is not a dictionary counts as absent, the same as an unreadable file.
  if (!v || !v->isDictionary()) return std::nullopt;
  return v->dict();
}

}  // namespace flumora
