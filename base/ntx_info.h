// NtxInfo: one open order (one index file) of a work area.
//
// Allocated with RtAlloc (zero-filled) by opening or creating an order and
// owned by the area's order list; DtxCloseOrder is the one way it is taken
// apart. It owns its file handle, its reader slot, its memo of checked
// pages and one hold on each of valKeyExpr (when compiled or given held),
// valForCond (when fConditional), valTopScope and valBottomScope.
// It also owns its ranks of equal keys, when made (tree/entry_ranks.h).
//
// Invariants:
//  (1) uiDepth is 0 (no position) or the number of valid aPath levels, at
//      most kMaxDepth; level 1 is the root, level uiDepth the current page.
//  (2) lKnownRec != 0 implies abKnownKey holds that record's key bytes.
//  (3) Between operations no lock is held: uiReadLocks == uiWriteLocks == 0.
//  (4) fHot is set from the first tree change until the header prefix is
//      written (each update on a shared file, flush or close otherwise).
//  (5) fTreeDamaged is set by the first tree read that meets a page it
//      cannot use and cleared when the damage is raised: a method that
//      read the tree raises it before it returns (tree/tree_page.h).
#pragma once

#include <cstdint>

#include "abi/records.h"
#include "abi/values.h"

constexpr uint32_t kKeyBufferSize = 256;  // every key buffer; keys are 1 to 256 bytes

// A sound tree in a file below 4 GiB (at most 2^22 pages, at least two
// children per inner page) has at most 22 levels. The path keeps room for
// kMaxDepth; a descent that would go deeper is treated as a damaged file.
constexpr uint32_t kMaxDepth = 24;

// One level of the path from the root to the current key.
struct PageLevel {
  uint32_t ulPage;   // page offset of the page at this level
  uint16_t usIndex;  // key index within the page
  uint16_t usCount;  // the page's key count when the level was pushed
};

// The parts of an order. Every folder may read every part; the comment of
// each part names the folders that write it.

// Fixed when the order comes into being and never changed after, except
// the key expression that an order-information call replaces and the
// sharing a rebuild suspends under its write lock. Owned by orders/: its
// one writer is orders/order_geometry.cpp, through which the open (from the
// file's header) and the creation of a new file (create/order_create.cpp)
// set it up. Every other folder only reads it.
struct NtxGeometry {
  int32_t hFile;                          // index file; -1 when not open
  uint32_t fShared;                       // table opened shared: lock and publish every change
  uint32_t fUnique;                       // unique order: the first record of a key only
  uint32_t fConditional;                  // valForCond holds a FOR condition
  uint32_t fDescend;                      // keys run from highest to lowest
  uint32_t fCustom;                       // the order may lack records of the table
  int32_t iKeyField;                      // 0-based field when the key is a bare field name, else -1
  HostValue valKeyExpr;                   // key expression (compiled)
  HostValue valForCond;                   // FOR condition (compiled)
  uint32_t uiItemSize;                    // entry size: key length + 8
  uint32_t uiKeyType;                     // host type tag of the key value
  uint32_t uiKeyLen;                      // key length, 1 to 256
  uint32_t uiKeyDec;                      // decimals of a numeric key
  uint32_t uiMaxKeys;                     // most keys per page
  uint32_t uiHalfKeys;                    // fewest keys per non-root page
  uint32_t fMultiReader;                  // the file uses the many-readers lock protocol
  uint32_t ulLockOffset;                  // 1000000000, or 0xFFFFFFFF (header flag 0x10)
  HostSymbol symOrderName;                // the order's name
  HostSymbol symBagName;                  // the bag name as the opener gave it
  HostSymbol symFullPath;                 // the path the host opened
  uint32_t fNoSeekConvert;                // copy of the area's fNoSeekConvert
};

// The tree as this process last saw it in the file: the header prefix,
// the file's end, what is not yet published, what was found damaged, and
// which cached pages passed the page check. Owned by ntxfile/: its one
// writer is ntxfile/tree_state.cpp, below every folder that changes it,
// through which the tree changes (tree/, and the builds of create/ that
// write a whole tree), the publish of a shared change (keys/), the flush
// and open (orders/) and the refresh after another process changed the
// file (ntxfile/order_lock.cpp) change it.
struct NtxTreeState {
  uint32_t usChangeCount;                 // header change counter as last seen (16 bits used)
  uint32_t ulRoot;                        // root page offset as last seen
  uint32_t ulFreeList;                    // first free page offset as last seen; 0 = none
  uint32_t ulFileEnd;                     // file length: offset of the next appended page
  uint32_t fHot;                          // tree changed since the header prefix was written
  uint32_t fTreeDamaged;                  // a tree read met a damaged page; not raised yet
  uint32_t fDeferDamage;                  // the open's go top: damage is dropped, the next move raises it
  class EntryRanks* pEntryRanks;          // the ranks of equal keys (tree/entry_ranks.h), or null
  uint32_t fGrownAhead;                   // exclusive file grown past ulFileEnd by fresh pages: cut back at flush and close
};

// The cursor: the path from the root to the current key and the key known
// for a record. Written only through ntxfile/cursor_state.h, below every
// folder that changes it: the descent and the steps (tree/) move the path,
// the key layers (keys/) put a record's key into abWorkKey and abKnownKey,
// the moves (navigate/) and the builds (create/) clear the path and mark a
// pass over hidden records, the order information (orders/) keeps the
// number it answered, the lock policy (ntxfile/) drops the path when
// another process changed the file. The key makers fill abWorkKey and
// abKnownKey through the buffers cursor_state.h hands out.
struct NtxCursor {
  uint32_t lKnownRec;                     // record whose key is in abKnownKey; 0 = none
  uint8_t abKnownKey[kKeyBufferSize];     // key bytes of lKnownRec
  uint8_t abWorkKey[kKeyBufferSize];      // a seek key or a record's new key
  uint32_t uiDepth;                       // valid path levels; 0 = no position
  PageLevel aPath[kMaxDepth + 1];         // levels 1 to kMaxDepth (entry 0 unused)
  uint32_t fPassingHidden;                // a move of this order is passing the records the host hides
  double dKeyValue;                       // the number the last current-key query answered by address
  uint32_t lPassKnownRec;                 // record whose FOR result is in fKnownPass; 0 = none
  uint32_t fKnownPass;                    // lPassKnownRec's buffer passed the FOR condition before its change
};

// The scopes: set and cleared by orders/scope_setting.cpp (and taken apart
// with the order), read by the moves of navigate/.
struct NtxScopes {
  uint32_t fTopScope;                     // a top scope is set
  uint32_t fBottomScope;                  // a bottom scope is set
  uint8_t abTopScope[kKeyBufferSize];     // top scope key bytes
  uint8_t abBottomScope[kKeyBufferSize];  // bottom scope key bytes
  HostValue valTopScope;                  // top scope value
  HostValue valBottomScope;               // bottom scope value
  uint32_t uiTopScopeLen;                 // bytes the top scope compares
  uint32_t uiBottomScopeLen;              // bytes the bottom scope compares
};

// The lock state: written only by the lock policy, ntxfile/order_lock.cpp
// (the reader slot of lockInfo by ntxfile/index_lock.cpp under it).
struct NtxLockState {
  uint32_t uiReadLocks;                   // read-lock nesting count
  uint32_t uiWriteLocks;                  // write-lock nesting count
  LockInfo lockInfo;                      // file, reader slot, tries 1000, lock space 1
};

// The order: the record that holds its parts. The fields keep their
// names, so that order->uiKeyLen and order->uiDepth read as before; a
// function that needs one part takes that part.
struct NtxInfo : NtxGeometry, NtxTreeState, NtxCursor, NtxScopes, NtxLockState {};

// An order that may lack records of its table (unique, conditional or
// custom): a record missing from it is no damage.
inline bool MayLackRecords(const NtxInfo& order) {
  return order.fUnique || order.fConditional || order.fCustom;
}
