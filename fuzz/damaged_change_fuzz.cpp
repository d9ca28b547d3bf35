// Fuzz target: a record change through the driver on a damaged index. The
// index file's bytes come from the input; the sample table is opened
// exclusive, or shared with the record's lock taken, with it as its order;
// one change is made and committed (an append, a key update, a delete with
// a recall, or a change of the fields a condition reads), the table is
// closed, and the file is verified and walked again. Whatever the bytes,
// the change either succeeds or fails with an error; nothing crashes,
// leaks or hangs, and the verifier reports on whatever was written.
//
// Input: byte 0 the change (bit 7: shared), byte 1 the record it is made
// on, bytes 2-3 the value it writes; the rest is the index file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "abi/coding.h"
#include "fuzz/fuzz_support.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"

namespace {

constexpr size_t kPrefixBytes = 4;
constexpr uint8_t kSharedBit = 0x80;
constexpr uint32_t kMaxSteps = 2 * quoril_fuzz::kSampleRecords;

enum Change : uint8_t { kAppend, kUpdateKey, kDeleteRecall, kUpdateCondition, kChanges };

const char* const kNames[] = {"", "Ada0", "Zelda", "  lead", "Gustav3", "\xE4nne", "AAAAAAAAAA", "~~~~~~~~~~"};

void PutValues(quoril::Table& table, uint16_t value) {
  table.Put("NAME", quoril::Value::Text(kNames[value % std::size(kNames)]));
  table.Put("NUM", quoril::Value::Number(static_cast<int16_t>(value) * 0.25));
}

void MakeChange(quoril::Table& table, Change change, uint32_t record, uint16_t value) {
  if (table.Shared() && change != kAppend && !table.LockRecord(record)) return;
  switch (change) {
    case kAppend:
      table.Append();
      PutValues(table, value);
      break;
    case kUpdateKey:
      table.GoTo(record);
      PutValues(table, value);
      break;
    case kDeleteRecall:
      table.GoTo(record);
      table.Delete();
      table.Commit();
      table.Recall();
      break;
    default:
      table.GoTo(record);
      table.Put("OK", quoril::Value::Logical((value & 1) != 0));
      table.Put("BORN", quoril::Value::Date(2440000 + value));
      break;
  }
  table.Commit();
}

// A known fault, passed over so that the fuzzer looks for others until it
// is fixed (its inputs are tests/fuzz_regressions/damaged_change/
// free_slot_outside_page and merge_slot_outside_page): the tree's page
// check looks at the offset words of the page's keys only, but an insert
// writes its entry at word n+1 and a merge of two pages at the words after
// the left page's keys. True when some page of the image has an offset word
// outside the entry storage. Only the fuzz build passes over these inputs
// (QUORIL_PASS_KNOWN_FAULTS); the replay of saved inputs does not. Remove
// it with the fix.
#ifdef QUORIL_PASS_KNOWN_FAULTS
bool HasKnownFault(std::span<const uint8_t> image) {
  if (image.size() < kPageSize) return false;
  const uint32_t maxKeys = GetU16Le(image.data() + kHeaderMaxKeys);
  const uint32_t itemSize = GetU16Le(image.data() + kHeaderItemSize);
  if (OffsetTableEnd(maxKeys) > kPageSize) return false;
  for (size_t at = kPageSize; image.size() - at >= kPageSize; at += kPageSize) {
    const uint8_t* page = image.data() + at;
    for (uint32_t k = 0; k <= maxKeys; ++k) {
      if (!EntryFitsPage(EntryOffset(page, k), maxKeys, itemSize)) return true;
    }
  }
  return false;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoril_fuzz;
  if (ScratchFolder().empty() || size < kPrefixBytes) return 0;
  const Change change = static_cast<Change>((data[0] & ~kSharedBit) % kChanges);
  const bool shared = (data[0] & kSharedBit) != 0;
  const uint32_t record = 1 + data[1] % kSampleRecords;
  const uint16_t value = GetU16Le(data + 2);
  const std::span<const uint8_t> image(data + kPrefixBytes, size - kPrefixBytes);
#ifdef QUORIL_PASS_KNOWN_FAULTS
  if (HasKnownFault(image)) return 0;
#endif
  const std::string tablePath = WriteSampleTable("change");
  const std::string indexPath = ScratchPath("change.ntx");
  if (!WriteFileBytes(indexPath, image)) return 0;
  try {
    quoril::OpenOptions options;
    options.shared = shared;
    std::unique_ptr<quoril::Table> table = OpenWithIndex(tablePath, indexPath, options);
    MakeChange(*table, change, record, value);
    table->Close();
  } catch (const quoril::Error&) {
  }
  (void)VerifyIndexFile(indexPath);
  try {
    std::unique_ptr<quoril::Table> table = OpenReadOnlyWithIndex(tablePath, indexPath);
    WalkTable(*table, kMaxSteps);
    table->Close();
  } catch (const quoril::Error&) {
  }
  return 0;
}
