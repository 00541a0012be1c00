#pragma once

#include <string>

namespace flumora {

class AdNumberUtilities {
 public:
  // The number in "%f" form without trailing zeros, and without the decimal
  // point when nothing follows it: 2 gives "2", 1.5 gives "1.5", 0 gives "0".
  static std::string stringWithFloat(double value);
};

}  // namespace flumora
