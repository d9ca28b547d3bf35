// IndexComparison (index_compare.h).
#include "api/index_compare.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <tuple>
#include <unordered_set>

#include "abi/coding.h"
#include "abi/records.h"
#include "api/quoril.h"
#include "host/facade_check.h"

namespace quoril::detail {

namespace {

constexpr uint32_t kCountShift = 2;                    // a state's entry count sits above its class
constexpr uint32_t kCountSaturated = 0xFF >> kCountShift;  // counts from here on are in the map
constexpr uint64_t kProgressEvery = 65536;

// Where a finding stands in the report's list.
enum Phase : uint32_t { kPhaseRecordKey, kPhaseEntry, kPhaseUniqueKey, kPhaseRecord };
// The findings about one record, in their order.
enum RecordFinding : uint32_t { kOutside, kMissing, kDuplicate, kWrong };

std::string RecordWords(uint32_t recNo, const std::string& what) {
  return "record " + std::to_string(recNo) + ": " + what;
}

}  // namespace

// The first findings in the report's order, however many are added, and
// the counts of all. A finding past what the list keeps is only counted.
class FindingList {
 public:
  FindingList(CheckReport& report, size_t room) : report_(report), room_(room) {}

  // words makes the finding's words, only when it is kept. fPageLater: its
  // page is that of an entry naming its record, found by FindPages.
  template <typename Words>
  void Add(uint32_t phase, uint32_t at, uint32_t sub, const char* kind, uint32_t recNo, uint32_t page,
           Words words, bool fPageLater = false) {
    ++report_.counts[kind];
    ++report_.total;
    const Rank rank{phase, at, sub, seq_++};
    if (room_ == 0 || (kept_.size() == room_ && !(rank < kept_.top().rank))) return;
    kept_.push(Kept{rank, CheckFinding{kind, recNo, page, words()}, fPageLater});
    if (kept_.size() > room_) kept_.pop();
  }

  // The records of kept findings whose page is still to be found.
  std::unordered_set<uint32_t> RecordsWantingPages() const {
    std::unordered_set<uint32_t> records;
    for (const Kept& k : Sorted()) {
      if (k.fPageLater) records.insert(k.finding.record);
    }
    return records;
  }

  // Moves the kept findings into the report, in order, with the pages found.
  void Publish(const std::unordered_map<uint32_t, uint32_t>& pages) {
    for (Kept& k : Sorted()) {
      if (k.fPageLater) {
        const auto found = pages.find(k.finding.record);
        if (found != pages.end()) k.finding.page = found->second;
      }
      report_.findings.push_back(std::move(k.finding));
    }
    kept_ = {};
  }

 private:
  struct Rank {
    uint32_t phase, at, sub;
    uint64_t seq;
    bool operator<(const Rank& o) const { return std::tie(phase, at, sub, seq) < std::tie(o.phase, o.at, o.sub, o.seq); }
  };
  struct Kept {
    Rank rank;
    CheckFinding finding;
    bool fPageLater;
    bool operator<(const Kept& o) const { return rank < o.rank; }
  };
  std::vector<Kept> Sorted() const {
    std::priority_queue<Kept> copy = kept_;
    std::vector<Kept> out;
    while (!copy.empty()) {
      out.push_back(copy.top());
      copy.pop();
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  CheckReport& report_;
  size_t room_;
  uint64_t seq_ = 0;
  std::priority_queue<Kept> kept_;  // the largest on top, so that it goes first
};

IndexComparison::IndexComparison(const ReadOnlyFile& file, const ComparedTree& tree, uint32_t count,
                                 CheckReport& report)
    : file_(file),
      tree_(tree),
      count_(count),
      report_(report),
      findings_(std::make_unique<FindingList>(
          report, report.findings.size() < kMaxCheckFindings ? kMaxCheckFindings - report.findings.size() : 0)),
      states_(size_t{count} + 1, kClassFailed),
      groupKey_(tree.keyLen) {}

IndexComparison::~IndexComparison() = default;

uint32_t IndexComparison::EntriesNaming(uint32_t recNo) const {
  const uint32_t counted = states_[recNo] >> kCountShift;
  if (counted < kCountSaturated) return counted;
  const auto found = manyEntries_.find(recNo);
  return found == manyEntries_.end() ? counted : found->second;
}

bool IndexComparison::PageUnreadable() {
  report_.Add(CheckFinding{"PageUnreadable", 0, 0, "file: a tree page could not be read again"});
  return false;
}

bool IndexComparison::CountEntries() {
  EntryWalk walk(file_, tree_.root, tree_.keyLen, false);
  for (uint32_t seq = 0; walk.Next(); ++seq) {
    const uint32_t r = walk.RecNo();
    if (r == 0 || r > count_) {
      findings_->Add(kPhaseEntry, seq, 0, "NoSuchRecord", r, walk.Page(), [&] {
        return "an entry names record " + std::to_string(r) + ", but the table has " + std::to_string(count_) +
               " records";
      });
      continue;
    }
    const uint32_t counted = states_[r] >> kCountShift;
    if (counted < kCountSaturated) {
      states_[r] = static_cast<uint8_t>(states_[r] + (1u << kCountShift));
      if (counted + 1 == kCountSaturated) manyEntries_[r] = kCountSaturated;
    } else {
      ++manyEntries_[r];
    }
  }
  if (!walk.Failed()) return true;
  findings_->Publish({});
  return PageUnreadable();
}

void IndexComparison::Failed(uint32_t recNo, std::string words) {
  SetClass(recNo, kClassFailed);
  findings_->Add(kPhaseRecordKey, recNo, 0, "KeyFailed", recNo, 0, [&] { return std::move(words); });
}

void IndexComparison::BeginGroup(const uint8_t* key) {
  std::memcpy(groupKey_.data(), key, tree_.keyLen);
  fInGroup_ = true;
  run_.clear();
  runNext_ = 0;
  groupFirst_ = 0;
  groupSize_ = 0;
  fGroupHeld_ = fGroupFiled_ = false;
  // Entries under lower keys than any record has: entries under another key.
  while (fHaveEntry_ && std::memcmp(walk_->Key(), key, tree_.keyLen) < 0) fHaveEntry_ = walk_->Next();
  while (fHaveEntry_ && std::memcmp(walk_->Key(), key, tree_.keyLen) == 0) {
    run_.push_back(RunEntry{walk_->RecNo(), walk_->Page()});
    fHaveEntry_ = walk_->Next();
  }
  std::sort(run_.begin(), run_.end(), [](const RunEntry& a, const RunEntry& b) { return a.recNo < b.recNo; });
}

// A unique index's key: one of its records holds the key's entry, or the
// key has no entry and none of its records has one (the gap the index's
// update leaves when the record holding the entry takes another key), or
// the index is damaged.
void IndexComparison::EndGroup() {
  fInGroup_ = false;
  if (!tree_.fUnique || fGroupHeld_ || groupFirst_ == 0) return;
  const uint32_t first = groupFirst_;
  if (run_.empty() && !fGroupFiled_) {
    const uint32_t others = groupSize_ - 1;
    findings_->Add(kPhaseUniqueKey, first, 0, "UniqueGap", first, 0, [&] {
      std::string words = "its key has no entry";
      if (others > 0) {
        words += " (" + std::to_string(others) + (others == 1 ? " other record has" : " other records have") +
                 " it too)";
      }
      words += ": a unique index keeps one entry per key, and when the record holding it takes another key, the "
               "entry goes with it; 'quoril reindex' gives the key its entry again";
      return RecordWords(first, words);
    });
    return;
  }
  findings_->Add(kPhaseUniqueKey, first, 0, "MissingKey", first, 0,
                 [&] { return RecordWords(first, "no entry holds its key"); });
}

void IndexComparison::JudgeRecord(uint32_t r, uint32_t own) {
  const uint32_t inFile = EntriesNaming(r);
  if (!tree_.fUnique && own == 0) {
    findings_->Add(kPhaseRecord, r, kMissing, "MissingKey", r, 0,
                   [&] { return RecordWords(r, "no entry under its key"); });
  }
  if (own > 1) {
    findings_->Add(kPhaseRecord, r, kDuplicate, "DuplicateEntry", r, 0,
                   [&] { return RecordWords(r, std::to_string(own) + " entries under its key"); });
  }
  if (inFile > own) {
    const uint32_t other = inFile - own;
    findings_->Add(
        kPhaseRecord, r, kWrong, "WrongKey", r, 0,
        [&] {
          return RecordWords(r, std::to_string(other) + (other == 1 ? " entry" : " entries") +
                                    " under another key than its own");
        },
        own == 0);
  }
  if (groupFirst_ == 0) groupFirst_ = r;
  ++groupSize_;
  fGroupHeld_ = fGroupHeld_ || own > 0;
  fGroupFiled_ = fGroupFiled_ || inFile > 0;
}

void IndexComparison::OnPair(const uint8_t* pRecord) {
  const uint32_t r = GetU32Le(pRecord + tree_.keyLen);
  if (!fInGroup_ || std::memcmp(pRecord, groupKey_.data(), tree_.keyLen) != 0) {
    if (fInGroup_) EndGroup();
    BeginGroup(pRecord);
  }
  while (runNext_ < run_.size() && run_[runNext_].recNo < r) ++runNext_;  // another record's entry
  uint32_t own = 0;
  for (; runNext_ < run_.size() && run_[runNext_].recNo == r; ++runNext_) ++own;
  JudgeRecord(r, own);
}

void IndexComparison::JudgeOutsideRecords() {
  for (uint32_t r = 1; r <= count_; ++r) {
    if (ClassOf(r) != kClassOutside || EntriesNaming(r) == 0) continue;
    findings_->Add(
        kPhaseRecord, r, kOutside, "OutsideCondition", r, 0,
        [&] { return RecordWords(r, "an entry names it, but its FOR condition is false"); }, true);
  }
}

// The page of the first entry (in key order) naming each record whose
// listed finding cites one: every entry naming such a record is under
// another key than its own, or it has none.
void IndexComparison::FindPages() {
  std::unordered_set<uint32_t> wanted = findings_->RecordsWantingPages();
  std::unordered_map<uint32_t, uint32_t> pages;
  if (!wanted.empty()) {
    EntryWalk walk(file_, tree_.root, tree_.keyLen, tree_.fDescending);
    while (pages.size() < wanted.size() && walk.Next()) {
      if (wanted.count(walk.RecNo()) != 0) pages.emplace(walk.RecNo(), walk.Page());
    }
  }
  findings_->Publish(pages);
}

bool IndexComparison::Compare(host::BoundedSort& sort, const std::function<void(uint64_t)>& progress) {
  walk_ = std::make_unique<EntryWalk>(file_, tree_.root, tree_.keyLen, tree_.fDescending);
  fHaveEntry_ = walk_->Next();
  const bool sorted = sort.Output([&](const uint8_t* pRecord) {
    OnPair(pRecord);
    if (++met_ % kProgressEvery == 0 && progress) progress(met_);
    return true;
  });
  if (fInGroup_) EndGroup();
  while (fHaveEntry_) fHaveEntry_ = walk_->Next();  // entries under keys past every record's
  const bool walked = !walk_->Failed();
  walk_.reset();
  JudgeOutsideRecords();
  FindPages();
  if (!walked) return PageUnreadable();
  if (!sorted) throw Error(kGenSortResources, 0, 0, report_.path, "check", kKeySortFailed);
  return true;
}

}  // namespace quoril::detail
