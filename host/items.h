// Host items: the objects that host values point to (compiled expressions,
// boxed doubles, host strings), kept alive by reference counts, and the
// result pool that owns the strings the runtime hands out.
//
// Registry. An item is a data word (the object's address) that its creator
// registered with a destroy function and a starting count. RtItemHold adds a
// reference and RtItemRelease drops one; at 0 the destroy function runs and
// the word is forgotten. Only values whose tag carries an object address
// (kTypeDouble, kTypeNumeric, kTypeCode, kTypeString, kTypeStringOther) are
// counted; tag 0, tag 9 (a compiled expression that is not held), the other
// tags and words that were never registered are ignored, so releasing an
// empty or never-held value is harmless. RtItemRelease leaves the caller's
// value as it is: a stale copy of a released value must not be released again.
//
// Result pool. RtStringValue(text) registers a copy of text with one
// reference, owned by the pool. ResultPoolClear drops the pool's references;
// the runtime's public API calls it at the start of each call. So a string
// the runtime handed out stays valid until the application's next call into
// the runtime, and longer while someone holds it (RtItemHold); the last
// release frees it. Nothing accumulates across calls.
//
// Invariants:
//  (1) A registered word has a count >= 1; at 0 it is destroyed and removed.
//  (2) The pool holds exactly one reference on each word it lists.
// Callers: the driver (through the C services) and the host runtime, one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/values.h"

namespace quoril::host {

// Registers the object at uData. destroy(uData) runs when the count reaches 0.
// REQUIRES: uData != 0, not registered yet; uiInitialRefs >= 1; destroy not null.
void RegisterItem(uintptr_t uData, void (*destroy)(uintptr_t), uint32_t uiInitialRefs);

// The count of a registered word, 0 when it is not registered.
uint32_t ItemRefCount(uintptr_t uData);

// The number of registered words (tests use it to show that nothing leaks).
size_t RegisteredItemCount();

// A boxed double (tag kTypeDouble) with one reference, owned by the caller:
// RtItemRelease frees it.
HostValue MakeDoubleValue(double dNumber);

// The number a value holds: tag 1 its integer, tags 3 and 12 the boxed
// double (0 for a null box); every other tag gives 0.
double DoubleOfValue(const HostValue& value);

// Drops the pool's reference on every string RtStringValue returned so far.
void ResultPoolClear();

}  // namespace quoril::host
