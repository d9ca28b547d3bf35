// Scopes: the top and bottom limits of an order, and the skip that keeps
// to them.
//
// A key k is inside the scopes when it comes neither before the top scope
// nor after the bottom scope in the order's direction, each compared over
// the scope's own length (uiTopScopeLen, uiBottomScopeLen), so that a short
// string scope is a prefix: every key that begins with it is inside. In a
// descending order "before" means a higher key: there the top scope is the
// high end of the range and the bottom scope its low end, the same way the
// seek finds them.
//
// Setting and clearing the scopes belongs to the order-information queries;
// the scope fields are read here and by the moves only.
#pragma once

#include <cstdint>

#include "abi/methods.h"

struct NtxInfo;

// Scope selectors, as the order-information codes and the scope seek use them.
constexpr uint32_t kScopeTop = 39;
constexpr uint32_t kScopeBottom = 40;

bool HasScope(const NtxInfo& order);
// True when the top scope is set and key comes before it.
bool BeforeTopScope(const NtxInfo& order, const uint8_t* pKey);
// True when the bottom scope is set and key comes after it.
bool AfterBottomScope(const NtxInfo& order, const uint8_t* pKey);
inline bool OutsideScopes(const NtxInfo& order, const uint8_t* pKey) {
  return BeforeTopScope(order, pKey) || AfterBottomScope(order, pKey);
}

// Moves the order's path iCount keys (not 0) within the scopes and returns
// the record to position on, or 0. Forward past the bottom scope it sets
// fEof and returns 0; backward before the top scope it returns the first
// key of the scope and sets fBof. A backward step off the start of the
// order returns 0 without fBof (the caller's parent then goes to its end
// position, which the host turns into its first record). When the host may
// hide records, each step also passes the hidden ones through the area's
// SkipHidden, unless such a pass is already running for the area.
// REQUIRES: the path is on the current record's key.
uint32_t DtxSkipScoped(WorkArea* area, NtxInfo* order, int32_t iCount);

// Puts the order's path on the last key inside the scopes (the last key of
// the order without a bottom scope) and returns its record, or 0 when no key
// lies inside (the path is then not on a key).
uint32_t DtxLastKeyInScopes(WorkArea* area, NtxInfo* order);
// Puts the order's path on the first key inside the scopes and returns its
// record, or 0 when no key lies inside.
uint32_t DtxFirstKeyInScopes(WorkArea* area, NtxInfo* order);
