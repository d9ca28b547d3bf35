// What the files of api/ share: the start and the status check of every
// public call, the Error built from a recorded host error, and the
// conversions between the API's Value and the runtime's value items.
// Nothing outside api/ includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/quoril.h"
#include "abi/values.h"
#include "host/errors.h"

namespace quoril::detail {

// The start of every public call: empties the result pool (so nothing the
// runtime handed out earlier accumulates) and forgets the errors recorded by
// earlier calls that succeeded in the end, so that a failure is reported
// with its own cause.
void BeginCall();

// Throws the Error of a failed call: status != 0 (the first error recorded
// since BeginCall is the cause), or an index update failure reported during
// the call. operation names the API call for an Error whose record has none.
void Check(int32_t status, std::string_view operation);

// The Error that Check throws, built from the recorded errors (taken) and
// updateFailures (TakeOrderUpdateFailures() of the caller).
// REQUIRES: status != 0 or updateFailures != 0.
Error Failure(int32_t status, uint32_t updateFailures, std::string_view operation);

// The Error of a recorded host error.
Error ErrorOf(const HostError& error, std::string_view operation);

// Whether a lock that another process holds is asked for again: the
// application's error handler decides; without one, the lock timeout does
// (a short pause, growing with the attempts, comes before a yes).
bool RetryLock(const ErrorReport& report);

// The Value of a value item (strings copied).
Value ValueOfItem(const ValueItem& item);

// A value item for value, its text in *pStorage (the item addresses it and
// stays valid while *pStorage lives unchanged). REQUIRES: value is not kNull.
ValueItem ItemOfValue(const Value& value, std::string* pStorage);

}  // namespace quoril::detail
