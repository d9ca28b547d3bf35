// Fuzz target: a table and its memo file of arbitrary bytes, opened
// read-only strict and then lenient, and scanned: every record's fields
// (memos included) and deleted flag, forward and back. Whatever the bytes,
// an open is refused with an error or the scan reads within the files;
// nothing crashes, leaks or hangs.
//
// Input: a 4-byte little-endian length n, then n bytes of the table (cut to
// what there is), then the memo file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "abi/coding.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kLengthBytes = 4;
constexpr uint32_t kMaxSteps = 300;

void Scan(const std::string& path, bool lenient) {
  try {
    quoril::OpenOptions options;
    options.readOnly = true;
    options.lenient = lenient;
    std::unique_ptr<quoril::Table> table = quoril_fuzz::SharedRuntime().Open(path, options);
    (void)table->RecCount();
    (void)table->LastUpdate();
    (void)table->CodePage();
    quoril_fuzz::WalkTable(*table, kMaxSteps);
    table->GoTo(table->RecCount());
    quoril_fuzz::ReadRecord(*table);
    table->Close();
  } catch (const quoril::Error&) {
  }
  (void)quoril_fuzz::SharedRuntime().TakeWarnings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoril_fuzz;
  if (ScratchFolder().empty() || size < kLengthBytes) return 0;
  const size_t tableBytes = std::min<size_t>(GetU32Le(data), size - kLengthBytes);
  const std::span<const uint8_t> table(data + kLengthBytes, tableBytes);
  const std::span<const uint8_t> memo(data + kLengthBytes + tableBytes, size - kLengthBytes - tableBytes);
  const std::string path = ScratchPath("scan.dbf");
  if (!WriteFileBytes(path, table) || !WriteFileBytes(ScratchPath("scan.dbt"), memo)) return 0;
  Scan(path, false);
  Scan(path, true);
  return 0;
}
