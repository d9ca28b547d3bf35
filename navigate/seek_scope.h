// Seeking an order's scope values.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/values.h"
#include "base/status.h"

struct NtxInfo;

// Seeks the order's top scope (uiWhich kScopeTop: soft, first match) or its
// bottom scope (any other value: soft, last match). The bottom-scope seek
// stands on the last visible record inside the scopes even when no key
// equals the scope value, and both end at the end position when no visible
// record lies inside the scopes.
DtxStatus DtxSeekScope(WorkArea* area, NtxInfo* order, uint32_t uiWhich);
