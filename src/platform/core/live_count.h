#pragma once

// How many objects of a kind are alive: a member of this type counts its
// owner. Long runs print these counts to show what piles up.

#include <atomic>

namespace flumora {

template <typename Owner>
class LiveCount {
 public:
  LiveCount() { n_.fetch_add(1, std::memory_order_relaxed); }
  LiveCount(const LiveCount&) : LiveCount() {}
  LiveCount& operator=(const LiveCount&) { return *this; }
  ~LiveCount() { n_.fetch_sub(1, std::memory_order_relaxed); }

  static long live() { return n_.load(std::memory_order_relaxed); }

 private:
  static inline std::atomic<long> n_{0};
};

}  // namespace flumora
