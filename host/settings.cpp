// The process-wide settings (host/settings.h) and the C services that read
// them for the driver.
#include "host/settings.h"

#include "abi/host_services.h"

namespace quoril::host {

namespace {

HostSettings& State() {
  static HostSettings settings;
  return settings;
}

}  // namespace

const HostSettings& CurrentSettings() { return State(); }

void SetHostSettings(const HostSettings& settings) { State() = settings; }

void ResetHostSettings() { State() = HostSettings{}; }

extern "C" {

// pOut[0] := the value of setting uiId (0 or 1), pOut[1] := 0; an id
// other than 44, 106 and 107 gives 0, 0. REQUIRES: pOut has two words.
void RtGetSetting(uint32_t uiId, uint32_t* pOut) {
  const HostSettings& s = State();
  bool value = false;
  switch (uiId) {
    case kSettingTableFlag:
      value = s.fTableFlag;
      break;
    case kSettingMultiReader:
      value = s.fMultiReader;
      break;
    case kSettingHighLockOffset:
      value = s.fHighLockOffset;
      break;
    default:
      break;
  }
  pOut[0] = value ? 1 : 0;
  pOut[1] = 0;
}

int32_t RtHideSetting(void) { return State().fHideDeleted ? 1 : 0; }

// Nonzero when key strings pass through RtStringConvert: the setting is on
// and the conversion pair changes bytes. The three arguments are not used.
int32_t RtSeekConvSetting(uint32_t, uint32_t, uint32_t) {
  const HostSettings& s = State();
  return s.fSeekConvert && s.conversion != ConversionPair::kIdentity ? 1 : 0;
}

int32_t RtPrefixSetting(void) { return State().fPrefixSeek ? 1 : 0; }

// The attempts for a lock of any kind.
uint32_t GetLockTries(uint32_t) { return State().uiLockTries; }

}  // extern "C"

}  // namespace quoril::host
