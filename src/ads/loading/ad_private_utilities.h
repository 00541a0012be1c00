#pragma once

// The one process-wide table that attaches a private companion to a public
// ad object (the banner's loader, a full-screen screen's private data, the ad
// web view's touch state).
//
// Keys are the public objects' addresses: these objects are equal only to
// themselves, so address equality is their equality. Keys are not owned,
// values are: a public object must remove its entry in its teardown, or a
// later object at the same address would find the stale companion.
// Main thread only; no lock.

#include <memory>
#include <typeindex>

namespace flumora {

class AdPrivateUtilities {
 public:
  AdPrivateUtilities() = delete;

  // Stores `companion` under `key`, releasing any earlier companion.
  template <class T>
  static void setPrivateObject(std::shared_ptr<T> companion, const void* key) {
    setPrivateObjectOfType(std::static_pointer_cast<void>(std::move(companion)), typeid(T), key);
  }
  // The companion stored under `key` when it is a T; empty otherwise.
  template <class T>
  static std::shared_ptr<T> privateObjectForKey(const void* key) {
    return std::static_pointer_cast<T>(privateObjectOfType(typeid(T), key));
  }
  // Removes and releases the companion; no effect for an unknown key.
  static void removePrivateObjectForKey(const void* key);
  static size_t count();

 private:
  static void setPrivateObjectOfType(std::shared_ptr<void> companion, std::type_index type,
                                     const void* key);
  static std::shared_ptr<void> privateObjectOfType(std::type_index type, const void* key);
};

}  // namespace flumora
