// The order of the memory cache: a hash map from key to node combined with a doubly linked list
// whose head is the most recently used entry and whose tail the least recently used, so that
// look-up, promotion and eviction are constant time. The memory cache calls every operation
// with its lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/core/Value.h"

// One entry. The map owns it; `_prev` and `_next` are plain links within the list.
struct _ZQLinkedMapNode {
  _ZQLinkedMapNode* _prev = nullptr;
  _ZQLinkedMapNode* _next = nullptr;
  ns::Value _key;
  ns::Value _value;
  std::uint64_t _cost = 0;
  // Seconds on the monotonic platform clock of the last store or read.
  double _time = 0;
};

class _ZQLinkedMap {
 public:
  using Dictionary = std::unordered_map<ns::Value, _ZQLinkedMapNode, ns::ValueHash, ns::ValueEqual>;
  // A node taken out of the map: it owns the key and value until it is dropped.
  using NodeHandle = Dictionary::node_type;

  _ZQLinkedMap() = default;
  _ZQLinkedMap(const _ZQLinkedMap&) = delete;
  _ZQLinkedMap& operator=(const _ZQLinkedMap&) = delete;

  _ZQLinkedMapNode* find(const ns::Value& key) {
    auto it = _dic.find(key);
    return it == _dic.end() ? nullptr : &it->second;
  }

  // Adds the node under its key (which must be new) and makes it the head.
  _ZQLinkedMapNode* insertNodeAtHead(_ZQLinkedMapNode node);
  // The same for a node taken out earlier and refilled (a store reusing the entry it evicts).
  _ZQLinkedMapNode* insertNodeAtHead(NodeHandle handle);
  void bringNodeToHead(_ZQLinkedMapNode* node);
  NodeHandle removeNode(_ZQLinkedMapNode* node);
  // Empty when the list is empty.
  NodeHandle removeTailNode();
  // Empties the map and hands back the old entries, for the caller to let go of by the release
  // rule once it has dropped its lock.
  Dictionary removeAll();

  Dictionary _dic;
  std::uint64_t _totalCost = 0;
  std::uint64_t _totalCount = 0;
  _ZQLinkedMapNode* _head = nullptr;
  _ZQLinkedMapNode* _tail = nullptr;
  bool _releaseOnMainThread = false;
  bool _releaseAsynchronously = true;

 private:
  _ZQLinkedMapNode* linkAtHead(_ZQLinkedMapNode* node);
};
