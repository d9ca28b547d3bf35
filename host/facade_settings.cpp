// The API's settings calls (facade_settings.h), made on the runtime's
// process-wide settings (host/settings.h) and its page cache
// (host/page_cache.h). The settings in force when a Runtime first applies
// its options are kept here, so that every Runtime starts from them and
// gives them back.
#include "host/facade_settings.h"

#include "host/codepage.h"
#include "host/page_cache.h"
#include "host/settings.h"

namespace quoril::host {

namespace {

// The settings a process starts with, before any Runtime applied options.
const HostSettings& StartSettings() {
  static const HostSettings start = CurrentSettings();
  return start;
}

ConversionPair PairOf(KeyConversion conversion) {
  switch (conversion) {
    case KeyConversion::kCp437: return ConversionPair::kCp437ToCp1252;
    case KeyConversion::kCp850: return ConversionPair::kCp850ToCp1252;
    case KeyConversion::kNone: break;
  }
  return ConversionPair::kIdentity;
}

}  // namespace

std::optional<KeyConversion> KeyConversionNamed(std::string_view name) {
  if (name.empty() || name == "none") return KeyConversion::kNone;
  if (CodePageByName(name) == CodePage::kCp437) return KeyConversion::kCp437;
  if (CodePageByName(name) == CodePage::kCp850) return KeyConversion::kCp850;
  return std::nullopt;
}

void ApplyRuntimeSettings(const RuntimeSettings& options) {
  HostSettings settings = StartSettings();
  settings.conversion = PairOf(options.keyConversion);
  settings.fSeekConvert = settings.conversion != ConversionPair::kIdentity;
  settings.fHideDeleted = options.hideDeleted;
  settings.uiLockTimeoutMs = options.lockTimeoutMs;
  settings.ulSortMemoryBytes = options.sortMemoryBytes;
  settings.sortTempFolder = options.sortFolder;
  SetHostSettings(settings);
}

void RestoreStartSettings() { SetHostSettings(StartSettings()); }

bool HidesDeleted() { return CurrentSettings().fHideDeleted; }

void SetHidesDeleted(bool hide) {
  HostSettings settings = CurrentSettings();
  settings.fHideDeleted = hide;
  SetHostSettings(settings);
}

bool ComparesExactly() { return CurrentSettings().fExactCompare; }

void SetComparesExactly(bool exact) {
  HostSettings settings = CurrentSettings();
  settings.fExactCompare = exact;
  SetHostSettings(settings);
}

bool NewIndexesManyReaders() { return CurrentSettings().fMultiReader; }

void SetNewIndexesManyReaders(bool on) {
  HostSettings settings = CurrentSettings();
  settings.fMultiReader = on;
  SetHostSettings(settings);
}

bool SetCacheCapacity(uint64_t bytes) { return SetPageCacheCapacity(bytes); }

}  // namespace quoril::host
