#pragma once

#include <string>

namespace flumora {

// Numbers as text are the same whatever the desktop's language. The toolkit
// sets the process locale from the environment, and printf would then write
// "320,5" in German and much of Europe; requests, pages and headers always
// want a point. Read numbers back with g_ascii_strtod for the same reason.

// One printf conversion of a double ("%f", "%.2e", "%-8g", ...) as the "C"
// locale writes it. The conversion must take exactly one double.
std::string formatDouble(const char* conversion, double value);

}  // namespace flumora
