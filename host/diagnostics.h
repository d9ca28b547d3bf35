// Diagnostics the driver reports to the host: failed internal checks
// (RtAssertFail) and indexes that could not be updated for a record change
// (RtOrderUpdateFailed), kept here until the runtime's API or a test takes
// them. Also the method-table merge RtInstallMethods.
//
// Neither report stops the caller: the driver goes on after both.
// The list of check reports keeps the first kMaxAssertReports since the last
// take and counts the rest, so a check that fails in a loop cannot grow
// memory without end. One thread at a time, like the rest of the runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quoril::host {

constexpr uint32_t kMaxAssertReports = 256;

struct AssertReport {
  std::string expression;  // the check that failed, as written
  std::string message;     // what it means
  std::string module;      // the reporting module ("DTX1" for the driver)
  uint32_t uiLine = 0;     // line number in that module
};

// Called for every report as it comes, kept ones and counted ones alike;
// an empty function removes the sink. The sink must not throw.
using AssertSink = std::function<void(const AssertReport&)>;
void SetAssertSink(AssertSink sink);

// The reports since the last take, oldest first, and the list emptied.
// *pDropped (may be null) receives how many more came after the list was full.
std::vector<AssertReport> TakeAssertReports(uint32_t* pDropped = nullptr);

// The number of RtOrderUpdateFailed reports since the last call, and the
// count reset: nonzero means some index was not updated for a record change
// and no longer matches its table.
uint32_t TakeOrderUpdateFailures();

}  // namespace quoril::host
