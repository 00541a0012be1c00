#pragma once

#include <cstdint>
#include <initializer_list>

namespace flumora {

// Optional delegate callbacks, one mechanism for the whole code base.
//
// A delegate interface with optional callbacks lists them in an enum and
// derives from OptionalCallbacks<ThatEnum>; every callback has a default body.
// A class implementing the interface names the optional callbacks it really
// implements in its constructor, and callers ask `implements(...)` before
// calling one, as the calling component's rules require.
//
//   struct FooDelegate : OptionalCallbacks<FooCallback> {
//     using OptionalCallbacks::OptionalCallbacks;
//     virtual void fooDidLoad(Foo&) {}
//   };
//   struct Host : FooDelegate { Host() : FooDelegate({FooCallback::DidLoad}) {} ... };
//   if (d->implements(FooCallback::DidLoad)) d->fooDidLoad(foo);
template <class Callback>
class OptionalCallbacks {
 public:
  bool implements(Callback c) const { return (bits_ & bit(c)) != 0; }

 protected:
  OptionalCallbacks() = default;
  OptionalCallbacks(std::initializer_list<Callback> implemented) {
    for (Callback c : implemented) bits_ |= bit(c);
  }
  virtual ~OptionalCallbacks() = default;
  void declare(Callback c) { bits_ |= bit(c); }

 private:
  static uint64_t bit(Callback c) { return uint64_t(1) << static_cast<unsigned>(c); }
  uint64_t bits_ = 0;
};

}  // namespace flumora
