// What the files of api/ share: the start and the status check of every
// public call, the Error built from a recorded host error (or from memory
// that ran out), and the conversions between the API's Value and the
// runtime's value items.
// Nothing outside api/ includes this header.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "api/quoril.h"
#include "api/table_access.h"
#include "abi/values.h"
#include "host/facade_errors.h"

namespace quoril::detail {

// The number of a subcode the API raises, as Error carries it.
constexpr uint32_t SubCodeOf(ApiSubCode code) { return static_cast<uint32_t>(code); }

// The start of every public call: empties the result pool (so nothing the
// runtime handed out earlier accumulates) and forgets the errors recorded by
// earlier calls that succeeded in the end, so that a failure is reported
// with its own cause; a lock wait of this call gets the whole lock timeout.
void BeginCall();

// Throws the Error of a failed call: status != 0 (the first error recorded
// since BeginCall is the cause), or an index update failure reported during
// the call. operation names the API call for an Error whose record has none;
// tablePath, when given, names the table in the message of an index update
// failure (the table then holds a change that an index misses).
void Check(int32_t status, std::string_view operation, std::string_view tablePath = {});

// The Error that Check throws, built from the recorded errors (taken) and
// updateFailures (TakeOrderUpdateFailures() of the caller). After an index
// update failure the message says which files hold the change and which do
// not, and how to rebuild the indexes that miss it.
// statusFile names the file of a failure that the driver returned without
// raising it (CreateIndex: the new index).
// REQUIRES: status != 0 or updateFailures != 0.
Error Failure(int32_t status, uint32_t updateFailures, std::string_view operation,
              std::string_view tablePath = {}, std::string_view statusFile = {});

// The order-information codes the API asks (the driver's method slot 66).
enum OrderQuery : uint32_t {
  kQueryForText = 1,
  kQueryKeyText = 2,
  kQueryKeyNumber = 3,
  kQueryName = 5,
  kQueryNumber = 6,
  kQueryDescending = 22,
  kQueryKeyType = 24,
  kQueryKeyLength = 25,
  kQueryKeyCount = 26,
  kQueryKeyDecimals = 28,
  kQueryMultiReader = 29,
  kQueryLockOffset = 35,
  kQueryTopScope = 39,
  kQueryBottomScope = 40,
  kQueryClearTopScope = 41,
  kQueryClearBottomScope = 42,
  kQueryUnique = 43,
  kQueryCount = 44,
  kQueryGateOffset = 102,
};

// Asks the order-information query code about the order that designation
// names (a driver order number, or tag 0 for the controlling order), with
// input in the result words (the scope queries' new value). Returns the
// result words; throws the Error of a failed query.
HostValue AskOrder(WorkArea* area, uint32_t code, HostValue designation, std::string_view operation,
                   HostValue input = HostValue{0, 0});

// The words of a file held without sharing by this very program (a second
// open of it), said instead of another program's.
constexpr std::string_view kHeldHere = "open already in this program";

// The Error of memory that ran out in the API's own code, as the table
// driver reports memory that ran out in its methods (general code 31,
// subcode 1315, OS code 8): the public calls turn a std::bad_alloc into it,
// so that callers see one exception type.
Error OutOfMemory(std::string_view operation);

// The Error of a recorded host error.
Error ErrorOf(const host::HostError& error, std::string_view operation);

// Whether a lock that another process holds is asked for again: the
// application's error handler decides; without one, the lock timeout does
// (a short pause, growing with the attempts, comes before a yes).
bool RetryLock(const ErrorReport& report);

// Positions the area as the pending relations of its parents (and theirs)
// say, through each area's ForceRel; 0 or the failure's status.
int32_t ResolveRelations(WorkArea* area);

// The Value of a value item (strings copied).
Value ValueOfItem(const ValueItem& item);

// A value item for value, its text in *pStorage (the item addresses it and
// stays valid while *pStorage lives unchanged). REQUIRES: value is not kNull.
ValueItem ItemOfValue(const Value& value, std::string* pStorage);

// A value item for value that addresses value.text itself, without a copy:
// valid while value lives unchanged. REQUIRES: value is not kNull.
ValueItem ItemOfValue(const Value& value);

// A string item addressing text, without a copy: valid while text lives
// unchanged.
ValueItem TextItem(const std::string& text);

// Runs fn; "" or the words of the Error it threw (the undo steps of a
// failed index creation or rebuild, each of which may fail in turn).
template <class Fn>
std::string Attempt(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Adds more to *words, "; " between them; nothing for "".
inline void Note(std::string* words, const std::string& more) {
  if (more.empty()) return;
  if (!words->empty()) *words += "; ";
  *words += more;
}

}  // namespace quoril::detail
