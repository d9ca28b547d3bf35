// The thin overrides of the frame (declared in abi/exports.h): they only
// frame the parent's work. They do not check their arguments and return the
// parent's status unchanged.
#pragma once

#include <cstdint>

#include "abi/exports.h"

// Information codes answered by DtxInfo itself.
constexpr uint32_t kInfoInterface = 102;  // result: the interface level and 1
constexpr uint32_t kInfoMemoExt = 37;     // with no area: the default memo extension
