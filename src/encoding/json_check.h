#pragma once

// Internal checks of the JSON library: a failed check is a programming error
// of the caller (a table set up twice, a padding byte outside ASCII), never a
// reaction to input. It writes "Assertion failure: <message>" with the place
// to the host's sink, or to standard error when there is none, and aborts.

namespace flumora::encoding {

[[noreturn]] void jsonCheckFailed(const char* message, const char* file, int line);

}  // namespace flumora::encoding

#define FLJ_CHECK(cond, message)                                                    \
  do {                                                                              \
    if (!(cond)) ::flumora::encoding::jsonCheckFailed(message, __FILE__, __LINE__); \
  } while (0)
