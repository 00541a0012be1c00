#include "encoding/value.h"

#include "encoding/value_arena.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

namespace flumora {

namespace detail {

struct BigNumberRep : RefCounted {
  Decimal value;
};

struct DataRep : RefCounted {
  std::vector<uint8_t> bytes;
};

struct ObjectRep : RefCounted {
  ObjectPtr object;
};

static_assert(sizeof(ArrayRep) % alignof(Value) == 0);
static_assert(sizeof(ArrayRep) == 24 && sizeof(DictRep) == 40);
static_assert(sizeof(DictRep) % alignof(Value) == 0);

}  // namespace detail

using namespace detail;

namespace {

// Values own their payload through raw bytes, so a move is a byte copy.
inline void relocate(void* dst, const void* src, size_t n) { std::memcpy(dst, src, n); }

template <class Rep>
void retainRep(const Rep* r) {
  const uint32_t refs = r->refs.load(std::memory_order_relaxed);
  if (refs & RefCounted::kInArena) [[unlikely]]
    return DocumentArena::of(r, refs)->retain();
  r->refs.fetch_add(1, std::memory_order_relaxed);
}
// True when the caller held the last reference. A sole owner needs no atomic
// update: no other thread can hold a reference through which to add one. A
// block in an arena is never the caller's to free.
template <class Rep>
bool releaseRep(const Rep* r) {
  const uint32_t refs = r->refs.load(std::memory_order_acquire);
  if (refs == 1) return true;
  if (refs & RefCounted::kInArena) [[unlikely]] {
    DocumentArena::of(r, refs)->release();
    return false;
  }
  return r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// ---- blocks ----
//
// Parsing and dropping documents makes and frees many small blocks of the
// same few sizes, which the general allocator handles slowly. Each thread
// keeps the blocks it frees, by size class, up to a byte budget, and makes
// new ones from them. The blocks come from ::operator new, so any thread may
// free a block any other made. Address checking builds do without, so that
// reuse of a freed block is still caught.

#if defined(__SANITIZE_ADDRESS__)
#define FLUMORA_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define FLUMORA_BLOCK_CACHE 0
#endif
#endif
#ifndef FLUMORA_BLOCK_CACHE
#define FLUMORA_BLOCK_CACHE 1
#endif

#if FLUMORA_BLOCK_CACHE
// Classes: 16-byte steps up to 512 bytes, then 128-byte steps up to 4096.
constexpr size_t kSmallStep = 16, kSmallLimit = 512, kLargeStep = 128, kCachedLimit = 4096;
constexpr size_t kSmallClasses = kSmallLimit / kSmallStep;
constexpr size_t kClasses = kSmallClasses + (kCachedLimit - kSmallLimit) / kLargeStep;
constexpr size_t kCacheBudget = size_t(4) << 20;  // bytes kept per thread

inline size_t classOf(size_t bytes) {
  if (bytes <= kSmallLimit) return (bytes + kSmallStep - 1) / kSmallStep - 1;
  return kSmallClasses + (bytes - kSmallLimit + kLargeStep - 1) / kLargeStep - 1;
}
inline size_t classBytes(size_t c) {
  if (c < kSmallClasses) return (c + 1) * kSmallStep;
  return kSmallLimit + (c - kSmallClasses + 1) * kLargeStep;
}

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible, so reaching it costs no guard; CacheDrain empties it
// when the thread ends.
struct BlockCache {
  FreeBlock* heads[kClasses];
  uint32_t counts[kClasses];
  size_t bytes;
  enum : uint8_t { Unused, Live, Gone } state;
};
constinit thread_local BlockCache tBlocks{};

void drainBlocks() {
  for (size_t c = 0; c < kClasses; ++c) {
    while (FreeBlock* b = tBlocks.heads[c]) {
      tBlocks.heads[c] = b->next;
      ::operator delete(b);
    }
    tBlocks.counts[c] = 0;
  }
  tBlocks.bytes = 0;
}

struct CacheDrain {
  ~CacheDrain() {
    drainBlocks();
    tBlocks.state = BlockCache::Gone;  // later frees go straight to the allocator
  }
};

void* allocBlock(size_t bytes) {
  if (bytes > kCachedLimit) return ::operator new(bytes);
  size_t c = classOf(bytes);
  if (FreeBlock* b = tBlocks.heads[c]) {
    tBlocks.heads[c] = b->next;
    --tBlocks.counts[c];
    tBlocks.bytes -= classBytes(c);
    return b;
  }
  return ::operator new(classBytes(c));
}

// Called when a block of class c would go over the budget. The class that
// holds the most bytes, unless it is c itself, gives half of its blocks back
// to the allocator: otherwise the blocks of one kind of document would hold
// the whole budget long after, and every block of another size would go
// past the cache. True when the block now fits.
[[gnu::noinline]] bool makeRoom(size_t c) {
  size_t biggest = c;
  size_t most = tBlocks.counts[c] * classBytes(c);
  for (size_t k = 0; k < kClasses; ++k) {
    if (tBlocks.counts[k] * classBytes(k) > most) {
      most = tBlocks.counts[k] * classBytes(k);
      biggest = k;
    }
  }
  if (biggest == c) return false;
  for (uint32_t n = (tBlocks.counts[biggest] + 1) / 2; n > 0; --n) {
    FreeBlock* b = tBlocks.heads[biggest];
    tBlocks.heads[biggest] = b->next;
    ::operator delete(b);
  }
  const uint32_t kept = tBlocks.counts[biggest] / 2;
  tBlocks.bytes -= (tBlocks.counts[biggest] - kept) * classBytes(biggest);
  tBlocks.counts[biggest] = kept;
  return tBlocks.bytes + classBytes(c) <= kCacheBudget;
}

void freeBlock(void* p, size_t bytes) {
  if (bytes > kCachedLimit) return ::operator delete(p);
  size_t c = classOf(bytes);
  if (tBlocks.state != BlockCache::Live) {
    if (tBlocks.state == BlockCache::Gone) return ::operator delete(p);
    static thread_local CacheDrain drain;  // registers the drain for this thread
    (void)drain;
    tBlocks.state = BlockCache::Live;
  }
  if (tBlocks.bytes + classBytes(c) > kCacheBudget && !makeRoom(c)) return ::operator delete(p);
  auto* b = static_cast<FreeBlock*>(p);
  b->next = tBlocks.heads[c];
  tBlocks.heads[c] = b;
  ++tBlocks.counts[c];
  tBlocks.bytes += classBytes(c);
}
#else
void* allocBlock(size_t bytes) { return ::operator new(bytes); }
void freeBlock(void* p, size_t) { ::operator delete(p); }
#endif

// ---- arrays ----

ArrayRep* newArrayRep(size_t capacity) {
  size_t bytes = sizeof(ArrayRep) + capacity * sizeof(Value);
  void* mem = allocBlock(bytes);
  auto* rep = new (mem) ArrayRep;
  rep->blockBytes = uint32_t(std::min<size_t>(bytes, UINT32_MAX));  // only small ones are cached
  rep->capacity = uint32_t(capacity);
  rep->items = rep->inlineItems();
  return rep;
}

void destroyArrayRep(ArrayRep* rep) {
  for (uint32_t i = 0; i < rep->size; ++i) rep->items[i].~Value();
  if (rep->items != rep->inlineItems()) ::operator delete(rep->items);
  size_t bytes = rep->blockBytes;
  rep->~ArrayRep();
  freeBlock(rep, bytes);
}

// ---- dictionaries ----

constexpr size_t kInlineKey = 14;  // Value::kInlineString

// A key of up to kInlineKey bytes sits inside its Value, zero-padded, after a
// kind byte and a length byte, so its 16 bytes are its canonical image: two
// such keys are equal exactly when their images are. Lookups build the same
// image from a string_view, and longer keys compare their bytes.
struct KeyImage {
  uint64_t lo = 0, hi = 0;
  bool operator==(const KeyImage&) const = default;
};

inline KeyImage imageOf(const Value& key) {
  KeyImage k;
  std::memcpy(&k, static_cast<const void*>(&key), sizeof k);
  return k;
}

inline KeyImage imageOf(std::string_view s) {
  // Only for s.size() <= kInlineKey.
  unsigned char raw[16] = {uint8_t(Value::Kind::String), uint8_t(s.size())};
  if (!s.empty()) std::memcpy(raw + 2, s.data(), s.size());
  KeyImage k;
  std::memcpy(&k, raw, sizeof k);
  return k;
}

__extension__ typedef unsigned __int128 U128;

// Folds the full 128-bit product of two words into one.
inline uint64_t mix(uint64_t a, uint64_t b) {
  U128 m = U128(a ^ 0x9E3779B97F4A7C15ull) * U128(b ^ 0xD6E8FEB86659FD93ull);
  return uint64_t(m) ^ uint64_t(m >> 64);
}

inline uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t hashImage(const KeyImage& k) { return mix(k.lo, k.hi); }

// Keys longer than kInlineKey: 8-byte words folded in, the last ones
// overlapping what came before. Every load stays inside the key: a key is often
// a slice of a larger text, so a byte outside it would change its hash.
uint64_t hashLong(std::string_view s) {
  static_assert(kInlineKey >= 8, "the tail loads need at least one word");
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = mix(n, 0x2545F4914F6CDD1Dull);
  if (n < 16) return mix(h ^ load64(p), load64(p + n - 8));
  const char* const last = p + n - 16;
  while (p < last) {
    h = mix(h ^ load64(p), load64(p + 8));
    p += 16;
  }
  return mix(h ^ load64(last), load64(last + 8));
}

// A key prepared for repeated comparison against stored keys.
struct Probe {
  std::string_view text;
  KeyImage image;
  bool inlined;
  uint64_t hash() const { return inlined ? hashImage(image) : hashLong(text); }
  bool matches(const Value& key) const {
    if (inlined) return imageOf(key) == image;
    std::string_view k = key.str();
    return k.size() == text.size() && std::memcmp(k.data(), text.data(), k.size()) == 0;
  }
};

inline Probe probeFor(std::string_view key) {
  Probe p{key, {}, key.size() <= kInlineKey};
  if (p.inlined) p.image = imageOf(key);
  return p;
}

inline Probe probeFor(const Value& key) {
  std::string_view s = key.str();
  Probe p{s, {}, s.size() <= kInlineKey};
  if (p.inlined) p.image = imageOf(key);
  return p;
}

// Dictionaries above this size read their keys through an index.
constexpr uint32_t kIndexThreshold = 8;

size_t indexSlotsFor(size_t capacity) { return std::max<size_t>(16, std::bit_ceil(capacity * 2)); }

// The bytes of a dictionary's block: the rep, its entries, its index if any.
size_t dictBlockBytes(size_t capacity, size_t indexSlots) {
  return sizeof(DictRep) + capacity * sizeof(Dictionary::Entry) + indexSlots * sizeof(uint32_t);
}

// A rep made in mem (of dictBlockBytes), its index, if any, empty after the entries.
DictRep* placeDictRep(void* mem, size_t capacity, size_t indexSlots) {
  auto* rep = new (mem) DictRep;
  rep->capacity = uint32_t(capacity);
  rep->items = rep->inlineItems();
  if (indexSlots) {
    auto* index = reinterpret_cast<uint32_t*>(rep->items + capacity);
    std::memset(index, 0, indexSlots * sizeof(uint32_t));
    rep->index.store(index, std::memory_order_relaxed);
    rep->indexInBlock = true;
  }
  return rep;
}

DictRep* newDictRep(size_t capacity, size_t indexSlots = 0) {
  const size_t bytes = dictBlockBytes(capacity, indexSlots);
  DictRep* rep = placeDictRep(allocBlock(bytes), capacity, indexSlots);
  rep->blockBytes = uint32_t(std::min<size_t>(bytes, UINT32_MAX));  // only small ones are cached
  return rep;
}

// Only by the rep's sole owner.
void dropIndex(DictRep* rep) {
  uint32_t* index = rep->index.load(std::memory_order_relaxed);
  if (!rep->indexInBlock) delete[] index;
  rep->index.store(nullptr, std::memory_order_relaxed);
  rep->indexInBlock = false;
}

void destroyDictRep(DictRep* rep) {
  for (uint32_t i = 0; i < rep->size; ++i) rep->items[i].~Entry();
  if (rep->items != rep->inlineItems()) ::operator delete(rep->items);
  dropIndex(rep);
  size_t bytes = rep->blockBytes;
  rep->~DictRep();
  freeBlock(rep, bytes);
}

// The slot of index holding probe's key, or the free slot where it would go.
inline uint32_t* indexSlot(const DictRep* rep, uint32_t* index, const Probe& probe) {
  const size_t mask = indexSlotsFor(rep->capacity) - 1;
  size_t h = probe.hash() & mask;
  while (uint32_t slot = index[h]) {
    if (probe.matches(rep->items[slot - 1].key)) break;
    h = (h + 1) & mask;
  }
  return &index[h];
}

// A fresh index of rep's entries (every key distinct).
uint32_t* makeIndex(const DictRep* rep) {
  auto* index = new uint32_t[indexSlotsFor(rep->capacity)]();
  for (uint32_t i = 0; i < rep->size; ++i)
    *indexSlot(rep, index, probeFor(rep->items[i].key)) = i + 1;
  return index;
}

// Only by the rep's sole owner, after its entries or capacity changed.
void rebuildIndex(DictRep* rep) {
  dropIndex(rep);
  if (rep->size > kIndexThreshold) rep->index.store(makeIndex(rep), std::memory_order_relaxed);
}

// The index of a large dictionary, made on first use. Readers of a shared
// dictionary may race to make it: one publishes its own, the others take that
// one and drop theirs. Nothing changes the entries of a shared rep, so every
// index made from them is the same.
uint32_t* indexOf(const DictRep* rep) {
  uint32_t* index = rep->index.load(std::memory_order_acquire);
  if (index) return index;
  std::unique_ptr<uint32_t[]> made(makeIndex(rep));
  // An arena keeps the index that is published for one of its blocks; the
  // room for that is made first, so that failing to make it leaves nothing.
  const uint32_t refs = rep->refs.load(std::memory_order_relaxed);
  DocumentArena* const arena =
      refs & RefCounted::kInArena ? DocumentArena::of(rep, refs) : nullptr;
  std::unique_ptr<DocumentArena::IndexNode> node(
      arena ? new DocumentArena::IndexNode{nullptr, made.get()} : nullptr);
  if (!rep->index.compare_exchange_strong(index, made.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
    return index;  // another reader's is there
  if (arena) arena->keepIndex(node.release());
  return made.release();
}

// Position of the key in rep's entries, by comparing it with each, or -1.
long findLinear(const DictRep* rep, const Probe& probe) {
  for (uint32_t i = 0; i < rep->size; ++i)
    if (probe.matches(rep->items[i].key)) return long(i);
  return -1;
}

// Position of the key in rep, or -1.
long findPos(const DictRep* rep, const Probe& probe) {
  if (!rep) return -1;
  if (rep->size <= kIndexThreshold) return findLinear(rep, probe);
  uint32_t slot = *indexSlot(rep, indexOf(rep), probe);
  return slot ? long(slot - 1) : -1;
}

long findPos(const DictRep* rep, std::string_view key) { return findPos(rep, probeFor(key)); }

const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Value kNull;

}  // namespace

std::string Object::description() const { return "<" + className() + ">"; }

// ======================= Array =======================

Array::Array(std::initializer_list<Value> items) {
  reserve(items.size());
  for (const Value& v : items) push_back(v);
}

Array::Array(const Array& other) : rep_(other.rep_) {
  if (rep_) retainRep(rep_);
}

Array::~Array() {
  if (rep_ && releaseRep(rep_)) destroyArrayRep(rep_);
}

Array Array::adopt(Value* items, size_t n) {
  Array a;
  if (n == 0) return a;
  a.rep_ = newArrayRep(n);
  relocate(a.rep_->items, items, n * sizeof(Value));
  for (size_t i = 0; i < n; ++i) new (&items[i]) Value();
  a.rep_->size = uint32_t(n);
  return a;
}

Value& Array::mutableAt(size_t i) {
  detach(size());
  return rep_->items[i];
}

void Array::detach(size_t minCapacity) {
  if (!rep_) {
    rep_ = newArrayRep(std::max<size_t>(minCapacity, 4));
    return;
  }
  if (rep_->refs.load(std::memory_order_acquire) > 1) {
    ArrayRep* copy = newArrayRep(std::max<size_t>(minCapacity, rep_->size));
    for (uint32_t i = 0; i < rep_->size; ++i) new (&copy->items[i]) Value(rep_->items[i]);
    copy->size = rep_->size;
    if (releaseRep(rep_)) destroyArrayRep(rep_);
    rep_ = copy;
    return;
  }
  if (rep_->capacity < minCapacity) {
    size_t cap = std::max<size_t>(minCapacity, size_t(rep_->capacity) * 2);
    auto* items = static_cast<Value*>(::operator new(cap * sizeof(Value)));
    relocate(items, rep_->items, rep_->size * sizeof(Value));
    if (rep_->items != rep_->inlineItems()) ::operator delete(rep_->items);
    rep_->items = items;
    rep_->capacity = uint32_t(cap);
  }
}

void Array::reserve(size_t n) { detach(n); }

void Array::push_back(Value v) {
  detach(size() + 1);
  new (&rep_->items[rep_->size]) Value(std::move(v));
  ++rep_->size;
}

void Array::insert(size_t index, Value v) {
  if (index > size()) index = size();
  detach(size() + 1);
  Value* at = rep_->items + index;
  std::memmove(static_cast<void*>(at + 1), at, (rep_->size - index) * sizeof(Value));
  new (at) Value(std::move(v));
  ++rep_->size;
}

void Array::erase(size_t index) {
  if (index >= size()) return;
  detach(size());
  Value* at = rep_->items + index;
  at->~Value();
  std::memmove(static_cast<void*>(at), at + 1, (rep_->size - index - 1) * sizeof(Value));
  --rep_->size;
}

void Array::clear() {
  if (rep_ && releaseRep(rep_)) destroyArrayRep(rep_);
  rep_ = nullptr;
}

bool Array::operator==(const Array& other) const {
  if (rep_ == other.rep_) return true;
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i)
    if ((*this)[i] != other[i]) return false;
  return true;
}

// ======================= Dictionary =======================

Dictionary::Dictionary(std::initializer_list<std::pair<std::string_view, Value>> items) {
  detach(items.size());
  for (const auto& [k, v] : items) set(k, v);
}

Dictionary::Dictionary(const Dictionary& other) : rep_(other.rep_) {
  if (rep_) retainRep(rep_);
}

Dictionary::~Dictionary() {
  if (rep_ && releaseRep(rep_)) destroyDictRep(rep_);
}

namespace {
// Whether n keys all sit inside their values and differ: then their images
// are compared and nothing is hashed.
bool inlineAndDistinct(const Dictionary::Entry* entries, size_t n) {
  uint64_t lo[kIndexThreshold], hi[kIndexThreshold];  // each filled before it is read
  for (size_t i = 0; i < n; ++i) {
    // Word by word, as the key was stored: a wider read would wait for the stores.
    std::memcpy(&lo[i], static_cast<const void*>(&entries[i].key), 8);
    std::memcpy(&hi[i], reinterpret_cast<const char*>(&entries[i].key) + 8, 8);
    const auto* raw = reinterpret_cast<const uint8_t*>(&entries[i].key);
    // Only short strings are compared by their image.
    if (raw[0] != uint8_t(Value::Kind::String) || raw[1] > kInlineKey) return false;
    for (size_t j = 0; j < i; ++j)
      if (lo[j] == lo[i] && hi[j] == hi[i]) return false;
  }
  return true;
}
}  // namespace

namespace {
// Up to this many entries, adopt finds repeated keys without an index: a
// bit per key (a cheap hash of it, from 1024) says which keys may repeat an
// earlier one, and only those are compared with the earlier entries.
constexpr size_t kFilterLimit = 128;
constexpr unsigned kFilterBits = 1024;

inline unsigned filterBit(const Probe& p) {
  uint64_t a, b;
  if (p.inlined) {
    a = p.image.lo;
    b = p.image.hi;
  } else {  // longer than a word: both loads stay inside the key
    a = load64(p.text.data()) ^ p.text.size();
    b = load64(p.text.data() + p.text.size() - 8);
  }
  return unsigned(((a * 0x9E3779B97F4A7C15ull) ^ b) * 0xD6E8FEB86659FD93ull >> 54);
}
}  // namespace

namespace {
// Moves n entries into rep, which has room for them (and, above
// kFilterLimit, an empty index): a key that repeats keeps its first position
// and its last value. Heap entries are left null; arena entries are left as
// they were for the caller to forget, and a value a repeat replaces is only
// overwritten (its blocks, in the arena, go with it).
template <bool kInArena>
void fillEntries(DictRep* rep, Dictionary::Entry* entries, size_t n) {
  using Entry = Dictionary::Entry;
  if (n <= kIndexThreshold && inlineAndDistinct(entries, n)) {
    // The common small record: taken entry by entry (fixed-size moves; one
    // copy of unknown size starts slowly).
    for (size_t i = 0; i < n; ++i) {
      relocate(&rep->items[i], &entries[i], sizeof(Entry));
      if (!kInArena) new (&entries[i]) Entry();
    }
    rep->size = uint32_t(n);
    return;
  }
  const bool indexed = n > kFilterLimit;
  uint32_t* const index = rep->index.load(std::memory_order_relaxed);
  uint64_t seen[kFilterBits / 64] = {};
  for (size_t i = 0; i < n; ++i) {
    Probe probe = probeFor(entries[i].key);
    long pos = -1;
    uint32_t* slot = nullptr;
    if (indexed) {
      // One probe sequence both finds a repeated key and the slot for a new one.
      slot = indexSlot(rep, index, probe);
      if (*slot) pos = long(*slot - 1);
    } else if (n <= kIndexThreshold) {
      pos = findLinear(rep, probe);
    } else {
      const unsigned bit = filterBit(probe);
      const uint64_t mask = uint64_t(1) << (bit % 64);
      if (seen[bit / 64] & mask) pos = findLinear(rep, probe);
      seen[bit / 64] |= mask;
    }
    if (pos >= 0) {
      if (kInArena) {
        relocate(&rep->items[pos].value, &entries[i].value, sizeof(Value));
      } else {
        rep->items[pos].value = std::move(entries[i].value);
        entries[i].key = Value();
      }
      continue;
    }
    relocate(&rep->items[rep->size], &entries[i], sizeof(Entry));
    if (!kInArena) new (&entries[i]) Entry();
    if (slot) *slot = rep->size + 1;
    ++rep->size;
  }
}
}  // namespace

Dictionary Dictionary::adopt(Entry* entries, size_t n) {
  static_assert(kFilterBits >> 10 == 1, "filterBit gives ten bits");
  Dictionary d;
  if (n == 0) return d;
  d.rep_ = newDictRep(n, n > kFilterLimit ? indexSlotsFor(n) : 0);
  fillEntries<false>(d.rep_, entries, n);
  return d;
}

// ======================= document arenas =======================

struct DocumentArena::Chunk {
  Chunk* next;
  DocumentArena* arena;
};

namespace {
constexpr size_t kMinChunk = 1024;
// A block that would take more than a quarter of a fresh chunk gets a chunk
// of its own, and chunks stay small enough for refs to say where they start.
constexpr size_t kMaxChunk = size_t(64) << 20;
inline size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }
}  // namespace

DocumentArena* DocumentArena::create(size_t firstBytes) {
  auto* arena = new DocumentArena;
  arena->nextChunkBytes_ = std::clamp(roundUp8(firstBytes), kMinChunk, kMaxChunk);
  return arena;
}

DocumentArena* DocumentArena::of(const void* block, uint32_t refs) {
  const auto* chunk = reinterpret_cast<const Chunk*>(static_cast<const char*>(block) -
                                                     size_t(refs & ~RefCounted::kInArena) * 8);
  return chunk->arena;
}

void* DocumentArena::allocateSlow(size_t bytes, uint32_t& refs) {
  const size_t usable = nextChunkBytes_;
  if (bytes > usable / 4) {
    // A chunk of its own, kept behind the one being filled.
    auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + bytes));
    chunk->arena = this;
    if (chunk_) {
      chunk->next = chunk_->next;
      chunk_->next = chunk;
    } else {
      chunk->next = nullptr;
      chunk_ = chunk;  // end_ stays where it is: nothing is placed after it
    }
    void* p = chunk + 1;
    refs = markFor(p, chunk);
    return p;
  }
  auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + usable));
  chunk->arena = this;
  chunk->next = chunk_;
  chunk_ = chunk;
  next_ = reinterpret_cast<char*>(chunk + 1);
  end_ = next_ + usable;
  nextChunkBytes_ = std::min(usable * 2, kMaxChunk);
  return allocate(bytes, refs);
}

void DocumentArena::makeLongString(Value& out, std::string_view s) {
  uint32_t refs;
  void* mem = allocate(roundUp8(sizeof(StringRep) + s.size() + 1), refs);
  auto* rep = new (mem) StringRep;
  rep->refs.store(refs, std::memory_order_relaxed);
  rep->size = uint32_t(s.size());
  std::memcpy(rep->chars(), s.data(), s.size());
  rep->chars()[s.size()] = '\0';
  out.init(Value::Kind::String);
  out.raw_[1] = Value::kStringBlock;
  out.setPtr(rep);
}

namespace {
// Whether the n > 8 bytes at a and b are equal, a word at a time, the last
// word overlapping the one before (keys are short: no call to the library).
inline bool sameLongText(const char* a, const char* b, size_t n) {
  uint64_t diff = load64(a + n - 8) ^ load64(b + n - 8);
  for (size_t i = 0; i + 8 < n; i += 8) diff |= load64(a + i) ^ load64(b + i);
  return diff == 0;
}
}  // namespace

void DocumentArena::makeLongKey(Value& out, std::string_view s) {
  if (!keys_) {
    uint32_t unused;
    keys_ = static_cast<StringRep**>(allocate(kKeys * sizeof(StringRep*), unused));
    std::memset(keys_, 0, kKeys * sizeof(StringRep*));
  }
  // Longer than a word: both loads stay inside the key.
  const uint64_t a = load64(s.data()) ^ s.size(), b = load64(s.data() + s.size() - 8);
  StringRep*& known = keys_[((a * 0x9E3779B97F4A7C15ull) ^ b) * 0xD6E8FEB86659FD93ull >> 56];
  static_assert(kKeys == 256, "the slot is the hash's top byte");
  if (known && known->size == s.size() && sameLongText(known->chars(), s.data(), s.size())) {
    out.init(Value::Kind::String);
    out.raw_[1] = Value::kStringBlock;
    out.setPtr(known);
    return;
  }
  makeLongString(out, s);
  known = static_cast<StringRep*>(out.ptr());
}

void DocumentArena::makeArray(Value& out, const Value* items, size_t n) {
  uint32_t refs;
  void* mem = allocate(sizeof(ArrayRep) + n * sizeof(Value), refs);
  auto* rep = new (mem) ArrayRep;
  rep->refs.store(refs, std::memory_order_relaxed);
  rep->size = rep->capacity = uint32_t(n);
  rep->items = rep->inlineItems();
  relocate(rep->items, items, n * sizeof(Value));
  out.init(Value::Kind::Array);
  out.setPtr(rep);
}

namespace {
// Whether entries have the keys of known, in the same order: equal images
// (the same short text, or the same block), or long texts that are equal.
bool sameKeys(const Dictionary::Entry* known, const Dictionary::Entry* entries, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Word by word, as the key was stored: a wider read would wait for the stores.
    uint64_t a[2], b[2];
    std::memcpy(&a[0], static_cast<const void*>(&known[i].key), 8);
    std::memcpy(&a[1], reinterpret_cast<const char*>(&known[i].key) + 8, 8);
    std::memcpy(&b[0], static_cast<const void*>(&entries[i].key), 8);
    std::memcpy(&b[1], reinterpret_cast<const char*>(&entries[i].key) + 8, 8);
    if (a[0] == b[0] && a[1] == b[1]) continue;
    // Two long keys have equal first words (kind, block mark, zeros).
    if (a[0] != b[0] || static_cast<const uint8_t*>(known[i].key.image())[1] != Value::kStringBlock ||
        known[i].key.str() != entries[i].key.str())
      return false;
  }
  return true;
}
}  // namespace

void DocumentArena::makeDictionary(Value& out, Dictionary::Entry* entries, size_t n,
                                   uint32_t depth) {
  // Records of one shape mostly follow one another (or alternate with a few
  // others) at the same depth: the last dictionary of each place, told apart
  // by its depth, its size and its first key, vouches for the keys of the
  // next with the same keys, which then need no check for repeats.
  uint64_t firstKey;
  std::memcpy(&firstKey, static_cast<const void*>(&entries[0].key), 8);
  const DictRep*& shape =
      shapes_[(((firstKey >> 16) * 0x9E3779B97F4A7C15ull) >> 58 ^ depth * 7 ^ n) % kShapes];
  const bool alike =
      n <= kFilterLimit && shape && shape->size == n && sameKeys(shape->items, entries, n);
  const size_t slots = n > kFilterLimit ? indexSlotsFor(n) : 0;
  uint32_t refs;
  DictRep* rep = placeDictRep(allocate(roundUp8(dictBlockBytes(n, slots)), refs), n, slots);
  rep->refs.store(refs, std::memory_order_relaxed);
  if (alike) {
    relocate(rep->items, entries, n * sizeof(Dictionary::Entry));
    rep->size = uint32_t(n);
  } else {
    fillEntries<true>(rep, entries, n);
    shape = rep;  // its keys are distinct now, whatever the entries repeated
  }
  out.init(Value::Kind::Dictionary);
  out.setPtr(rep);
}

void DocumentArena::hold(const Value& v) {
  // The reference is the arena's from here, even when keeping it fails.
  Value owner;
  relocate(&owner, &v, sizeof(Value));
  held_.push_back(std::move(owner));
}

void DocumentArena::finish(const Value& root) {
  // Everything the read made in the arena is reached from root, which is a
  // string, array or dictionary with a block of its own when it is there.
  const bool inside = (root.isString() || root.isArray() || root.isDictionary()) &&
                      root.isHeap() &&
                      (static_cast<const RefCounted*>(root.ptr())->refs.load(
                           std::memory_order_relaxed) &
                       RefCounted::kInArena);
  if (!inside) destroy();  // root took nothing from it
}

void DocumentArena::keepIndex(IndexNode* node) noexcept {
  node->next = indexes_.load(std::memory_order_relaxed);
  while (!indexes_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                         std::memory_order_relaxed)) {
  }
}

void DocumentArena::destroy() {
  held_.clear();
  for (IndexNode* node = indexes_.load(std::memory_order_acquire); node;) {
    IndexNode* next = node->next;
    delete[] node->index;
    delete node;
    node = next;
  }
  for (Chunk* chunk = chunk_; chunk;) {
    Chunk* next = chunk->next;
    ::operator delete(chunk);
    chunk = next;
  }
  delete this;
}

const Value* Dictionary::find(std::string_view key) const {
  long pos = findPos(rep_, key);
  return pos < 0 ? nullptr : &rep_->items[pos].value;
}

const Value& Dictionary::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : kNull;
}

void Dictionary::detach(size_t minCapacity) {
  if (!rep_) {
    rep_ = newDictRep(std::max<size_t>(minCapacity, 4));
    return;
  }
  if (rep_->refs.load(std::memory_order_acquire) > 1) {
    DictRep* copy = newDictRep(std::max<size_t>(minCapacity, rep_->size));
    for (uint32_t i = 0; i < rep_->size; ++i) new (&copy->items[i]) Entry(rep_->items[i]);
    copy->size = rep_->size;  // its index, if it needs one, is made when first used
    if (releaseRep(rep_)) destroyDictRep(rep_);
    rep_ = copy;
    return;
  }
  if (rep_->capacity < minCapacity) {
    size_t cap = std::max<size_t>(minCapacity, size_t(rep_->capacity) * 2);
    auto* items = static_cast<Entry*>(::operator new(cap * sizeof(Entry)));
    relocate(items, rep_->items, rep_->size * sizeof(Entry));
    if (rep_->items != rep_->inlineItems()) ::operator delete(rep_->items);
    rep_->items = items;
    rep_->capacity = uint32_t(cap);
    dropIndex(rep_);  // its size follows the capacity; made again when first used
  }
}

void Dictionary::set(std::string_view key, Value v) {
  detach(size() + 1);
  long pos = findPos(rep_, key);
  if (pos >= 0) {
    rep_->items[pos].value = std::move(v);
    return;
  }
  new (&rep_->items[rep_->size]) Entry{Value(key), std::move(v)};
  ++rep_->size;
  if (uint32_t* index = rep_->index.load(std::memory_order_relaxed))
    *indexSlot(rep_, index, probeFor(rep_->items[rep_->size - 1].key)) = rep_->size;
}

bool Dictionary::remove(std::string_view key) {
  if (findPos(rep_, key) < 0) return false;
  detach(size());
  long pos = findPos(rep_, key);
  Entry* at = rep_->items + pos;
  at->~Entry();
  std::memmove(static_cast<void*>(at), at + 1, (rep_->size - size_t(pos) - 1) * sizeof(Entry));
  --rep_->size;
  rebuildIndex(rep_);
  return true;
}

void Dictionary::clear() {
  if (rep_ && releaseRep(rep_)) destroyDictRep(rep_);
  rep_ = nullptr;
}

std::vector<std::string_view> Dictionary::keys() const {
  std::vector<std::string_view> out;
  out.reserve(size());
  for (const Entry& e : *this) out.push_back(e.key.str());
  return out;
}

bool Dictionary::operator==(const Dictionary& other) const {
  if (rep_ == other.rep_) return true;
  if (size() != other.size()) return false;
  for (const Entry& e : *this) {
    const Value* v = other.find(e.key.str());
    if (!v || *v != e.value) return false;
  }
  return true;
}

// ======================= Value =======================

namespace {
constexpr uint8_t kStringHeap = Value::kStringBlock;
constexpr uint8_t kNumNegative = 1;
constexpr uint8_t kNumBoxed = 0x80;
}  // namespace

uint64_t Value::u64() const {
  uint64_t v;
  std::memcpy(&v, raw_ + 8, sizeof v);
  return v;
}
void Value::setU64(uint64_t v) { std::memcpy(raw_ + 8, &v, sizeof v); }

void Value::retain() const noexcept {
  if (isHeap()) retainRep(static_cast<const RefCounted*>(ptr()));
}

void Value::releaseHeap() noexcept {
  static_assert((kStringHeap & kOwnsBlock) != 0 && (kNumBoxed & kOwnsBlock) != 0 &&
                ((kNumNegative | kInlineString) & kOwnsBlock) == 0);
  auto* rc = static_cast<RefCounted*>(ptr());
  if (!releaseRep(rc)) return;
  switch (kind()) {
    case Kind::String: {
      size_t bytes = sizeof(StringRep) + static_cast<StringRep*>(rc)->size + 1;
      static_cast<StringRep*>(rc)->~StringRep();
      freeBlock(rc, bytes);
      break;
    }
    case Kind::Number:
      delete static_cast<BigNumberRep*>(rc);
      break;
    case Kind::Array:
      destroyArrayRep(static_cast<ArrayRep*>(rc));
      break;
    case Kind::Dictionary:
      destroyDictRep(static_cast<DictRep*>(rc));
      break;
    case Kind::Data:
      delete static_cast<DataRep*>(rc);
      break;
    case Kind::Object:
      delete static_cast<ObjectRep*>(rc);
      break;
    default:
      break;
  }
}

Value::Value(const Value& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  retain();
}

Value::Value(Value&& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  other.init(Kind::Null);
}

Value& Value::operator=(const Value& other) noexcept {
  if (this != &other) {
    other.retain();
    release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.init(Kind::Null);
  }
  return *this;
}

Value::Value(long long v) noexcept {
  init(Kind::Integer);
  setU64(uint64_t(v));
}

Value::Value(double v) noexcept {
  init(Kind::Real);
  std::memcpy(raw_ + 8, &v, sizeof v);
}

Value::Value(const Decimal& d) {
  if (d.mantissa() <= std::numeric_limits<uint64_t>::max()) {
    initNumber(uint64_t(d.mantissa()), d.exponent(), d.negative());
  } else {
    init(Kind::Number);
    raw_[1] = kNumBoxed;
    auto* rep = new BigNumberRep;
    rep->value = d;
    setPtr(rep);
  }
}

void Value::initHeapString(std::string_view s) {
  init(Kind::String);
  void* mem = allocBlock(sizeof(StringRep) + s.size() + 1);
  auto* rep = new (mem) StringRep;
  rep->size = uint32_t(s.size());
  std::memcpy(rep->chars(), s.data(), s.size());
  rep->chars()[s.size()] = '\0';
  raw_[1] = kStringHeap;
  setPtr(rep);
}

Value::Value(Array a) noexcept {
  init(Kind::Array);
  setPtr(a.rep_);
  a.rep_ = nullptr;
}

Value::Value(Dictionary d) noexcept {
  init(Kind::Dictionary);
  setPtr(d.rep_);
  d.rep_ = nullptr;
}

Value::Value(ObjectPtr o) {
  if (!o) {
    init(Kind::Null);
    return;
  }
  init(Kind::Object);
  auto* rep = new ObjectRep;
  rep->object = std::move(o);
  setPtr(rep);
}

Value Value::date(double secondsSince2001) {
  Value v;
  v.init(Kind::Date);
  std::memcpy(v.raw_ + 8, &secondsSince2001, sizeof(double));
  return v;
}

Value Value::data(std::span<const uint8_t> bytes) {
  Value v;
  v.init(Kind::Data);
  auto* rep = new DataRep;
  rep->bytes.assign(bytes.begin(), bytes.end());
  v.setPtr(rep);
  return v;
}

Value Value::data(std::string_view bytes) {
  return data(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

const Array& Value::emptyArray() { return kEmptyArray; }

const Dictionary& Value::emptyDictionary() { return kEmptyDictionary; }

Array& Value::mutableArray() {
  if (kind() != Kind::Array) *this = Value(Array());
  return *reinterpret_cast<Array*>(raw_ + 8);
}

Dictionary& Value::mutableDict() {
  if (kind() != Kind::Dictionary) *this = Value(Dictionary());
  return *reinterpret_cast<Dictionary*>(raw_ + 8);
}

double Value::dateValue() const {
  if (kind() != Kind::Date) return 0;
  double d;
  std::memcpy(&d, raw_ + 8, sizeof d);
  return d;
}

std::span<const uint8_t> Value::bytes() const {
  if (kind() != Kind::Data) return {};
  const auto& b = static_cast<DataRep*>(ptr())->bytes;
  return {b.data(), b.size()};
}

ObjectPtr Value::object() const {
  if (kind() != Kind::Object) return nullptr;
  return static_cast<ObjectRep*>(ptr())->object;
}

Decimal Value::decimalValue() const {
  switch (kind()) {
    case Kind::Bool:
      return Decimal::fromInt(raw_[8]);
    case Kind::Number: {
      if (raw_[1] & kNumBoxed) return static_cast<BigNumberRep*>(ptr())->value;
      int32_t e;
      std::memcpy(&e, raw_ + 4, sizeof e);
      return Decimal(u64(), e, raw_[1] & kNumNegative);
    }
    case Kind::Integer:
      return Decimal::fromInt(int64_t(u64()));
    case Kind::Real: {
      double d;
      std::memcpy(&d, raw_ + 8, sizeof d);
      return Decimal::fromDouble(d).value_or(Decimal());
    }
    default:
      return Decimal();
  }
}

bool Value::boolValue() const {
  switch (kind()) {
    case Kind::Bool:
      return raw_[8] != 0;
    case Kind::Integer:
      return u64() != 0;
    case Kind::Real:
      return doubleValue() != 0;
    case Kind::Number:
      return !decimalValue().isZero();
    default:
      return false;
  }
}

int64_t Value::intValue() const {
  switch (kind()) {
    case Kind::Bool:
      return raw_[8];
    case Kind::Integer:
      return int64_t(u64());
    case Kind::Real: {
      double d = doubleValue();
      if (std::isnan(d)) return 0;
      if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
      if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
      return int64_t(d);
    }
    case Kind::Number:
      return decimalValue().intValue();
    default:
      return 0;
  }
}

double Value::doubleValue() const {
  switch (kind()) {
    case Kind::Real: {
      double d;
      std::memcpy(&d, raw_ + 8, sizeof d);
      return d;
    }
    case Kind::Date:
      return dateValue();
    case Kind::Bool:
    case Kind::Integer:
      return double(intValue());
    case Kind::Number:
      return decimalValue().doubleValue();
    default:
      return 0;
  }
}

std::string Value::numberText() const {
  switch (kind()) {
    case Kind::Bool:
      return raw_[8] ? "1" : "0";
    case Kind::Integer:
      return std::to_string(int64_t(u64()));
    case Kind::Real: {
      double d = doubleValue();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      return decimalValue().toString();
    }
    case Kind::Number:
      return decimalValue().toString();
    default:
      return {};
  }
}

std::string Value::className() const {
  switch (kind()) {
    case Kind::Null:
      return "Null";
    case Kind::Bool:
      return "Boolean";
    case Kind::Number:
    case Kind::Integer:
    case Kind::Real:
      return "Number";
    case Kind::String:
      return "String";
    case Kind::Array:
      return "Array";
    case Kind::Dictionary:
      return "Dictionary";
    case Kind::Date:
      return "Date";
    case Kind::Data:
      return "Data";
    case Kind::Object:
      return object()->className();
  }
  return "Value";
}

namespace {

bool plainWord(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '.' || c == '$' || c == '/' || c < 0;
    if (!ok) return false;
  }
  return true;
}

void quoteInto(std::string& out, std::string_view s) {
  if (plainWord(s)) {
    out.append(s);
    return;
  }
  out.push_back('"');
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out.append("\\n");
      continue;
    }
    out.push_back(c);
  }
  out.push_back('"');
}

std::string formatDate(double secondsSince2001) {
  constexpr double kOffset1970 = 978307200.0;
  time_t t = time_t(std::floor(secondsSince2001 + kOffset1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buf;
}

void describe(const Value& v, std::string& out, int level, bool top) {
  std::string pad(size_t(level) * 4, ' ');
  std::string inner(size_t(level + 1) * 4, ' ');
  switch (v.kind()) {
    case Value::Kind::Null:
      out.append("<null>");
      return;
    case Value::Kind::String:
      if (top)
        out.append(v.str());
      else
        quoteInto(out, v.str());
      return;
    case Value::Kind::Array: {
      out.append("(");
      bool first = true;
      for (const Value& item : v.array()) {
        out.append(first ? "\n" : ",\n");
        first = false;
        out.append(inner);
        describe(item, out, level + 1, false);
      }
      out.append(first ? ")" : "\n" + pad + ")");
      return;
    }
    case Value::Kind::Dictionary: {
      out.append("{\n");
      for (const auto& e : v.dict()) {
        out.append(inner);
        quoteInto(out, e.key.str());
        out.append(" = ");
        describe(e.value, out, level + 1, false);
        out.append(";\n");
      }
      out.append(pad + "}");
      return;
    }
    case Value::Kind::Date:
      out.append(formatDate(v.dateValue()));
      return;
    case Value::Kind::Data: {
      static const char* hex = "0123456789abcdef";
      out.push_back('<');
      size_t i = 0;
      for (uint8_t b : v.bytes()) {
        if (i && i % 4 == 0) out.push_back(' ');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
        ++i;
      }
      out.push_back('>');
      return;
    }
    case Value::Kind::Object:
      out.append(v.object()->description());
      return;
    default:
      out.append(v.numberText());
      return;
  }
}

}  // namespace

std::string Value::description() const {
  std::string out;
  describe(*this, out, 0, true);
  return out;
}

bool Value::operator==(const Value& other) const {
  if (isNumber() && other.isNumber()) {
    if (kind() == Kind::Integer && other.kind() == Kind::Integer) return u64() == other.u64();
    if (kind() == Kind::Real || other.kind() == Kind::Real) {
      double a = doubleValue(), b = other.doubleValue();
      if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) return a == b;
    }
    return decimalValue() == other.decimalValue();
  }
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return raw_[8] == other.raw_[8];
    case Kind::String:
      return str() == other.str();
    case Kind::Array:
      return array() == other.array();
    case Kind::Dictionary:
      return dict() == other.dict();
    case Kind::Date:
      return dateValue() == other.dateValue();
    case Kind::Data: {
      auto a = bytes(), b = other.bytes();
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    case Kind::Object: {
      ObjectPtr a = object(), b = other.object();
      return a == b || a->isEqual(*b);
    }
    default:
      return false;
  }
}

}  // namespace flumora
