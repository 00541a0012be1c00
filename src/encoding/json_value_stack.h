#pragma once

// A stack of values (or dictionary entries) that the scanner collects the
// members of open containers on. Values own their payload through their raw
// bytes, so they are moved in and grown by plain byte copies, with no
// per-element move or destroy calls.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "encoding/value.h"

namespace flumora::encoding {

template <class T>
class JsonValueStack {
 public:
  JsonValueStack() = default;
  JsonValueStack(const JsonValueStack&) = delete;
  JsonValueStack& operator=(const JsonValueStack&) = delete;
  ~JsonValueStack() {
    clear();
    ::operator delete(data_);
  }

  size_t size() const { return size_; }
  T* at(size_t i) { return data_ + i; }

  // A new slot at the top, left for the caller to fill by byte copies.
  void* pushRaw() {
    if (size_ == capacity_) grow();
    return data_ + size_++;
  }

  // Forgets the slots from base up without destroying them: the caller has
  // taken their payloads (Array::adopt and Dictionary::adopt leave null values,
  // which own nothing).
  void forgetFrom(size_t base) { size_ = base; }

  // Destroys the slots from base up.
  void destroyFrom(size_t base) {
    while (size_ > base) data_[--size_].~T();
  }
  void clear() { destroyFrom(0); }

 private:
  void grow() {
    size_t capacity = capacity_ ? capacity_ * 2 : 256;
    T* data = static_cast<T*>(::operator new(capacity * sizeof(T)));
    if (size_)
      std::memcpy(static_cast<void*>(data), static_cast<const void*>(data_), size_ * sizeof(T));
    ::operator delete(data_);
    data_ = data;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Room for one value built in place and then moved out by a byte copy.
struct alignas(Value) JsonValueSlot {
  unsigned char bytes[sizeof(Value)];
  Value& fresh() { return *new (bytes) Value(); }
  Value& value() { return *std::launder(reinterpret_cast<Value*>(bytes)); }
  // Drops the value when it was not moved out.
  void destroy() { value().~Value(); }
  // Moves the value out into raw memory. The value was stored just before as
  // two words; read back as one wider word, it would wait for those stores to
  // reach the cache, so it is read as the same two words.
  void moveTo(void* to) {
    uint64_t lo, hi;
    std::memcpy(&lo, bytes, sizeof lo);
    std::memcpy(&hi, bytes + 8, sizeof hi);
    __asm__("" : "+r"(lo));  // keeps the two reads from being merged into one
    std::memcpy(to, &lo, sizeof lo);
    std::memcpy(static_cast<char*>(to) + 8, &hi, sizeof hi);
  }
};

}  // namespace flumora::encoding
