// The parts of a path (drive, folder, base name, extension).
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/values.h"

// Path parts of DtxPathPart.
enum PathPart : uint32_t { kPartDrive = 1, kPartDir = 2, kPartBase = 3, kPartExt = 4 };

// Copies one part of the path that symPath names into szBuffer
// (kMaxPathText bytes); a null symbol gives an empty part. Any part number
// other than 2, 3 and 4 gives the drive.
void DtxPathPart(WorkArea* area, HostSymbol symPath, uint32_t uiPart, char* szBuffer);
