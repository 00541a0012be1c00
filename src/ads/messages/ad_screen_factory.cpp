/*
 * Keeps the process's one screen factory in a function-local static, empty until setShared
 * installs one; shared() returns a copy of that pointer.
 */
#include "ads/messages/ad_screen_factory.h"

#include <utility>

namespace flumora {

namespace {
std::shared_ptr<AdScreenFactory>& sharedFactory() {
  static std::shared_ptr<AdScreenFactory> factory;
  return factory;
}
}  // namespace

std::shared_ptr<AdScreenFactory> AdScreenFactory::shared() { return sharedFactory(); }

void AdScreenFactory::setShared(std::shared_ptr<AdScreenFactory> factory) {
  sharedFactory() = std::move(factory);
}

}  // namespace flumora
