// Fuzz target: arbitrary expression text compiled and evaluated against a
// record of the sample table (one with a memo), as a value and as a filter
// condition over a few records. Whatever the text, it compiles to a program
// or is refused with an error, and evaluates to a value or an error;
// nothing crashes, leaks, hangs or takes unbounded memory.
//
// Input: the expression text (the table's bytes, no conversion).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"

namespace {

constexpr uint32_t kRecordWithMemo = 3;
constexpr uint32_t kFilterSteps = 8;

quoril::Table& SampleTable() {
  static std::unique_ptr<quoril::Table> table = [] {
    quoril::OpenOptions options;
    options.readOnly = true;
    return quoril_fuzz::SharedRuntime().Open(quoril_fuzz::WriteSampleTable("expr"), options);
  }();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (quoril_fuzz::ScratchFolder().empty()) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  quoril::Table& table = SampleTable();
  try {
    table.GoTo(kRecordWithMemo);
    (void)table.Eval(text);
  } catch (const quoril::Error&) {
  }
  try {
    table.SetFilter(text);
    table.GoTop();
    for (uint32_t i = 0; i < kFilterSteps && !table.Eof(); ++i) table.Skip(1);
  } catch (const quoril::Error&) {
  }
  try {
    table.ClearFilter();
  } catch (const quoril::Error&) {
  }
  return 0;
}
