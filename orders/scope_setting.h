// Setting and clearing an order's scopes.
#pragma once

#include <cstdint>

#include "abi/values.h"

struct NtxInfo;

// Sets the order's top (kOrdTopScope) or bottom scope from value: the
// order keeps its own hold of the value (a copy of a string) and the key
// bytes built from it, compared over their length up to the first zero
// byte. A value without key encoding keeps the old key bytes.
void DtxSetScope(NtxInfo* order, uint32_t uiWhich, const HostValue& value);
// Clears the order's top (kOrdClearTopScope) or bottom scope.
void DtxClearScope(NtxInfo* order, uint32_t uiWhich);
