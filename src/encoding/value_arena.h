#pragma once

// Where the JSON reader builds a document: its long strings and its
// containers sit together in a few large blocks that the document owns as a
// whole. Making one is a pointer bump, and the document goes in one release
// of those blocks instead of one per string and container.
//
// The values inside refer to each other without counting: the arena counts
// the references held from outside it instead (the document's root, and every
// copy of a value inside it), and it is freed when the last goes. A block in
// the arena counts as shared, so writing to it copies it first, as for any
// shared block; nothing inside an arena changes once the document is made.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "encoding/value.h"

namespace flumora::detail {

class DocumentArena {
 public:
  // An arena whose first block has room for about firstBytes.
  static DocumentArena* create(size_t firstBytes);

  // Each make* writes a value into out (raw or null memory, whose payload,
  // if any, was not counted). A string of up to Value::kInlineText bytes
  // goes inside its value as always.
  void makeString(Value& out, std::string_view s) {
    if (s.size() <= Value::kInlineString)
      out.initInlineString(s.data(), s.size());
    else
      makeLongString(out, s);
  }
  // The same for a dictionary's key: a long key that the document repeats
  // shares the block of an earlier one.
  void makeKey(Value& out, std::string_view s) {
    if (s.size() <= Value::kInlineString)
      out.initInlineString(s.data(), s.size());
    else
      makeLongKey(out, s);
  }
  // An empty array or dictionary owns no block, in an arena or not.
  static void makeEmptyArray(Value& out) { out.init(Value::Kind::Array); }
  static void makeEmptyDictionary(Value& out) { out.init(Value::Kind::Dictionary); }
  // Take the bytes of n > 0 items (or entries); the caller forgets the
  // originals. Repeated keys go as Dictionary::adopt has them go; depth is
  // how deep the dictionary sits (records at one depth are alike).
  void makeArray(Value& out, const Value* items, size_t n);
  void makeDictionary(Value& out, Dictionary::Entry* entries, size_t n, uint32_t depth);
  // v, inside the arena, owns a block made outside it (a number too long
  // for 64 bits): the arena takes over the reference v holds.
  void hold(const Value& v);

  // After a read, whose result root is (null after a failure inside it):
  // root takes the arena's reference when it lives in it; otherwise the
  // arena goes at once, with every value made in it.
  void finish(const Value& root);

  // The arena of a block whose refs has kInArena set, and its counting.
  static DocumentArena* of(const void* block, uint32_t refs);
  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    // A sole owner needs no atomic update (as for the blocks themselves).
    if (refs_.load(std::memory_order_acquire) == 1 ||
        refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      destroy();
  }
  // A dictionary's index, made by its first lookup, that the arena keeps
  // (with node) until it goes.
  struct IndexNode {
    IndexNode* next;
    uint32_t* index;
  };
  void keepIndex(IndexNode* node) noexcept;

 private:
  struct Chunk;
  DocumentArena() = default;
  ~DocumentArena() = default;
  void makeLongString(Value& out, std::string_view s);
  void makeLongKey(Value& out, std::string_view s);
  // Room for bytes (a multiple of 8) and the refs word of a block placed there.
  void* allocate(size_t bytes, uint32_t& refs) {
    if (size_t(end_ - next_) < bytes) [[unlikely]]
      return allocateSlow(bytes, refs);
    void* p = next_;
    next_ += bytes;
    refs = markFor(p, chunk_);
    return p;
  }
  void* allocateSlow(size_t bytes, uint32_t& refs);
  // kInArena and where the chunk starts, in words before p.
  static uint32_t markFor(const void* p, const Chunk* chunk) {
    return RefCounted::kInArena |
           uint32_t(size_t(static_cast<const char*>(p) - reinterpret_cast<const char*>(chunk)) / 8);
  }
  void destroy();

  std::atomic<size_t> refs_{1};
  char* next_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunk_ = nullptr;  // the one being filled, whose next are the older ones
  size_t nextChunkBytes_ = 0;
  std::vector<Value> held_;
  // Dictionaries whose keys are known to be distinct, by where they were
  // made (see makeDictionary).
  static constexpr size_t kShapes = 64;
  const DictRep* shapes_[kShapes] = {};
  // Long keys by a hash of their text, made with the first of them.
  static constexpr size_t kKeys = 256;
  StringRep** keys_ = nullptr;
  std::atomic<IndexNode*> indexes_{nullptr};
};

}  // namespace flumora::detail
