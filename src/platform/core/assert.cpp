/*
 * Logs a failed check with its message, file and line, then aborts the process.
 */
#include "platform/core/assert.h"

#include <cstdlib>
#include <string>

#include "platform/core/log.h"

namespace flumora {

void assertionFailure(const char* message, const char* file, int line) {
  logLine(std::string("Assertion failure: ") + message + " (" + file + ":" + std::to_string(line) +
          ")");
  std::abort();
}

}  // namespace flumora
