#pragma once

// Internal checks: a failed check is a programming error, never a reaction to
// input. It is logged as "Assertion failure: <message>" with the place, and
// the process aborts, in every build type.

namespace flumora {

[[noreturn]] void assertionFailure(const char* message, const char* file, int line);

}  // namespace flumora

#define FL_CHECK(cond, message)                                       \
  do {                                                                \
    if (!(cond)) ::flumora::assertionFailure(message, __FILE__, __LINE__); \
  } while (0)
