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
    setPrivateObjectOfType(std::static_pointer_cast<void>(std::move(companion)), typeid(T),
                           &throwAs<T>, key);
  }
  // The companion stored under `key` when it is a T or was stored as a type
  // derived from T; empty otherwise.
  template <class T>
  static std::shared_ptr<T> privateObjectForKey(const void* key) {
    Lookup found = lookup(key);
    if (!found.object) return nullptr;
    if (found.type == typeid(T)) return std::static_pointer_cast<T>(found.object);
    // The language converts a thrown pointer to a handler's base-class
    // pointer exactly when that base is public and unambiguous: the one
    // portable upcast from a type known only at run time.
    try {
      found.throwAs(found.object.get());
    } catch (T* base) {
      return std::shared_ptr<T>(found.object, base);
    } catch (...) {
    }
    return nullptr;
  }
  // Removes and releases the companion; no effect for an unknown key.
  static void removePrivateObjectForKey(const void* key);
  static size_t count();

  // One entry of the table (an implementation detail of the templates above).
  using Thrower = void (*)(void*);
  template <class T>
  [[noreturn]] static void throwAs(void* object) {
    throw static_cast<T*>(object);
  }
  struct Lookup {
    std::shared_ptr<void> object;
    std::type_index type = typeid(void);
    Thrower throwAs = nullptr;
  };

 private:
  static void setPrivateObjectOfType(std::shared_ptr<void> companion, std::type_index type,
                                     Thrower thrower, const void* key);
  static Lookup lookup(const void* key);
};

}  // namespace flumora
