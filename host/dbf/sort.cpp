// Sort of DbfTable: the records in the order of given fields, written into
// a new table file (same header and fields, memos copied into a new memo
// file). The sort is in memory: every record of the table is read at once,
// so a table of more than kDbfSortMemoryLimit record bytes is refused
// (general code 11) rather than sorted through temporary files. The table
// sorted from is not changed and keeps its position. Callers: see table.h.
//
// Orders by field type: C (and raw) fields by bytes, ASCII letters folded
// when the key asks; N and F by value, blank before every number; D by its
// YYYYMMDD text, blank first; L unset, false, true. The sort is stable.
#include <algorithm>
#include <filesystem>

#include "abi/host_services.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"

namespace quoril::host {

namespace {

// One record's decoded numeric keys, by key position (unused for others).
struct NumberKey {
  bool fBlank;
  double value;
};

uint8_t FoldAscii(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

int CompareBytes(const uint8_t* a, const uint8_t* b, uint32_t n, bool fFold) {
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t x = fFold ? FoldAscii(a[k]) : a[k];
    const uint8_t y = fFold ? FoldAscii(b[k]) : b[k];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int LogicalRank(uint8_t c) {
  switch (c) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return 2;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return 1;
    default:
      return 0;
  }
}

int CompareNumbers(const NumberKey& a, const NumberKey& b) {
  if (a.fBlank || b.fBlank) return a.fBlank == b.fBlank ? 0 : a.fBlank ? -1 : 1;
  return a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

uint32_t DbfTable::Sort(const std::string& targetPath, std::span<const DbfSortKey> keys,
                        bool fSkipDeleted) {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "sort", "the table is not open");
  for (const DbfSortKey& key : keys) {
    if (key.uiField >= fields_.size() || fields_[key.uiField].cType == 'M') {
      return Fail(
          kGenArgument, kDbfSubSortKey, "sort",
          "sort key field " + std::to_string(key.uiField) + " is out of range or a memo field");
    }
  }
  const std::string target = WithTableExtension(targetPath);
  if (SameFile(target, path_))
    return Fail(kGenArgument, kDbfSubSortKey, "sort", "the sort target is the table itself", 0,
                &target);
  uint32_t status = Commit();
  if (status == 0) status = WriteHeldOrDrop();
  if (status == 0) status = RefreshRecordCount();
  if (status != 0) return status;
  const uint64_t total = uint64_t{ulRecCount_} * uiRecordSize_;
  if (total > kDbfSortMemoryLimit) {
    return Fail(kGenSortResources, kDbfSubSortMemory, "sort",
                "the table's " + std::to_string(total) +
                    " record bytes exceed the in-memory sort limit of " +
                    std::to_string(kDbfSortMemoryLimit));
  }
  std::vector<uint8_t> all(total);
  uint32_t got = 0;
  if (total != 0) status = ReadAt(uiHeaderSize_, all.data(), static_cast<uint32_t>(total), &got);
  if (status == 0 && got != total) {
    status = Fail(kGenCorruption, kDbfSubShortRead, "sort", "the records cannot be read whole",
                  RtOsError());
  }
  if (status != 0) return status;
  auto recordAt = [&](uint32_t k) { return &all[uint64_t{k} * uiRecordSize_]; };

  std::vector<uint32_t> order;
  for (uint32_t k = 0; k < ulRecCount_; ++k) {
    if (!fSkipDeleted || recordAt(k)[0] != kDbfDeletedFlag) order.push_back(k);
  }
  // Decode the numeric keys once.
  std::vector<NumberKey> numbers(uint64_t{ulRecCount_} * keys.size());
  for (size_t j = 0; j < keys.size(); ++j) {
    const DbfField& field = fields_[keys[j].uiField];
    if (field.cType != 'N' && field.cType != 'F') continue;
    for (uint32_t k : order) {
      const std::string_view raw(reinterpret_cast<const char*>(recordAt(k)) + field.uiOffset,
                                 field.uiLen);
      NumberKey& key = numbers[uint64_t{k} * keys.size() + j];
      const DbfNumberText kind = ParseNumberText(raw, &key.value);
      key.fBlank = kind != DbfNumberText::kNumber;
      if (kind != DbfNumberText::kBad) continue;
      const std::string detail = "record " + std::to_string(k + 1) + ", field " + field.name +
                                 ": " + QuoteBytes(raw) + " is not a number";
      if (!options_.fLenient) return Fail(kGenDataType, kDbfSubBadNumber, "sort", detail);
      Warn(path_ + ": " + detail + "; sorted as blank");
    }
  }
  auto less = [&](uint32_t a, uint32_t b) {
    for (size_t j = 0; j < keys.size(); ++j) {
      const DbfField& field = fields_[keys[j].uiField];
      int c = 0;
      if (field.cType == 'N' || field.cType == 'F') {
        c = CompareNumbers(numbers[uint64_t{a} * keys.size() + j],
                           numbers[uint64_t{b} * keys.size() + j]);
      } else if (field.cType == 'L') {
        c = LogicalRank(recordAt(a)[field.uiOffset]) - LogicalRank(recordAt(b)[field.uiOffset]);
      } else {
        c = CompareBytes(recordAt(a) + field.uiOffset, recordAt(b) + field.uiOffset, field.uiLen,
                         keys[j].fCaseInsensitive && field.cType == 'C');
      }
      if (c != 0) return keys[j].fDescending ? c > 0 : c < 0;
    }
    return false;
  };
  std::stable_sort(order.begin(), order.end(), less);

  std::vector<uint8_t> header;
  status = ReadWholeHeader(&header);
  if (status != 0) return status;
  DbfTableWriter writer;
  HostError error;
  std::unique_ptr<DbtFile> memoOut;
  status = writer.Create(target, std::move(header), uiRecordSize_, &error);
  if (status == 0 && fHasMemoFields_) {
    memoOut = std::make_unique<DbtFile>();
    status = memoOut->Create(ReplaceExtension(writer.Path(), memoExt_.empty() ? ".dbt" : memoExt_),
                             MemoLayout(), &error);
  }
  if (status != 0) lastError_ = error;
  std::vector<uint8_t> record(uiRecordSize_);
  for (size_t n = 0; status == 0 && n < order.size(); ++n) {
    std::copy(recordAt(order[n]), recordAt(order[n]) + uiRecordSize_, record.begin());
    if (memoOut != nullptr) status = CopyMemos(record.data(), order[n] + 1, memoOut.get(), "sort");
    if (status == 0 && writer.Add(record.data(), &error) != 0)
      status = (lastError_ = error).uiGenCode;
  }
  if (status == 0 && writer.Finish(&error) != 0) status = (lastError_ = error).uiGenCode;
  if (status == 0 && memoOut != nullptr && memoOut->Commit(&error) != 0)
    status = (lastError_ = error).uiGenCode;
  if (status != 0) lastError_.operation = "sort";
  return status;
}

}  // namespace quoril::host
