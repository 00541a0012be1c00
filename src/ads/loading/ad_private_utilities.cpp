#include "ads/loading/ad_private_utilities.h"

#include <unordered_map>

namespace flumora {

namespace {
struct Companion {
  std::shared_ptr<void> object;
  std::type_index type;
};
std::unordered_map<const void*, Companion>& table() {
  // Made on first use; lives as long as the process.
  static auto* t = new std::unordered_map<const void*, Companion>();
  return *t;
}
}  // namespace

void AdPrivateUtilities::setPrivateObjectOfType(std::shared_ptr<void> companion,
                                                std::type_index type, const void* key) {
  if (!companion) {
    removePrivateObjectForKey(key);
    return;
  }
  auto& t = table();
  auto it = t.find(key);
  if (it == t.end()) {
    t.emplace(key, Companion{std::move(companion), type});
    return;
  }
  // Release the earlier companion after the table holds the new one: its
  // teardown may use the table.
  Companion earlier = std::move(it->second);
  it->second = Companion{std::move(companion), type};
}

std::shared_ptr<void> AdPrivateUtilities::privateObjectOfType(std::type_index type,
                                                              const void* key) {
  auto& t = table();
  auto it = t.find(key);
  if (it == t.end() || it->second.type != type) return nullptr;
  return it->second.object;
}

void AdPrivateUtilities::removePrivateObjectForKey(const void* key) {
  auto& t = table();
  auto it = t.find(key);
  if (it == t.end()) return;
  Companion removed = std::move(it->second);
  t.erase(it);
}

size_t AdPrivateUtilities::count() { return table().size(); }

}  // namespace flumora
