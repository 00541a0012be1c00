/*
 * Keeps the process-wide application id behind a mutex, starting from kDefaultApplicationId.
 */
#include "platform/core/app_identity.h"

#include <mutex>

namespace flumora {

namespace {
std::mutex mu;
std::string& current() {
  static std::string id(kDefaultApplicationId);
  return id;
}
}  // namespace

std::string applicationId() {
  std::lock_guard lock(mu);
  // Returns a copy, so later calls to setApplicationId do not change it.
  return current();
}

void setApplicationId(std::string_view id) {
  std::lock_guard lock(mu);
  current() = std::string(id);
}

}  // namespace flumora
