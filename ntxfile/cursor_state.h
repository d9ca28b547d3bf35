// The cursor of an order (NtxCursor, base/ntx_info.h) and its one writer.
// The cursor changes in many places: the descent and the steps (tree/)
// build and move the path, the tree changes (tree/, keys/) save and put
// back a path, the key layers (keys/) keep a record's key as the known
// key, the moves (navigate/) and the builds (create/) drop the position,
// the order information (orders/) keeps the number it answered, and the
// lock policy (ntxfile/order_lock.cpp) drops the position when another
// process changed the file. All of them change it through these
// functions, which lie below every one of them.
//
// Each function sets the fields it names and nothing else. The key
// buffers are handed out by name to the functions that fill them (a
// record's key, a seek key); every other write goes through a setter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ntx_info.h"

// The path: uiDepth levels aPath[1..uiDepth]; 0 = no position.
void DtxClearPath(NtxInfo* order);
void DtxSetDepth(NtxInfo* order, uint32_t uiDepth);
// Pushes (page, index, count) as the next level; false when the path is
// full (a tree deeper than kMaxDepth is damaged).
bool DtxPushLevel(NtxInfo* order, uint32_t ulPage, uint32_t k, uint32_t n);
// Drops the deepest level.
void DtxPopLevel(NtxInfo* order);
// The key index and the key count of level d.
void DtxSetLevelIndex(NtxInfo* order, uint32_t d, uint32_t k);
void DtxSetLevelCount(NtxInfo* order, uint32_t d, uint32_t n);
void DtxSetLevel(NtxInfo* order, uint32_t d, const PageLevel& level);
// A saved path put back with its depth. The copies differ in the levels
// they carry: every entry of the array, entries 0..uiDepth, or the valid
// levels 1..uiDepth.
void DtxSetWholePath(NtxInfo* order, uint32_t uiDepth, const PageLevel (&path)[kMaxDepth + 1]);
void DtxSetPathToDepth(NtxInfo* order, uint32_t uiDepth, const PageLevel* path);
void DtxSetValidPath(NtxInfo* order, uint32_t uiDepth, const PageLevel* path);

// The known key: lKnownRec's key in abKnownKey.
// Copies n bytes of pKey (which may lie in another of the order's buffers)
// and names ulRecord as their record.
void DtxSetKnown(NtxInfo* order, uint32_t ulRecord, const uint8_t* pKey, size_t n);
// Names ulRecord as the record of the key now in the known key buffer.
void DtxSetKnownRec(NtxInfo* order, uint32_t ulRecord);
// No record's key is known.
void DtxForgetKnown(NtxInfo* order);
// The known key buffer, to be filled while no record is known
// (DtxForgetKnown first, DtxSetKnownRec after).
uint8_t* DtxKnownKeyToFill(NtxInfo* order);

// The work key: a seek key or a record's new key, filled by its makers.
uint8_t* DtxWorkKeyToFill(NtxInfo* order);
void DtxSetWorkKey(NtxInfo* order, const uint8_t* pKey, size_t n);
void DtxSetWorkKeyByte(NtxInfo* order, uint32_t i, uint8_t b);

// The FOR result known for lPassKnownRec's buffer.
void DtxSetKnownPass(NtxInfo* order, uint32_t ulRecord, uint32_t fPass);
void DtxForgetKnownPass(NtxInfo* order);

// 1 while a move of this order passes the records the host hides.
void DtxSetPassingHidden(NtxInfo* order, uint32_t fPassingHidden);
// The number the last current-key query answered by address.
void DtxSetKeyValue(NtxInfo* order, double dKeyValue);
