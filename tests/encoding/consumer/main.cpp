// A program built against the installed library, as its users write one:
// prints a JSON file sorted and indented, then its top-level keys in base64,
// or where it is wrong.
#include <encoding/json.h>
#include <encoding/string_encoding.h>

#include <fstream>
#include <iostream>
#include <sstream>

using namespace flumora::encoding;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  QVJSON json;
  json.setHumanReadable(true);
  json.setSortKeys(true);
  flumora::ErrorPtr error;
  std::optional<flumora::Value> value = json.objectWithString(text.str(), &error);
  if (!value) {
    std::cout << "error " << error->code() << " at byte " << json.errorOffset().value_or(0) << ": "
              << error->localizedDescription() << "\n";
    return 1;
  }
  std::cout << *json.stringWithObject(*value) << "\n";
  QVStringEncodingPtr base64 = QVStringEncoding::rfc4648Base64StringEncoding();
  for (std::string_view key : value->dict().keys()) std::cout << base64->encodeString(key) << "\n";
  return 0;
}
