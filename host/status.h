// The statuses of the host runtime's own operations, which the compiler
// refuses to let a caller drop (a caller that means to drop one casts it to
// void and says why):
//   HostStatus  the parent table driver's helpers: 0 is success; anything
//               else is a failure that has been raised already, the error
//               method's answer (1 asks for a retry). The method table and
//               the C services carry the same value as the ABI's int32
//               Status; HostStatus converts to and from it.
//   OsResult    the platform's calls (host/platform.h) and the layers on
//               them: kOsNone is success, anything else the OsError
//               (abi/host_services.h) of the failure.
// Both differ from the plain integers only in being hard to drop.
#pragma once

#include <cstdint>

#include "abi/methods.h"

namespace quoril::host {

class [[nodiscard]] HostStatus {
 public:
  constexpr HostStatus() = default;
  constexpr HostStatus(Status value) : value_(value) {}  // NOLINT: the ABI's value, as it is
  constexpr operator Status() const { return value_; }  // NOLINT: back to the ABI

 private:
  Status value_ = 0;
};

class [[nodiscard]] OsResult {
 public:
  constexpr OsResult(uint32_t uiOsCode) : uiOsCode_(uiOsCode) {}  // NOLINT: the OsError, as it is
  constexpr operator uint32_t() const { return uiOsCode_; }       // NOLINT: the OsError again

 private:
  uint32_t uiOsCode_;
};

}  // namespace quoril::host
