/*
 * Threads the map's nodes on a doubly linked list and keeps running totals of cost and count
 * beside it. Entries enter at the head, either as new nodes or as node handles taken out earlier,
 * move to the head on use, and leave as node handles that still own their key and value, so the
 * caller picks where they are destroyed. The raw `_prev`/`_next` pointers stay valid because
 * unordered_map never moves its elements on rehash.
 */
#include "image/cache/ZQLinkedMap.h"

#include <utility>

_ZQLinkedMapNode* _ZQLinkedMap::insertNodeAtHead(_ZQLinkedMapNode node) {
  // A copy, so both the map key and the node's own `_key` hold it; removeNode later extracts by
  // `_key`.
  ns::Value key = node._key;
  auto [it, inserted] = _dic.emplace(std::move(key), std::move(node));
  _ZQLinkedMapNode* n = &it->second;
  if (!inserted) {
    // A programming error in the caller (the key was present); keep the list consistent anyway.
    bringNodeToHead(n);
    return n;
  }
  return linkAtHead(n);
}

_ZQLinkedMapNode* _ZQLinkedMap::insertNodeAtHead(NodeHandle handle) {
  auto result = _dic.insert(std::move(handle));
  _ZQLinkedMapNode* n = &result.position->second;
  if (!result.inserted) {
    bringNodeToHead(n);
    return n;
  }
  return linkAtHead(n);
}

// Only a node new to the map is counted here; a duplicate goes through bringNodeToHead and leaves
// the totals alone.
_ZQLinkedMapNode* _ZQLinkedMap::linkAtHead(_ZQLinkedMapNode* n) {
  _totalCost += n->_cost;
  _totalCount++;
  n->_prev = nullptr;
  n->_next = _head;
  if (_head) _head->_prev = n;
  _head = n;
  if (!_tail) _tail = n;
  return n;
}

void _ZQLinkedMap::bringNodeToHead(_ZQLinkedMapNode* node) {
  if (_head == node) return;
  // A tail that is not the head has a previous node, so `_tail` never becomes null here.
  if (_tail == node) {
    _tail = node->_prev;
    _tail->_next = nullptr;
  } else {
    node->_next->_prev = node->_prev;
    node->_prev->_next = node->_next;
  }
  node->_next = _head;
  node->_prev = nullptr;
  _head->_prev = node;
  _head = node;
}

_ZQLinkedMap::NodeHandle _ZQLinkedMap::removeNode(_ZQLinkedMapNode* node) {
  if (node->_next) node->_next->_prev = node->_prev;
  if (node->_prev) node->_prev->_next = node->_next;
  if (_head == node) _head = node->_next;
  if (_tail == node) _tail = node->_prev;
  // Links are cleared before the extract, which hands back a handle owning the node, so the memory
  // lives until the caller drops it.
  node->_prev = node->_next = nullptr;
  _totalCost -= node->_cost;
  _totalCount--;
  return _dic.extract(node->_key);
}

_ZQLinkedMap::NodeHandle _ZQLinkedMap::removeTailNode() {
  if (!_tail) return NodeHandle();
  return removeNode(_tail);
}

_ZQLinkedMap::Dictionary _ZQLinkedMap::removeAll() {
  _totalCost = 0;
  _totalCount = 0;
  _head = nullptr;
  _tail = nullptr;
  Dictionary old;
  if (!_dic.empty()) old.swap(_dic);
  return old;
}
