// Errors as the runtime records them for the application. Every error that
// reaches an area's error method without being retried is recorded here, so
// that the public API can report it with its codes, the file, the operation
// and a readable detail. Owned by the runtime (host/error_policy.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quoril::host {

struct HostError {
  uint32_t uiGenCode = 0;   // general code (GenCode of abi/records.h)
  uint32_t uiSubCode = 0;   // subcode
  uint32_t uiOsCode = 0;    // operating-system code, Windows numbering
  std::string fileName;     // file the error is about, may be empty
  std::string operation;    // failing operation, may be empty
  std::string detail;       // readable detail, e.g. "unknown field NAMEX at 7 in \"NAMEX+1\""
};

// Attaches a readable detail to the next error raised through an area's
// error method (the error record itself has no room for text).
void SetErrorDetail(std::string_view detail);

// Records a warning (a lenient open's findings, a share mode that cannot be
// enforced). The API hands warnings to the application.
void RecordWarning(std::string_view text);

}  // namespace quoril::host
