// qvbasenc: base-N encodes standard input to standard output, or decodes it.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/string_encoding.h"
#include "tool_io.h"

using flumora::encoding::QVStringEncoding;
using flumora::encoding::QVStringEncodingPtr;

namespace {

// Printed on -h and, after the error line, on an unknown option.
constexpr const char* kHelp =
    "usage: qvbasenc [-d] [--base64 | --base64url | --base32 | --base32hex | --crockford |\n"
    "                 --hex | --binary] [--no-pad]\n"
    "\n"
    "Encodes standard input to standard output, followed by a newline.\n"
    "\n"
    "  -d, --decode   decode instead; a single trailing newline of the input is dropped,\n"
    "                 so `echo TEXT | qvbasenc -d` works; any other character outside the\n"
    "                 alphabet makes the input undecodable (exit status 1)\n"
    "  --base64       base64, padded with '=' (the default)\n"
    "  --base64url    web-safe base64 ('-' and '_'), padded with '='\n"
    "  --base32       base32, padded with '='\n"
    "  --base32hex    base32 with the extended hex alphabet, padded with '='\n"
    "  --crockford    Crockford's base32, unpadded; decodes lower case and o/i/l too\n"
    "  --hex          upper-case hexadecimal; decodes lower case too\n"
    "  --binary       one character 0 or 1 per bit\n"
    "  --no-pad       encode without padding (decoding accepts either)\n"
    "  -h, --help     this text\n"
    "\n"
    "When standard input cannot be read or standard output cannot be written,\n"
    "says so and exits with status 1.\n";

// Writes the whole result; a failure becomes a message and status 1, as the help text states.
int writeResult(std::string_view bytes) {
  std::string why;
  if (flumora::tools::writeAll(bytes, why)) return 0;
  std::fprintf(stderr, "qvbasenc: cannot write the output: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool decode = false, noPad = false;
  // The last alphabet option wins and base64 is the default; a function pointer, so the encoding
  // is made only after all options are read and --no-pad is known.
  QVStringEncodingPtr (*factory)() = QVStringEncoding::rfc4648Base64StringEncoding;
  // Options may come in any order and may repeat; -d and --no-pad can only be turned on.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-d" || arg == "--decode") {
      decode = true;
    } else if (arg == "--no-pad") {
      noPad = true;
    } else if (arg == "--base64") {
      factory = QVStringEncoding::rfc4648Base64StringEncoding;
    } else if (arg == "--base64url") {
      factory = QVStringEncoding::rfc4648Base64WebsafeStringEncoding;
    } else if (arg == "--base32") {
      factory = QVStringEncoding::rfc4648Base32StringEncoding;
    } else if (arg == "--base32hex") {
      factory = QVStringEncoding::rfc4648Base32HexStringEncoding;
    } else if (arg == "--crockford") {
      factory = QVStringEncoding::crockfordBase32StringEncoding;
    } else if (arg == "--hex") {
      factory = QVStringEncoding::hexStringEncoding;
    } else if (arg == "--binary") {
      factory = QVStringEncoding::binaryStringEncoding;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else {
      // Unknown options exit with status 2, apart from status 1 for input, output or decoding
      // failures.
      std::fprintf(stderr, "qvbasenc: unknown option %s\n%s", argv[i], kHelp);
      return 2;
    }
  }

  std::string why;
  // All of standard input is read before anything is written.
  std::optional<std::string> read = flumora::tools::readAll("-", why);
  if (!read) {
    std::fprintf(stderr, "qvbasenc: cannot read standard input: %s\n", why.c_str());
    return 1;
  }
  std::string& input = *read;
  QVStringEncodingPtr encoding = factory();
  // Only turns padding off; otherwise the encoding keeps its own default.
  if (noPad) encoding->setDoPad(false);

  if (!decode) {
    std::string text = encoding->encodeString(input);
    // Encoded text always ends in a newline, even for empty input.
    text.push_back('\n');
    return writeResult(text);
  }
  // Drops one newline only: "QUJD" followed by two newlines keeps the second, which then fails to
  // decode.
  if (!input.empty() && input.back() == '\n') input.pop_back();
  flumora::ErrorPtr error;
  auto bytes = encoding->decode(input, &error);
  if (!bytes) {
    // The error may be null on failure, in which case the message ends empty after the colon.
    std::fprintf(stderr, "qvbasenc: undecodable input: %s\n",
                 error ? std::string(error->localizedDescription()).c_str() : "");
    return 1;
  }
  // Decoded bytes go out raw with no newline added, so binary data comes back exactly as encoded.
  return writeResult(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}
