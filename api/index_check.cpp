// Checking an index against its table (see api/index_check.h; the table's
// own check is api/table_check.cpp).
//
// An index check runs in three steps, under the order's read lock so that
// the file does not change between them:
//   1. the tree verifier over the file read with plain positioned reads;
//   2. when the tree is sound, its entries (record number and page) read
//      straight from the pages;
//   3. the comparison. Every record is visited once: its FOR condition and
//      key expression are evaluated through the work area, as the driver
//      evaluates them for its keys. Records are grouped by their key's
//      bytes. A character, date or logical key's bytes are known here
//      exactly (the text up to its first zero byte, cut to the key length,
//      then zero bytes; the host's date text; "T" or "F"), and the group's
//      entries are those of the file with exactly these bytes: a scope
//      compares a text only up to its first zero byte, so 'AB\0\0' would
//      also admit an entry 'ABCD'. A number's key text fills the key, so
//      for a numeric group the order's top and bottom scopes are set to
//      the value, and a walk of the order inside the scopes meets exactly
//      the entries the driver files under that key, in the driver's own
//      encoding. A record is sound when its group's entries name it once;
//      an entry of the file that no group accounts for names a record under
//      another key.
// A walk steps through the table's GoTo, which cannot stand on a record
// that does not exist; when the file holds such entries the scopes are
// walked from both ends, so that the entries beyond one are still met.
//
// A unique order holds one entry per key, and its update leaves a gap: when
// the record that holds a key's entry takes another key, the entry goes,
// and the other records of the old key get none. A key that no entry holds,
// of records none of which has an entry anywhere, is that gap (UniqueGap),
// not damage; a rebuild fills it.
#include "api/index_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "abi/coding.h"
#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "api/read_only_file.h"
#include "api/table_access.h"
#include "host/error_policy.h"
#include "host/items.h"
#include "host/settings.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "ntxfile/verify.h"

using namespace quoril::host;

namespace quoril {

void CheckReport::Add(CheckFinding finding) {
  ++counts[finding.kind];
  ++total;
  if (findings.size() < kMaxCheckFindings) findings.push_back(std::move(finding));
}

namespace {

using detail::ReadOnlyFile;

constexpr uint32_t kOrderInfoTopScope = 39;     // order information: set the top scope
constexpr uint32_t kOrderInfoBottomScope = 40;  // set the bottom scope
constexpr uint32_t kCheckedOrder = 1;           // the order the check opens is the table's only one

// ---- the index file ----

// One entry of the tree as the file holds it.
struct FileEntry {
  uint32_t recNo;   // the record it names
  uint32_t page;    // the page offset it lies in
  std::string key;  // its key bytes (the key length of them)
};

// Every entry of a tree that the verifier found sound, in no particular
// order. Returns false when a page cannot be read after all (the file
// changed under the lock's protection only if another program ignores it).
bool ReadEntries(const ReadOnlyFile& file, uint32_t root, uint32_t keyLen, std::vector<FileEntry>* pOut) {
  std::vector<uint32_t> pending{root};
  std::array<uint8_t, kPageSize> page;
  const uint64_t pageLimit = file.Size() / kPageSize;
  for (uint64_t visited = 0; !pending.empty(); ++visited) {
    const uint32_t offset = pending.back();
    pending.pop_back();
    if (visited >= pageLimit || !file.Read(offset, page.data(), kPageSize)) return false;
    const uint32_t n = KeyCount(page.data());
    for (uint32_t k = 0; k <= n; ++k) {
      if (EntryOffset(page.data(), k) + kEntryOverhead + (k < n ? keyLen : 0) > kPageSize) return false;
      const uint32_t child = Child(page.data(), k);
      if (child != 0) pending.push_back(child);
      if (k < n) {
        const auto* key = reinterpret_cast<const char*>(KeyBytes(page.data(), k));
        pOut->push_back(FileEntry{RecNo(page.data(), k), offset, std::string(key, keyLen)});
      }
    }
  }
  return true;
}

std::string HeaderText(const uint8_t* header, uint32_t offset, uint32_t size) {
  const char* p = reinterpret_cast<const char*>(header + offset);
  return std::string(p, strnlen(p, size));
}

void AddVerifierFindings(const VerifyReport& walk, CheckReport* pReport) {
  for (const VerifyProblem& p : walk.aProblems) {
    pReport->Add(CheckFinding{VerifyProblemKindName(p.kind), 0, p.ulPage, p.message});
  }
  const uint64_t unlisted = walk.ulProblems - walk.aProblems.size();
  if (unlisted > 0) {
    pReport->counts["Structure"] += unlisted;
    pReport->total += unlisted;
  }
}

// ---- holding the work area's state for the comparison ----

// Turns the host's hiding of deleted records off while it lives: a walk
// inside scopes would pass over deleted records, which keep their keys.
class ShowDeleted {
 public:
  ShowDeleted() : saved_(CurrentSettings().fHideDeleted) { Set(false); }
  ~ShowDeleted() { Set(saved_); }
  ShowDeleted(const ShowDeleted&) = delete;
  ShowDeleted& operator=(const ShowDeleted&) = delete;

 private:
  static void Set(bool hide) {
    HostSettings settings = CurrentSettings();
    settings.fHideDeleted = hide;
    SetHostSettings(settings);
  }
  bool saved_;
};

// Closes the table's indexes when it goes out of scope, through the table
// so that its list of open indexes stays true.
class OrdersClosed {
 public:
  explicit OrdersClosed(Table& table) : table_(table) {}
  ~OrdersClosed() {
    try {
      table_.CloseIndexes();
    } catch (const Error&) {
      // The check's own finding or error is the one to report.
    }
    (void)TakeErrors();  // what the closing recorded must not reach the next call
  }
  OrdersClosed(const OrdersClosed&) = delete;
  OrdersClosed& operator=(const OrdersClosed&) = delete;

 private:
  Table& table_;
};

// Holds the checked order's read lock (a shared table's) while it lives.
class ReadLockHeld {
 public:
  ReadLockHeld(Table& table, const std::string& path) : table_(table) {
    if (!table_.LockIndex(kCheckedOrder, false)) {
      throw Error(kGenLock, 0, 0, path, "check", "the index's read lock could not be had");
    }
  }
  ~ReadLockHeld() {
    try {
      table_.UnlockIndex(kCheckedOrder, false);
    } catch (const Error&) {
      // The order closes next, which gives the lock back with the file.
    }
  }
  ReadLockHeld(const ReadLockHeld&) = delete;
  ReadLockHeld& operator=(const ReadLockHeld&) = delete;

 private:
  Table& table_;
};

// A compiled expression of the area, held until it goes out of scope.
class Compiled {
 public:
  Compiled(WorkArea* area, const std::string& text) {
    detail::BeginCall();
    detail::Check(CallMethod<kSlotCompile>(area->pMethods, area, text.c_str()), "check");
    code_ = area->valCompiled;
    RtItemHold(&code_, 1, 1);
  }
  ~Compiled() { RtItemRelease(&code_); }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  const HostValue& Code() const { return code_; }

 private:
  HostValue code_{};
};

// ---- the comparison ----

// What one record contributes.
struct RecordState {
  bool fFor = false;     // its FOR condition holds (and its key could be had)
  bool fFailed = false;  // its FOR condition or key could not be had: not judged
  uint32_t group = 0;    // its key's group
  uint32_t inOwn = 0;    // entries naming it that the walk of its own key met
  uint32_t inFile = 0;   // entries of the file naming it
  uint32_t firstPage = 0;  // the page of the first such entry
};

// The records of one key value. The value is kept as its type tag followed
// by its bytes: the key text (up to its first zero byte, cut to the key
// length), the number's double, the day number or the truth.
struct KeyGroup {
  std::string value;
  std::optional<std::string> exact;  // the key bytes the driver files it under, when known here
  std::vector<uint32_t> records;
  std::vector<uint32_t> met;  // the records of the entries filed under the key
};

class Comparison {
 public:
  Comparison(Table& table, bool fUnique, uint32_t keyLen, CheckReport& report)
      : table_(table), area_(detail::AreaOf(table)), fUnique_(fUnique), keyLen_(keyLen), report_(report) {}

  void Run(const std::string& keyText, const std::string& forText, const std::vector<FileEntry>& entries);

 private:
  bool Evaluate(const Compiled& code, uint32_t recNo, const char* what);
  void VisitRecords(const Compiled& key, const Compiled* pFor);
  void SetScopes(const std::string& value);
  std::vector<uint32_t> WalkScopes(bool fBothEnds, size_t limit);
  void Judge();
  void JudgeUnique(const KeyGroup& g);

  Table& table_;
  WorkArea* area_;
  bool fUnique_;
  uint32_t keyLen_;
  CheckReport& report_;
  std::vector<RecordState> records_;  // index 0 unused
  std::vector<KeyGroup> groups_;
};

// Evaluates code on the current record through the area's method table
// (the driver's evaluation applies its key conversion). A failure is a
// finding, and the record takes no further part.
bool Comparison::Evaluate(const Compiled& code, uint32_t recNo, const char* what) {
  detail::BeginCall();
  const Status status = CallMethod<kSlotEvalBlock>(area_->pMethods, area_, &code.Code());
  if (status == 0) return true;
  const std::vector<HostError> errors = TakeErrors();
  const std::string why = errors.empty() ? "it fails" : errors.front().detail;
  report_.Add(CheckFinding{"KeyFailed", recNo, 0,
                           "record " + std::to_string(recNo) + ": the " + what + " fails: " + why});
  return false;
}

std::string GroupValue(const ValueItem& item, uint32_t keyLen) {
  std::string value(1, static_cast<char>(item.uiType));
  if (IsStringType(item.uiType)) {
    const char* text = ItemText(item);
    if (text != nullptr) value.append(text, strnlen(text, std::min(item.uiLen, keyLen)));
  } else if (IsNumberType(item.uiType)) {
    const double number =
        item.uiType == kTypeInteger ? static_cast<double>(item.value.lInteger) : item.value.dNumber;
    value[0] = static_cast<char>(kTypeDouble);
    value.append(reinterpret_cast<const char*>(&number), sizeof number);
  } else {
    value.append(reinterpret_cast<const char*>(&item.value.uData), sizeof item.value.uData);
  }
  return value;
}

// The key bytes the driver files a group's value under, for the kinds whose
// bytes are plain: the text, the host's date text, "T" or "F", each followed
// by zero bytes up to the key length. A number's are the driver's own.
std::optional<std::string> ExactKey(const std::string& value, uint32_t keyLen) {
  const uint32_t type = static_cast<uint8_t>(value[0]);
  std::string key;
  if (IsStringType(type)) {
    key = value.substr(1);
  } else if (type == kTypeDate || type == kTypeLogical) {
    uint32_t data = 0;
    std::memcpy(&data, value.data() + 1, sizeof data);
    const char* text = type == kTypeLogical ? (data != 0 ? "T" : "F") : RtDateString(data);
    key = text == nullptr ? "" : text;
  } else {
    return std::nullopt;
  }
  key.resize(keyLen, '\0');
  return key;
}

void Comparison::VisitRecords(const Compiled& key, const Compiled* pFor) {
  const uint32_t count = table_.RecCount();
  records_.assign(count + 1, RecordState{});
  std::unordered_map<std::string, uint32_t> groupOf;
  for (uint32_t r = 1; r <= count; ++r) {
    table_.GoTo(r);
    RecordState& state = records_[r];
    if (pFor != nullptr) {
      if (!Evaluate(*pFor, r, "FOR condition")) {
        state.fFailed = true;
        continue;
      }
      if (area_->valResult.uiType != kTypeLogical) {
        report_.Add(CheckFinding{"KeyFailed", r, 0,
                                 "record " + std::to_string(r) + ": the FOR condition gives no logical value"});
        state.fFailed = true;
        continue;
      }
      if (area_->valResult.value.uData == 0) continue;
    }
    if (!Evaluate(key, r, "key expression")) {
      state.fFailed = true;
      continue;
    }
    const std::string value = GroupValue(area_->valResult, keyLen_);
    auto [it, fresh] = groupOf.try_emplace(value, static_cast<uint32_t>(groups_.size()));
    if (fresh) groups_.push_back(KeyGroup{value, ExactKey(value, keyLen_), {}, {}});
    groups_[it->second].records.push_back(r);
    state.fFor = true;
    state.group = it->second;
  }
}

// Sets both scopes of the checked order to a group's value.
void Comparison::SetScopes(const std::string& value) {
  const uint32_t type = static_cast<uint8_t>(value[0]);
  const std::string bytes = value.substr(1);
  HostValue scope{0, type};
  bool boxed = false;
  if (IsStringType(type)) {
    scope.uData = RtStringValue(bytes.c_str());
  } else if (type == kTypeDouble) {
    double number = 0;
    std::memcpy(&number, bytes.data(), sizeof number);
    scope = MakeDoubleValue(number);
    boxed = true;
  } else {
    std::memcpy(&scope.uData, bytes.data(), sizeof scope.uData);
  }
  for (uint32_t code : {kOrderInfoTopScope, kOrderInfoBottomScope}) {
    OrderInfo info{};
    info.valOrder = HostValue{kCheckedOrder, kTypeInteger};
    info.valResult = scope;
    detail::Check(CallMethod<kSlotOrderInfo>(area_->pMethods, area_, code, &info), "check");
  }
  if (boxed) RtItemRelease(&scope);
}

// The records of the entries inside the scopes, from the first key on; with
// fBothEnds also from the last key back, each record counted as often as
// the walk that met it more often. No walk goes past limit steps.
std::vector<uint32_t> Comparison::WalkScopes(bool fBothEnds, size_t limit) {
  std::vector<uint32_t> forward;
  for (table_.GoTop(); !table_.Eof() && forward.size() < limit; table_.Skip(1)) forward.push_back(table_.RecNo());
  if (!fBothEnds) return forward;
  std::vector<uint32_t> backward;
  for (table_.GoBottom(); !table_.Eof() && backward.size() < limit;) {
    backward.push_back(table_.RecNo());
    table_.Skip(-1);
    if (table_.Bof()) break;  // on the first key again, or off the order
  }
  std::unordered_map<uint32_t, uint32_t> seen;
  for (uint32_t r : forward) ++seen[r];
  std::unordered_map<uint32_t, uint32_t> seenBack;
  for (uint32_t r : backward) {
    if (++seenBack[r] > seen[r]) {
      forward.push_back(r);
      ++seen[r];
    }
  }
  return forward;
}

std::string RecordWords(uint32_t recNo, const std::string& what) { return "record " + std::to_string(recNo) + ": " + what; }

void Comparison::Run(const std::string& keyText, const std::string& forText,
                     const std::vector<FileEntry>& entries) {
  const Compiled key(area_, keyText);
  std::optional<Compiled> condition;
  if (!forText.empty()) condition.emplace(area_, forText);
  VisitRecords(key, condition ? &*condition : nullptr);

  const uint32_t count = static_cast<uint32_t>(records_.size() - 1);
  bool fNoSuchRecord = false;
  for (const FileEntry& e : entries) {
    if (e.recNo == 0 || e.recNo > count) {
      fNoSuchRecord = true;
      report_.Add(CheckFinding{"NoSuchRecord", e.recNo, e.page,
                               "an entry names record " + std::to_string(e.recNo) + ", but the table has " +
                                   std::to_string(count) + " records"});
      continue;
    }
    RecordState& s = records_[e.recNo];
    if (s.inFile++ == 0) s.firstPage = e.page;
  }
  std::unordered_map<std::string, std::vector<uint32_t>> filedUnder;  // key bytes -> the records of their entries
  for (const FileEntry& e : entries) filedUnder[e.key].push_back(e.recNo);
  for (uint32_t group = 0; group < groups_.size(); ++group) {
    KeyGroup& g = groups_[group];
    if (g.exact) {
      if (const auto found = filedUnder.find(*g.exact); found != filedUnder.end()) g.met = found->second;
    } else {
      SetScopes(g.value);
      g.met = WalkScopes(fNoSuchRecord, entries.size() + 1);
    }
    for (uint32_t r : g.met) {
      if (r >= 1 && r <= count && records_[r].fFor && records_[r].group == group) ++records_[r].inOwn;
    }
  }
  Judge();
}

// A unique order's group: one of its records holds the key's entry, or
// the key has no entry and none of its records has one (the gap the
// order's update leaves), or the index is damaged.
void Comparison::JudgeUnique(const KeyGroup& g) {
  const uint32_t count = static_cast<uint32_t>(records_.size() - 1);
  const bool held = std::any_of(g.met.begin(), g.met.end(),
                                [&](uint32_t r) { return r >= 1 && r <= count && records_[r].inOwn > 0; });
  if (held) return;
  const uint32_t first = g.records.front();
  const bool filedElsewhere =
      std::any_of(g.records.begin(), g.records.end(), [&](uint32_t r) { return records_[r].inFile > 0; });
  if (g.met.empty() && !filedElsewhere) {
    const size_t others = g.records.size() - 1;
    std::string words = "its key has no entry";
    if (others > 0) {
      words += " (" + std::to_string(others) + (others == 1 ? " other record has" : " other records have") + " it too)";
    }
    words += ": a unique index keeps one entry per key, and when the record holding it takes another key, the entry "
             "goes with it; 'quoril reindex' gives the key its entry again";
    report_.Add(CheckFinding{"UniqueGap", first, 0, RecordWords(first, words)});
    return;
  }
  report_.Add(CheckFinding{"MissingKey", first, 0, RecordWords(first, "no entry holds its key")});
}

void Comparison::Judge() {
  const uint32_t count = static_cast<uint32_t>(records_.size() - 1);
  if (fUnique_) {
    for (const KeyGroup& g : groups_) JudgeUnique(g);
  }
  for (uint32_t r = 1; r <= count; ++r) {
    const RecordState& s = records_[r];
    if (s.fFailed) continue;
    if (!s.fFor) {
      if (s.inFile > 0)
        report_.Add(CheckFinding{"OutsideCondition", r, s.firstPage,
                                 RecordWords(r, "an entry names it, but its FOR condition is false")});
      continue;
    }
    if (!fUnique_ && s.inOwn == 0)
      report_.Add(CheckFinding{"MissingKey", r, 0, RecordWords(r, "no entry under its key")});
    if (s.inOwn > 1)
      report_.Add(CheckFinding{"DuplicateEntry", r, 0,
                               RecordWords(r, std::to_string(s.inOwn) + " entries under its key")});
    if (s.inFile > s.inOwn)
      report_.Add(CheckFinding{"WrongKey", r, s.inOwn == 0 ? s.firstPage : 0,
                               RecordWords(r, std::to_string(s.inFile - s.inOwn) +
                                                  (s.inFile - s.inOwn == 1 ? " entry" : " entries") +
                                                  " under another key than its own")});
  }
}

// The verifier's walk of the file; its findings go to the report.
void VerifyFile(const ReadOnlyFile& file, const uint8_t* header, CheckReport* pReport) {
  const NtxPageReader read = [&](uint32_t offset, uint8_t* page) { return file.Read(offset, page, kPageSize); };
  const VerifyReport walk = VerifyTree(read, file.Size(), GeometryOfHeader(header));
  pReport->items = walk.ulKeys;
  AddVerifierFindings(walk, pReport);
}

// The verifier and the comparison over the open order, under its lock.
void CheckOpenOrder(Table& table, const ReadOnlyFile& file, const uint8_t* header, CheckReport* pReport) {
  VerifyFile(file, header, pReport);
  if (!pReport->Sound()) return;
  std::vector<FileEntry> entries;
  const uint32_t keyLen = GetU16Le(header + kHeaderKeyLen);
  if (!ReadEntries(file, GetU32Le(header + kHeaderRoot), keyLen, &entries)) {
    pReport->Add(CheckFinding{"PageUnreadable", 0, 0, "file: a tree page could not be read again"});
    return;
  }
  Comparison comparison(table, GetU16Le(header + kHeaderUnique) != 0, keyLen, *pReport);
  comparison.Run(HeaderText(header, kHeaderKeyExpr, kHeaderExprSize),
                 HeaderText(header, kHeaderForExpr, kHeaderExprSize), entries);
  pReport->compared = true;
}

}  // namespace

CheckReport CheckIndex(Table& table, const std::filesystem::path& where) {
  const std::string path = where.string();
  CheckReport report;
  report.path = path;
  const ReadOnlyFile file(path, "check");
  std::array<uint8_t, kPageSize> header{};
  if (!file.Read(0, header.data(), kPageSize)) {
    report.Add(CheckFinding{"HeaderUnusable", 0, 0, "file: shorter than its header page"});
    return report;
  }
  std::string why;
  if (!HeaderGeometryAcceptable(header.data(), &why)) {
    report.Add(CheckFinding{"HeaderUnusable", 0, 0, "header: " + why});
    return report;
  }
  WorkArea* area = detail::AreaOf(table);
  if (table.IndexCount() != 0 || area->pFilter != 0) {
    throw Error(kGenArgument, 0, 0, table.Path(), "check", "the table has an index open or a filter set");
  }
  const ShowDeleted shown;
  const OrdersClosed closed(table);
  try {
    table.OpenIndex(path);
  } catch (const Error& e) {
    if (e.Kind() != ErrorKind::kInvalid) throw;
    report.Add(CheckFinding{"KeyFailed", 0, 0, std::string("the index does not fit the table: ") + e.what()});
    VerifyFile(file, header.data(), &report);
    return report;
  }
  const ReadLockHeld locked(table, path);
  CheckOpenOrder(table, file, header.data(), &report);
  return report;
}

}  // namespace quoril
