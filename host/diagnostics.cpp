// The driver's diagnostic reports and the method-table merge (see
// host/diagnostics.h for what is kept and who takes it).
#include "host/diagnostics.h"

#include <utility>

#include "abi/host_services.h"

namespace quoril::host {

namespace {

struct DiagnosticsState {
  AssertSink sink;
  std::vector<AssertReport> reports;  // at most kMaxAssertReports
  uint32_t uiDropped = 0;             // reports counted but not kept
  uint32_t uiUpdateFailures = 0;
};

DiagnosticsState& State() {
  static DiagnosticsState state;
  return state;
}

std::string TextOf(const char* sz) { return sz == nullptr ? std::string() : std::string(sz); }

}  // namespace

void SetAssertSink(AssertSink sink) { State().sink = std::move(sink); }

std::vector<AssertReport> TakeAssertReports(uint32_t* pDropped) {
  DiagnosticsState& s = State();
  if (pDropped != nullptr) *pDropped = s.uiDropped;
  s.uiDropped = 0;
  std::vector<AssertReport> reports;
  reports.swap(s.reports);
  return reports;
}

uint32_t TakeOrderUpdateFailures() {
  return std::exchange(State().uiUpdateFailures, 0);
}

extern "C" {

void RtInstallMethods(MethodPtr* pTarget, const MethodPtr* pBase, const MethodPtr* pOwn,
                      uint32_t uiCount) {
  for (uint32_t i = 0; i < uiCount; ++i) pTarget[i] = pOwn[i] != nullptr ? pOwn[i] : pBase[i];
}

// Records the report and hands it to the sink; returns so that the caller
// goes on. Null texts are taken as empty.
void RtAssertFail(const char* szExpr, const char* szMessage, const char* szModule,
                  uint32_t uiLine) {
  DiagnosticsState& s = State();
  AssertReport report{TextOf(szExpr), TextOf(szMessage), TextOf(szModule), uiLine};
  if (s.sink) s.sink(report);
  if (s.reports.size() < kMaxAssertReports) {
    s.reports.push_back(std::move(report));
  } else {
    ++s.uiDropped;
  }
}

// The three arguments (always 1, 1, 8) are not used: each call is one failure.
void RtOrderUpdateFailed(uint32_t, uint32_t, uint32_t) { ++State().uiUpdateFailures; }

}  // extern "C"

}  // namespace quoril::host
