// Checking an index against its table, and a table against its own files
// (see api/index_check.h).
//
// An index check runs in three steps, under the order's read lock so that
// the file does not change between them:
//   1. the tree verifier over the file read with plain positioned reads;
//   2. when the tree is sound, its entries (record number and page) read
//      straight from the pages;
//   3. the comparison. Every record is visited once: its FOR condition and
//      key expression are evaluated through the work area, as the driver
//      evaluates them for its keys. Records are grouped by key value, and
//      for each group the order's top and bottom scopes are set to the
//      value, so that a walk of the order inside the scopes meets exactly
//      the entries the driver files under that key. A record is sound when
//      the walk of its own key meets it once; an entry of the file that no
//      such walk accounts for names a record under another key.
// A walk steps through the table's GoTo, which cannot stand on a record
// that does not exist; when the file holds such entries the scopes are
// walked from both ends, so that the entries beyond one are still met.
//
// The table check reads the records through the runtime's table engine
// (which tells which field bytes are no value of their type) and the memo
// file with plain positioned reads (the engine reads a memo only when asked
// for it, and has no notion of two references sharing one).
#include "api/index_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"
#include "host/error_policy.h"
#include "host/items.h"
#include "host/os_errors.h"
#include "host/settings.h"
#include "host/table_driver/table_area.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "ntxfile/verify.h"

namespace quoril {

void CheckReport::Add(CheckFinding finding) {
  ++counts[finding.kind];
  ++total;
  if (findings.size() < kMaxCheckFindings) findings.push_back(std::move(finding));
}

namespace {

constexpr uint32_t kOrderInfoTopScope = 39;     // order information: set the top scope
constexpr uint32_t kOrderInfoBottomScope = 40;  // set the bottom scope
constexpr uint32_t kCheckedOrder = 1;           // the order the check opens is the table's only one

// A file read with positioned reads, closed when it goes out of scope.
class ReadOnlyFile {
 public:
  ReadOnlyFile(const std::string& path, std::string_view operation)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) {
      throw Error(kGenOpen, 0, OsErrorFromErrno(errno), path, std::string(operation), std::strerror(errno));
    }
    struct stat st {};
    if (fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~ReadOnlyFile() { close(fd_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  uint64_t Size() const { return size_; }
  // True when all n bytes at offset were read.
  bool Read(uint64_t offset, void* p, size_t n) const {
    return pread(fd_, p, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

// ---- the index file ----

// One entry of the tree as the file holds it.
struct FileEntry {
  uint32_t recNo;  // the record it names
  uint32_t page;   // the page offset it lies in
};

// Every entry of a tree that the verifier found sound, in no particular
// order. Returns false when a page cannot be read after all (the file
// changed under the lock's protection only if another program ignores it).
bool ReadEntries(const ReadOnlyFile& file, uint32_t root, std::vector<FileEntry>* pOut) {
  std::vector<uint32_t> pending{root};
  std::array<uint8_t, kPageSize> page;
  const uint64_t pageLimit = file.Size() / kPageSize;
  for (uint64_t visited = 0; !pending.empty(); ++visited) {
    const uint32_t offset = pending.back();
    pending.pop_back();
    if (visited >= pageLimit || !file.Read(offset, page.data(), kPageSize)) return false;
    const uint32_t n = KeyCount(page.data());
    for (uint32_t k = 0; k <= n; ++k) {
      if (EntryOffset(page.data(), k) + kEntryOverhead > kPageSize) return false;
      const uint32_t child = Child(page.data(), k);
      if (child != 0) pending.push_back(child);
      if (k < n) pOut->push_back(FileEntry{RecNo(page.data(), k), offset});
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

// Closes every order of the area when it goes out of scope.
class OrdersClosed {
 public:
  explicit OrdersClosed(WorkArea* area) : area_(area) {}
  ~OrdersClosed() {
    OrderInfo info{};
    (void)CallMethod<kSlotOrderListDelete>(area_->pMethods, area_, &info);
    (void)TakeErrors();
  }
  OrdersClosed(const OrdersClosed&) = delete;
  OrdersClosed& operator=(const OrdersClosed&) = delete;

 private:
  WorkArea* area_;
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
// by its bytes: the text, the number's double, the day number or the truth.
struct KeyGroup {
  std::string value;
  std::vector<uint32_t> records;
  std::vector<uint32_t> met;  // the records of the entries the walk of the key met
};

class Comparison {
 public:
  Comparison(Table& table, bool fUnique, CheckReport& report)
      : table_(table), area_(table.Area()), fUnique_(fUnique), report_(report) {}

  void Run(const std::string& keyText, const std::string& forText, const std::vector<FileEntry>& entries);

 private:
  bool Evaluate(const Compiled& code, uint32_t recNo, const char* what);
  void VisitRecords(const Compiled& key, const Compiled* pFor);
  void SetScopes(const std::string& value);
  std::vector<uint32_t> WalkScopes(bool fBothEnds, size_t limit);
  void Judge();

  Table& table_;
  WorkArea* area_;
  bool fUnique_;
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

std::string GroupValue(const ValueItem& item) {
  std::string value(1, static_cast<char>(item.uiType));
  if (IsStringType(item.uiType)) {
    const char* text = ItemText(item);
    if (text != nullptr) value.append(text, item.uiLen);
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
    const std::string value = GroupValue(area_->valResult);
    auto [it, fresh] = groupOf.try_emplace(value, static_cast<uint32_t>(groups_.size()));
    if (fresh) groups_.push_back(KeyGroup{value, {}, {}});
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
  for (uint32_t group = 0; group < groups_.size(); ++group) {
    KeyGroup& g = groups_[group];
    SetScopes(g.value);
    g.met = WalkScopes(fNoSuchRecord, entries.size() + 1);
    for (uint32_t r : g.met) {
      if (r >= 1 && r <= count && records_[r].fFor && records_[r].group == group) ++records_[r].inOwn;
    }
  }
  Judge();
}

void Comparison::Judge() {
  const uint32_t count = static_cast<uint32_t>(records_.size() - 1);
  if (fUnique_) {
    for (const KeyGroup& g : groups_) {
      const bool held = std::any_of(g.met.begin(), g.met.end(), [&](uint32_t r) {
        return r >= 1 && r <= count && records_[r].inOwn > 0;
      });
      if (!held) report_.Add(CheckFinding{"MissingKey", g.records.front(), 0,
                                          RecordWords(g.records.front(), "no entry holds its key")});
    }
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
  if (!ReadEntries(file, GetU32Le(header + kHeaderRoot), &entries)) {
    pReport->Add(CheckFinding{"PageUnreadable", 0, 0, "file: a tree page could not be read again"});
    return;
  }
  Comparison comparison(table, GetU16Le(header + kHeaderUnique) != 0, *pReport);
  comparison.Run(HeaderText(header, kHeaderKeyExpr, kHeaderExprSize),
                 HeaderText(header, kHeaderForExpr, kHeaderExprSize), entries);
  pReport->compared = true;
}

}  // namespace

CheckReport CheckIndex(Table& table, const std::string& path) {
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
  WorkArea* area = table.Area();
  if (table.IndexCount() != 0 || area->pFilter != 0) {
    throw Error(kGenArgument, 0, 0, table.Path(), "check", "the table has an index open or a filter set");
  }
  const ShowDeleted shown;
  const OrdersClosed closed(area);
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

// ---- the table and its memo file ----

namespace {

std::string FieldWords(uint32_t recNo, const DbfField& field, const std::string& what) {
  return "record " + std::to_string(recNo) + ", field " + field.name + ": " + what;
}

// Checks the table file's header: its descriptors and sizes, then its
// record count against the file's length.
void CheckHeader(const Table& table, CheckReport* pReport) {
  const ReadOnlyFile file(table.Path(), "check");
  std::vector<uint8_t> header(static_cast<size_t>(std::min<uint64_t>(file.Size(), kDbfMaxHeaderSize)));
  if (header.size() < kDbfPrefixSize || !file.Read(0, header.data(), header.size())) return;  // the open refused it
  const uint64_t counted = GetU32Le(header.data() + kHdrRecCount);
  PutU32Le(header.data() + kHdrRecCount, 0);  // the count is checked below, so that the parse goes on past it
  DbfParsedHeader parsed;
  const DbfHeaderProblem problem = ParseHeader(header, file.Size(), false, &parsed, nullptr);
  if (problem.uiSubCode != 0) pReport->Add(CheckFinding{"TableHeader", 0, 0, problem.detail});
  const uint64_t body = file.Size() > table.HeaderSize() ? file.Size() - table.HeaderSize() : 0;
  const uint64_t need = counted * table.RecordSize();
  const uint64_t holds = table.RecordSize() == 0 ? 0 : body / table.RecordSize();
  if (body < need) {
    pReport->Add(CheckFinding{"RecordCount", 0, 0,
                              "the header counts " + std::to_string(counted) + " records, the file holds " +
                                  std::to_string(holds)});
  } else if (body > need + 1) {  // one byte more is the end-of-file mark
    pReport->Add(CheckFinding{"RecordCount", 0, 0,
                              "the file holds " + std::to_string(body - need) + " bytes past the header's " +
                                  std::to_string(counted) + " records (" + std::to_string(holds - counted) +
                                  " whole records)"});
  }
}

// Returns "" when the field's bytes in the current record read as a value of
// its type, else what is wrong. The engine refuses such bytes when strict
// and warns about them when lenient.
std::string FieldProblem(DbfTable& dbf, uint32_t i) {
  const size_t warnings = dbf.Warnings().size();
  uint32_t status = 0;
  double number = 0;
  uint32_t day = 0;
  DbfLogical logical{};
  switch (dbf.Fields()[i].cType) {
    case 'N':
    case 'F': status = dbf.GetNumber(i, &number); break;
    case 'D': status = dbf.GetDate(i, &day); break;
    case 'L': status = dbf.GetLogical(i, &logical); break;
    default: return "";
  }
  if (status != 0) return dbf.LastError().detail;
  if (dbf.Warnings().size() > warnings) return dbf.Warnings().back();
  return "";
}

// The memo file as the checks read it.
struct MemoGeometry {
  uint64_t blockSize = kDbtBlockSize;
  uint64_t blocks = 0;     // blocks the file holds, the last one perhaps in part
  uint32_t nextFree = 0;   // the header's next free block
  bool fEndMarked = true;  // the end-marked layout; else length-prefixed
};

// Returns "" when the memo at block ends inside the file, else what is wrong.
std::string MemoEndProblem(const ReadOnlyFile& memo, const MemoGeometry& g, uint32_t block) {
  const uint64_t start = block * g.blockSize;
  if (!g.fEndMarked) {
    uint8_t head[kDbtMemoHeaderSize] = {};
    if (!memo.Read(start, head, sizeof head) || std::memcmp(head, kDbtInUseMark, sizeof kDbtInUseMark) != 0)
      return "has no in-use mark";
    if (start + GetU32Le(head + sizeof kDbtInUseMark) > memo.Size()) return "runs past the end of the file";
    return "";
  }
  std::array<uint8_t, 4096> chunk;
  for (uint64_t at = start; at < memo.Size(); at += chunk.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), memo.Size() - at));
    if (!memo.Read(at, chunk.data(), n)) return "cannot be read";
    if (std::memchr(chunk.data(), kDbtEndMark, n) != nullptr) return "";
  }
  return "has no end mark before the end of the file";
}

class MemoCheck {
 public:
  MemoCheck(const ReadOnlyFile& memo, const MemoGeometry& g, CheckReport& report)
      : memo_(memo), g_(g), report_(report) {}

  // One record's memo reference to block (not 0).
  void Reference(uint32_t recNo, const DbfField& field, uint32_t block) {
    const std::string b = "memo block " + std::to_string(block);
    if (block >= g_.blocks) {
      report_.Add(CheckFinding{"MemoPastEnd", recNo, block,
                               FieldWords(recNo, field, b + " lies past the memo file's " +
                                                            std::to_string(g_.blocks) + " blocks")});
      return;
    }
    auto [it, fresh] = owner_.try_emplace(block, recNo);
    if (!fresh) {
      report_.Add(CheckFinding{"MemoShared", recNo, block,
                               FieldWords(recNo, field, b + " is record " + std::to_string(it->second) +
                                                            "'s memo too")});
      return;
    }
    const std::string problem = MemoEndProblem(memo_, g_, block);
    if (!problem.empty()) report_.Add(CheckFinding{"MemoNoEnd", recNo, block, FieldWords(recNo, field, b + " " + problem)});
  }

 private:
  const ReadOnlyFile& memo_;
  const MemoGeometry& g_;
  CheckReport& report_;
  std::unordered_map<uint32_t, uint32_t> owner_;  // block -> the first record naming it
};

// Reads the memo file's header; false (with a finding) when it has none.
bool ReadMemoGeometry(const ReadOnlyFile& memo, uint8_t version, MemoGeometry* g, CheckReport* pReport) {
  uint8_t header[kDbtBlockSize];
  if (!memo.Read(0, header, sizeof header)) {
    pReport->Add(CheckFinding{"MemoFile", 0, 0, "the memo file is shorter than its header block"});
    return false;
  }
  g->fEndMarked = MemoLayoutOfVersion(version) == DbtLayout::kEndMarked;
  if (!g->fEndMarked) {
    const uint32_t size = GetU16Le(header + kDbtBlockSizeOffset);
    if (size % kDbtBlockSize != 0) {
      pReport->Add(CheckFinding{"MemoFile", 0, 0,
                                "the memo file's block size " + std::to_string(size) + " is no multiple of 512"});
    } else if (size != 0) {
      g->blockSize = size;
    }
  }
  g->blocks = (memo.Size() + g->blockSize - 1) / g->blockSize;
  g->nextFree = GetU32Le(header + kDbtNextFreeOffset);
  const std::string next = "the memo file's next free block " + std::to_string(g->nextFree);
  const std::string blocks = std::to_string(g->blocks) + " blocks";
  if (g->nextFree == 0 || (g->fEndMarked && g->nextFree < g->blocks)) {
    pReport->Add(CheckFinding{"MemoNextFree", 0, g->nextFree,
                              next + " lies inside its " + blocks + ": the next memo written would overwrite one"});
  } else if (g->nextFree > g->blocks) {
    pReport->Add(CheckFinding{"MemoNextFree", 0, g->nextFree, next + " lies past the end of its " + blocks});
  }
  return true;
}

}  // namespace

CheckReport CheckTable(Table& table) {
  CheckReport report;
  report.path = table.Path();
  CheckHeader(table, &report);
  DbfTable& dbf = table::StateOf(table.Area())->table;
  const std::vector<DbfField> fields(dbf.Fields().begin(), dbf.Fields().end());
  const bool hasMemo = std::any_of(fields.begin(), fields.end(), [](const DbfField& f) { return f.cType == 'M'; });
  std::optional<ReadOnlyFile> memo;
  MemoGeometry geometry;
  if (hasMemo && table.MemoPath().empty()) {
    report.Add(CheckFinding{"MemoFile", 0, 0, "the table has memo fields but no memo file"});
  } else if (hasMemo) {
    memo.emplace(table.MemoPath(), "check");
    if (!ReadMemoGeometry(*memo, dbf.HeaderBytes()[0], &geometry, &report)) memo.reset();
  }
  std::optional<MemoCheck> memos;
  if (memo) memos.emplace(*memo, geometry, report);
  const uint32_t count = table.RecCount();
  report.items = count;
  for (uint32_t r = 1; r <= count; ++r) {
    table.GoTo(r);
    for (uint32_t i = 0; i < fields.size(); ++i) {
      if (fields[i].cType != 'M') {
        const std::string problem = FieldProblem(dbf, i);
        if (!problem.empty()) report.Add(CheckFinding{"FieldValue", r, 0, problem});
        continue;
      }
      std::string_view raw;
      uint32_t block = 0;
      if (dbf.GetText(i, &raw) != 0 || !ParseMemoRef(raw, &block)) {
        report.Add(CheckFinding{"FieldValue", r, 0, FieldWords(r, fields[i], "no memo block number")});
      } else if (block != 0 && memos) {
        memos->Reference(r, fields[i], block);
      }
    }
  }
  return report;
}

}  // namespace quoril
