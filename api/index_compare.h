// IndexComparison: one index's entries against the table's keys, as two
// streams in ascending key order: the index's entries read through a walk
// of its pages (index_walk.h), and the (key, record) pairs of the table's
// records sorted by the external sort (index_keys.h). Under each key the
// entries' records are sorted and met with the records of that key, which
// come in ascending record order; an entry under a key that no record of
// it has, or naming another record, is an entry under another key.
//
// Memory: one byte per record of the table (what the record is to the
// index, and how many entries name it, counted up to 63 and exactly in a
// map beyond), the records of the entries of one key at a time, and at
// most kMaxCheckFindings findings; the counts cover every finding.
//
// The findings and their order are those of a check that visits each
// record: KeyFailed by record, NoSuchRecord in key order, then a unique
// index's keys without their entry (by their first record), then by
// record OutsideCondition, MissingKey, DuplicateEntry and WrongKey.
// Callers: api/index_check.cpp, api/index_keys.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/index_check.h"
#include "api/index_walk.h"
#include "api/read_only_file.h"

namespace quoril::host {
class BoundedSort;
}

namespace quoril::detail {

class FindingList;

// What an Error says when the external sort of the table's keys fails.
inline constexpr char kKeySortFailed[] =
    "the sort of the table's keys failed: memory ran out, or its temporary files could not be written in the "
    "sort folder (the system's temporary folder unless the runtime's options name one)";

// The index as the comparison reads it.
struct ComparedTree {
  uint32_t root = 0;
  uint32_t keyLen = 0;
  bool fUnique = false;
  bool fDescending = false;
};

class IndexComparison {
 public:
  // count: the table's records. REQUIRES: file and report outlive it.
  IndexComparison(const ReadOnlyFile& file, const ComparedTree& tree, uint32_t count, CheckReport& report);
  ~IndexComparison();
  IndexComparison(const IndexComparison&) = delete;
  IndexComparison& operator=(const IndexComparison&) = delete;

  // Step 1: counts the entries naming each record; NoSuchRecord findings.
  // False when a page could not be read again (a finding says so).
  bool CountEntries();
  // Step 2, the table pass: what each record is to the index.
  void Keyed(uint32_t recNo) { SetClass(recNo, kClassKeyed); }
  void Outside(uint32_t recNo) { SetClass(recNo, kClassOutside); }
  void Failed(uint32_t recNo, std::string words);
  // Step 3: meets the sorted pairs with the entries and judges every record.
  // progress(records met) is called now and then. False when a page could
  // not be read again (a finding says so); throws Error when the sort fails.
  bool Compare(host::BoundedSort& sort, const std::function<void(uint64_t)>& progress);

 private:
  static constexpr uint8_t kClassFailed = 0, kClassOutside = 1, kClassKeyed = 2;
  struct RunEntry {
    uint32_t recNo;
    uint32_t page;
  };
  void SetClass(uint32_t recNo, uint8_t cls) { states_[recNo] = static_cast<uint8_t>((states_[recNo] & ~3u) | cls); }
  uint8_t ClassOf(uint32_t recNo) const { return states_[recNo] & 3u; }
  uint32_t EntriesNaming(uint32_t recNo) const;
  void OnPair(const uint8_t* pRecord);
  void BeginGroup(const uint8_t* key);
  void EndGroup();
  void JudgeRecord(uint32_t recNo, uint32_t own);
  void JudgeOutsideRecords();
  bool PageUnreadable();
  void FindPages();

  const ReadOnlyFile& file_;
  ComparedTree tree_;
  uint32_t count_;
  CheckReport& report_;
  std::unique_ptr<FindingList> findings_;
  std::vector<uint8_t> states_;  // by record number; index 0 unused
  std::unordered_map<uint32_t, uint32_t> manyEntries_;  // records named by more entries than a state counts

  // the meeting of the streams
  std::unique_ptr<EntryWalk> walk_;
  bool fHaveEntry_ = false;     // walk_ stands on an entry not yet taken
  bool fInGroup_ = false;
  std::vector<uint8_t> groupKey_;
  std::vector<RunEntry> run_;   // the entries under groupKey_, by record
  size_t runNext_ = 0;
  uint32_t groupFirst_ = 0;     // the group's first record, 0 = none yet
  uint32_t groupSize_ = 0;
  bool fGroupHeld_ = false;     // a record of the group has an entry under it
  bool fGroupFiled_ = false;    // a record of the group has an entry anywhere
  uint64_t met_ = 0;
};

}  // namespace quoril::detail
