// Stepping the order's position one key, and counting keys backward a
// leaf at a time (the cursor's invariant of tree/descend.h holds).
#pragma once

#include <cstdint>

#include "abi/methods.h"

struct NtxInfo;

// One key forward (iDirection +1) or backward (-1); 0 and an empty path when
// the step leaves the order. Callers pass uiResume 0.
uint32_t DtxStep(WorkArea* area, NtxInfo* order, uint32_t uiResume, int32_t iDirection);
// Moves the position backward a leaf at a time, adding the keys passed to
// *pCount; 1 when it moved, 0 when nothing is before the position. Started
// with *pCount = 1 and called until it returns 0, it yields the 1-based
// position of the starting key.
uint32_t DtxCountBack(WorkArea* area, NtxInfo* order, uint32_t* pCount, uint32_t uiResume);
