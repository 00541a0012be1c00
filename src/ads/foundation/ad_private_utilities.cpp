#include "ads/foundation/ad_private_utilities.h"

#include <unordered_map>

namespace flumora {

namespace {
using Companion = AdPrivateUtilities::Lookup;
std::unordered_map<const void*, Companion>& table() {
  // Made on first use; lives as long as the process.
  static auto* t = new std::unordered_map<const void*, Companion>();
  return *t;
}
}  // namespace

void AdPrivateUtilities::setPrivateObjectOfType(std::shared_ptr<void> companion,
                                                std::type_index type, Thrower thrower,
                                                const void* key) {
  if (!companion) {
    removePrivateObjectForKey(key);
    return;
  }
  auto& t = table();
  auto it = t.find(key);
  if (it == t.end()) {
    t.emplace(key, Companion{std::move(companion), type, thrower});
    return;
  }
  // Release the earlier companion after the table holds the new one: its
  // teardown may use the table.
  Companion earlier = std::move(it->second);
  it->second = Companion{std::move(companion), type, thrower};
}

AdPrivateUtilities::Lookup AdPrivateUtilities::lookup(const void* key) {
  auto& t = table();
  auto it = t.find(key);
  if (it == t.end()) return {};
  return it->second;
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
