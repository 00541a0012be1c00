#pragma once

// Property lists: the file format of the user defaults and of store metadata.
// They hold booleans, integers, reals, strings, dates (whole seconds in the
// XML form), data, arrays and dictionaries; there is no null and no object.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace flumora {

// True when `value` (and everything inside it) can be written.
bool isPropertyListValue(const Value& value);
// The XML form, or absent when the value cannot be written.
std::optional<std::string> propertyListXml(const Value& value);
// Parses the XML or the binary form; absent when the bytes are not a property list.
std::optional<Value> parsePropertyList(std::string_view bytes);
// The dictionary in the property-list file at `path`; absent when the file is
// missing, unreadable, not a property list or not a dictionary.
std::optional<Dictionary> readPropertyListDictionary(std::string_view path);

}  // namespace flumora
