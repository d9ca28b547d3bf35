// What the API sets in the runtime: the options of a Runtime, applied over
// the settings the process started with and given back when the Runtime
// ends; the few settings its calls change for a while (deleted records
// hidden, the caller's expressions compared exactly, the many-readers lock
// protocol of a new index); and the size of the page cache.
// api/ includes the runtime through the host/facade_* headers and
// host/runtime_facade.h only (cmake/layers.cmake). Owned by
// host/facade_settings.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quoril::host {

// The conversion key strings pass through before they are compared: none,
// or from the code page named to cp1252.
enum class KeyConversion { kNone, kCp437, kCp850 };

// The conversion a name means: "" and "none" none, a name of code page 437
// or 850 (regardless of case, '-' and '_') that one; nothing for any other.
std::optional<KeyConversion> KeyConversionNamed(std::string_view name);

// The options a Runtime applies.
struct RuntimeSettings {
  KeyConversion keyConversion = KeyConversion::kNone;
  bool hideDeleted = false;      // moves pass over deleted records
  uint32_t lockTimeoutMs = 0;    // how long the default error policy retries a lock
  uint64_t sortMemoryBytes = 0;  // memory of the external sort
  std::string sortFolder;        // folder of the sort's run files; empty = the system's temp folder
};

// Replaces every setting with those the process started with, changed by
// settings. The settings in force at the first call of this function or of
// RestoreStartSettings are those the process started with.
void ApplyRuntimeSettings(const RuntimeSettings& settings);
// Gives back the settings the process started with.
void RestoreStartSettings();

// Whether moves pass over deleted records.
bool HidesDeleted();
void SetHidesDeleted(bool hide);

// Whether expressions compiled now compare text exactly; the API sets it
// around the compiles of the caller's expressions only.
bool ComparesExactly();
void SetComparesExactly(bool exact);

// Whether an index created now uses the many-readers lock protocol (the
// driver reads it when it writes the new header).
bool NewIndexesManyReaders();
void SetNewIndexesManyReaders(bool on);

// Sets the page cache's capacity to bytes (rounded down to whole pages, at
// least its smallest size). False when a page that no longer fits could not
// be written; it then stays cached, and the page error reports it.
[[nodiscard]] bool SetCacheCapacity(uint64_t bytes);

}  // namespace quoril::host
