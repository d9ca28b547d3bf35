// Fuzz target: an index file of arbitrary bytes opened as an order of the
// sample table, then walked: top and forward, bottom and back, exact and
// soft seeks of the first and last of equal keys, and the verifier over the
// file. Whatever the bytes, the open is refused with an error or the moves
// end within their step bounds; nothing crashes, leaks or reads outside a
// buffer.
//
// Input: the whole index file. The table is opened read-only, so the file
// is never changed by the walk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

constexpr uint32_t kMaxSteps = 2 * quoril_fuzz::kSampleRecords;  // more than a sound index has keys
const char* const kSeekTexts[] = {"", "Ada", "Gustav3", "zzzz", "   -  1.5", "19790101"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoril_fuzz;
  if (ScratchFolder().empty()) return 0;
  const std::string tablePath = WriteSampleTable("walk");
  const std::string indexPath = ScratchPath("walk.ntx");
  if (!WriteFileBytes(indexPath, std::span(data, size))) return 0;
  try {
    quoril::OpenOptions options;
    options.readOnly = true;
    std::unique_ptr<quoril::Table> table = SharedRuntime().Open(tablePath, options);
    table->OpenIndex(indexPath);
    WalkTable(*table, kMaxSteps);
    for (const char* text : kSeekTexts) {
      for (int mode = 0; mode < 4; ++mode) {
        SeekText(*table, text, (mode & 1) != 0, (mode & 2) != 0);
        ReadRecord(*table);
      }
    }
    table->Close();
  } catch (const quoril::Error&) {
  }
  (void)VerifyIndexFile(indexPath);
  return 0;
}
