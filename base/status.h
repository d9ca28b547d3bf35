// DtxStatus: the status of an operation inside the driver. 0 is success;
// anything else is a failure that has been raised already: the error
// method's answer (1 asks for a retry), or -1 where a handler's 0 must not
// turn the failure into a success. The method table and the exports carry
// the same value as the ABI's int32 Status; DtxStatus converts to and from
// it, and differs only in that the compiler refuses to let one be dropped
// (a caller that means to drop one casts it to void and says why).
#pragma once

#include "abi/methods.h"

class [[nodiscard]] DtxStatus {
 public:
  constexpr DtxStatus() = default;
  constexpr DtxStatus(Status value) : value_(value) {}  // NOLINT: the ABI's value, as it is
  constexpr operator Status() const { return value_; }  // NOLINT: back to the ABI

 private:
  Status value_ = 0;
};
