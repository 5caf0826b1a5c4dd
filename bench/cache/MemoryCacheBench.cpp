// ZQMemoryCache hits, misses and stores on 1, 4 and 8 threads, beside a textbook least-recently-
// used cache (one mutex, std::unordered_map into a std::list) holding the same keys and values.
#include <benchmark/benchmark.h>

#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "image/cache/ZQMemoryCache.h"

namespace {

constexpr int kKeys = 10000;

const std::vector<ns::Value>& keys() {
  static const auto* k = [] {
    auto* v = new std::vector<ns::Value>;
    for (int i = 0; i < 2 * kKeys; ++i) v->emplace_back("https://example.com/avatars/" + std::to_string(i) + ".png");
    return v;
  }();
  return *k;
}

class TextbookLRU {
 public:
  explicit TextbookLRU(std::size_t capacity) : capacity_(capacity) {}
  ns::Value get(const ns::Value& key) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return ns::Value();
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  void set(const ns::Value& key, const ns::Value& value) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it != map_.end()) {
      it->second->second = value;
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    order_.emplace_front(key, value);
    map_.emplace(key, order_.begin());
    if (map_.size() > capacity_) {
      map_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  using Entry = std::pair<ns::Value, ns::Value>;
  std::mutex mutex_;
  std::size_t capacity_;
  std::list<Entry> order_;
  std::unordered_map<ns::Value, std::list<Entry>::iterator, ns::ValueHash, ns::ValueEqual> map_;
};

std::shared_ptr<ZQMemoryCache> gCache;
std::unique_ptr<TextbookLRU> gLRU;

// Both hold keys 0 .. kKeys-1; keys from kKeys on are misses.
void setUp(const benchmark::State& state, std::size_t capacity = kKeys) {
  if (state.thread_index() != 0) return;
  gCache = ZQMemoryCache::init();
  gCache->setCountLimit(capacity);
  gLRU = std::make_unique<TextbookLRU>(capacity);
  for (int i = 0; i < kKeys; ++i) {
    gCache->setObject(ns::Value(i), keys()[i]);
    gLRU->set(keys()[i], ns::Value(i));
  }
}

void tearDown(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() != 0) return;
  gCache.reset();
  gLRU.reset();
}

// Each thread walks the keys from its own offset with a stride, so threads meet on the lock but
// not on one entry.
struct Walk {
  explicit Walk(const benchmark::State& state) : i(state.thread_index() * 7919) {}
  int next(int range, int offset = 0) {
    i = (i + 9973) % range;
    return offset + i;
  }
  int i;
};

void BM_MemoryCacheGetHit(benchmark::State& state) {
  setUp(state);
  Walk walk(state);
  for (auto _ : state) benchmark::DoNotOptimize(gCache->objectForKey(keys()[walk.next(kKeys)]));
  tearDown(state);
}

void BM_TextbookLRUGetHit(benchmark::State& state) {
  setUp(state);
  Walk walk(state);
  for (auto _ : state) benchmark::DoNotOptimize(gLRU->get(keys()[walk.next(kKeys)]));
  tearDown(state);
}

void BM_MemoryCacheGetMiss(benchmark::State& state) {
  setUp(state);
  Walk walk(state);
  for (auto _ : state) benchmark::DoNotOptimize(gCache->objectForKey(keys()[walk.next(kKeys, kKeys)]));
  tearDown(state);
}

void BM_TextbookLRUGetMiss(benchmark::State& state) {
  setUp(state);
  Walk walk(state);
  for (auto _ : state) benchmark::DoNotOptimize(gLRU->get(keys()[walk.next(kKeys, kKeys)]));
  tearDown(state);
}

// Stores over keys already present (the steady state of a warm cache).
void BM_MemoryCacheSet(benchmark::State& state) {
  setUp(state);
  Walk walk(state);
  ns::Value value(1);
  for (auto _ : state) gCache->setObject(value, keys()[walk.next(kKeys)]);
  tearDown(state);
}

void BM_TextbookLRUSet(benchmark::State& state) {
  setUp(state);
  Walk walk(state);
  ns::Value value(1);
  for (auto _ : state) gLRU->set(keys()[walk.next(kKeys)], value);
  tearDown(state);
}

// Stores of new keys into a full cache: each one evicts the least recently used entry (which
// the memory cache lets go on a background queue).
void BM_MemoryCacheSetEvicting(benchmark::State& state) {
  setUp(state, kKeys / 2);
  Walk walk(state);
  ns::Value value(1);
  for (auto _ : state) gCache->setObject(value, keys()[walk.next(2 * kKeys)]);
  tearDown(state);
}

void BM_TextbookLRUSetEvicting(benchmark::State& state) {
  setUp(state, kKeys / 2);
  Walk walk(state);
  ns::Value value(1);
  for (auto _ : state) gLRU->set(keys()[walk.next(2 * kKeys)], value);
  tearDown(state);
}

#define THREADS(b) BENCHMARK(b)->Threads(1)->Threads(4)->Threads(8)->UseRealTime()
THREADS(BM_MemoryCacheGetHit);
THREADS(BM_TextbookLRUGetHit);
THREADS(BM_MemoryCacheGetMiss);
THREADS(BM_TextbookLRUGetMiss);
THREADS(BM_MemoryCacheSet);
THREADS(BM_TextbookLRUSet);
THREADS(BM_MemoryCacheSetEvicting);
THREADS(BM_TextbookLRUSetEvicting);

}  // namespace
