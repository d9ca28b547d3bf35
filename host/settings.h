// The runtime's process-wide settings: the three the driver reads through
// RtGetSetting (44, 106, 107), the flags of RtHideSetting, RtSeekConvSetting
// and RtPrefixSetting, the lock attempts of GetLockTries, the lock timeout
// of the error policy, the code-page conversion pair of RtStringConvert, and
// the memory budget and temporary folder of the external sort (host/sort).
//
// The application changes them through the C++ functions below; the driver
// and the host read them through the C services of abi/host_services.h.
// One thread at a time, like the rest of the runtime.
#pragma once

#include <cstdint>
#include <string>

#include "host/codepage.h"

namespace quoril::host {

constexpr uint64_t kDefaultSortMemoryBytes = uint64_t{256} << 20;

struct HostSettings {
  bool fTableFlag = false;       // setting 44: mark new tables and F fields for the legacy runtime
  bool fMultiReader = false;     // setting 106: new indexes use the many-readers lock protocol
  bool fHighLockOffset = false;  // setting 107: new indexes report lock offset 0xFFFFFFFF
  bool fHideDeleted = false;     // RtHideSetting: moves pass over deleted records
  bool fSeekConvert = false;     // key strings pass through the conversion pair
  bool fPrefixSeek = false;      // RtPrefixSetting: a shorter seek string matches as a prefix
  // Expressions compiled while set compare text exactly (expr::TextCompare::kExact);
  // the application sets it around its own compiles only, never the index driver's.
  bool fExactCompare = false;
  uint32_t uiLockTries = 1000;   // GetLockTries, every kind
  uint32_t uiLockTimeoutMs = 10000;  // how long the default error policy retries a lock
  ConversionPair conversion = ConversionPair::kIdentity;  // RtStringConvert / ...Back
  uint64_t ulSortMemoryBytes = kDefaultSortMemoryBytes;  // memory of the external sort, in bytes
  std::string sortTempFolder;  // folder of the sort's run files; empty = the system's temp folder
};

// The settings in force. The reference stays valid; its fields change with
// SetHostSettings.
const HostSettings& CurrentSettings();

// Replaces every setting at once (copy CurrentSettings() and change fields).
void SetHostSettings(const HostSettings& settings);

// Back to the defaults above.
void ResetHostSettings();

}  // namespace quoril::host
