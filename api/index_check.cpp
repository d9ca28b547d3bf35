// Checking indexes against their table (see api/index_check.h; the table's
// own check is api/table_check.cpp).
//
// The indexes given are checked together, as many at a time as a table
// can have open, in four steps under the read locks of all of them, so
// that no file changes between the steps:
//   1. the tree verifier over each file, read with plain positioned reads;
//      a tree it finds damaged is not compared;
//   2. for each sound tree, the entries naming each record counted from
//      its pages (index_compare.h);
//   3. one read of the table for all of them: each record's FOR condition
//      and key, as the driver evaluates them, into each index's external
//      sort as (key bytes, record) pairs (index_keys.h);
//   4. for each, the sorted pairs met with the entries read in key order
//      through a walk of its pages (index_compare.h).
// Memory is the sorts' budget (kSortBudget, shared among the indexes of a
// pass), a byte per record per index, and the entries of one key.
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
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "abi/coding.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "api/index_compare.h"
#include "api/index_keys.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "api/read_only_file.h"
#include "api/table_access.h"
#include "host/facade_errors.h"
#include "host/facade_settings.h"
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

// Memory of the sorts of the table's keys in one pass, shared among its
// indexes by the bytes of their pairs.
constexpr uint64_t kSortBudget = uint64_t{64} << 20;
constexpr uint64_t kLeastSortShare = uint64_t{1} << 20;
// Indexes checked in one read of the table: as many as a table can have open.
constexpr size_t kIndexesPerPass = 16;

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

// Turns the host's hiding of deleted records off while it lives: a record
// read through the work area must be reached although it is deleted, as
// deleted records keep their keys.
class ShowDeleted {
 public:
  ShowDeleted() : saved_(host::HidesDeleted()) { host::SetHidesDeleted(false); }
  ~ShowDeleted() { host::SetHidesDeleted(saved_); }
  ShowDeleted(const ShowDeleted&) = delete;
  ShowDeleted& operator=(const ShowDeleted&) = delete;

 private:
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
    ForgetRecordedErrors();  // what the closing recorded must not reach the next call
  }
  OrdersClosed(const OrdersClosed&) = delete;
  OrdersClosed& operator=(const OrdersClosed&) = delete;

 private:
  Table& table_;
};

// Holds an order's read lock (a shared table's) while it lives.
class ReadLockHeld {
 public:
  ReadLockHeld(Table& table, uint32_t order, const std::string& path) : table_(table), order_(order) {
    if (!table_.LockIndex(order_, false)) {
      throw Error(kGenLock, 0, 0, path, "check", "the index's read lock could not be had");
    }
  }
  ~ReadLockHeld() {
    try {
      table_.UnlockIndex(order_, false);
    } catch (const Error&) {
      // The order closes next, which gives the lock back with the file.
    }
  }
  ReadLockHeld(const ReadLockHeld&) = delete;
  ReadLockHeld& operator=(const ReadLockHeld&) = delete;

 private:
  Table& table_;
  uint32_t order_;
};

// The verifier's walk of the file; its findings go to the report.
void VerifyFile(const ReadOnlyFile& file, const uint8_t* header, CheckReport* pReport) {
  const NtxPageReader read = [&](uint32_t offset, uint8_t* page) { return file.Read(offset, page, kPageSize); };
  const VerifyReport walk = VerifyTree(read, file.Size(), GeometryOfHeader(header));
  pReport->items = walk.ulKeys;
  AddVerifierFindings(walk, pReport);
}

// One index of a pass, from its opening to its comparison.
struct PassIndex {
  IndexCheck* pResult;
  std::string path;
  std::unique_ptr<ReadOnlyFile> file;
  std::array<uint8_t, kPageSize> header{};
  uint32_t order = 0;  // its number among the table's open orders, 0 = not open
  std::unique_ptr<ReadLockHeld> lock;
  std::unique_ptr<detail::IndexComparison> comparison;
};

// Gives back the read locks of a pass's indexes when it goes out of scope.
class LocksReleased {
 public:
  explicit LocksReleased(std::vector<PassIndex>& pass) : pass_(pass) {}
  ~LocksReleased() {
    for (PassIndex& p : pass_) p.lock.reset();
  }
  LocksReleased(const LocksReleased&) = delete;
  LocksReleased& operator=(const LocksReleased&) = delete;

 private:
  std::vector<PassIndex>& pass_;
};

// Opens the file, reads its header and opens it as the next order. False
// when the index is done with (a finding or an error says why).
bool OpenForPass(Table& table, PassIndex* p) {
  CheckReport& report = p->pResult->report;
  p->file = std::make_unique<ReadOnlyFile>(p->path, "check");
  if (!p->file->Read(0, p->header.data(), kPageSize)) {
    report.Add(CheckFinding{"HeaderUnusable", 0, 0, "file: shorter than its header page"});
    return false;
  }
  std::string why;
  if (!HeaderGeometryAcceptable(p->header.data(), &why)) {
    report.Add(CheckFinding{"HeaderUnusable", 0, 0, "header: " + why});
    return false;
  }
  try {
    table.OpenIndex(p->path);
  } catch (const Error& e) {
    if (e.Kind() != ErrorKind::kInvalid) throw;
    report.Add(CheckFinding{"KeyFailed", 0, 0, std::string("the index does not fit the table: ") + e.what()});
    VerifyFile(*p->file, p->header.data(), &report);
    return false;
  }
  p->order = table.IndexCount();
  return true;
}

// Runs step on the index, keeping an Error as its result.
template <typename Step>
bool Attempt(PassIndex* p, Step step) {
  try {
    return step();
  } catch (const Error& e) {
    p->pResult->error = e;
    return false;
  }
}

// Steps 1 and 2 for an open index under its read lock. False when it is
// not compared.
bool PrepareComparison(Table& table, uint32_t count, PassIndex* p) {
  p->lock = std::make_unique<ReadLockHeld>(table, p->order, p->path);
  CheckReport& report = p->pResult->report;
  VerifyFile(*p->file, p->header.data(), &report);
  if (!report.Sound()) return false;
  const uint8_t* h = p->header.data();
  const detail::ComparedTree tree{GetU32Le(h + kHeaderRoot), GetU16Le(h + kHeaderKeyLen),
                                  GetU16Le(h + kHeaderUnique) != 0, GetU16Le(h + kHeaderDescend) != 0};
  p->comparison = std::make_unique<detail::IndexComparison>(*p->file, tree, count, report);
  if (!p->comparison->CountEntries()) {
    p->comparison.reset();
    return false;
  }
  return true;
}

detail::KeyedOrder KeyedOrderOf(Table& table, PassIndex& p) {
  const OrderDescription info = table.OrderInfo(p.order);
  detail::KeyedOrder keyed;
  keyed.order = p.order;
  keyed.keyText = HeaderText(p.header.data(), kHeaderKeyExpr, kHeaderExprSize);
  keyed.forText = HeaderText(p.header.data(), kHeaderForExpr, kHeaderExprSize);
  keyed.keyLen = GetU16Le(p.header.data() + kHeaderKeyLen);
  keyed.keyDec = GetU16Le(p.header.data() + kHeaderKeyDec);
  keyed.keyType = info.keyType;
  keyed.comparison = p.comparison.get();
  return keyed;
}

// What the progress function is told: records read, then records met per index.
class PassProgress {
 public:
  PassProgress(const CheckProgress& fn, uint64_t before, uint64_t total) : fn_(fn), before_(before), total_(total) {}
  std::function<void(uint64_t)> At(uint64_t offset) const {
    if (!fn_) return {};
    return [this, offset](uint64_t done) { fn_(before_ + offset + done, total_); };
  }

 private:
  const CheckProgress& fn_;
  uint64_t before_, total_;
};

// One pass over the table for up to kIndexesPerPass indexes.
void RunPass(Table& table, std::vector<PassIndex>& pass, const CheckProgress& progress, uint64_t* pDone,
             uint64_t total) {
  const OrdersClosed closed(table);
  const LocksReleased released(pass);  // before the orders close, which they must not outlive
  const uint32_t count = table.RecCount();
  std::vector<PassIndex*> compared;
  for (PassIndex& p : pass) (void)Attempt(&p, [&] { return OpenForPass(table, &p); });
  for (PassIndex& p : pass) {
    if (p.order != 0 && Attempt(&p, [&] { return PrepareComparison(table, count, &p); })) compared.push_back(&p);
  }
  std::vector<detail::KeyedOrder> orders;
  uint64_t pairBytes = 0;
  for (PassIndex* p : compared) {
    orders.push_back(KeyedOrderOf(table, *p));
    pairBytes += detail::KeyRecordLength(orders.back().keyLen);
  }
  for (detail::KeyedOrder& o : orders) {
    const uint64_t share = std::max(kLeastSortShare, kSortBudget * detail::KeyRecordLength(o.keyLen) / pairBytes);
    o.sort = detail::MakeKeySort(o.keyLen, share, count);
  }
  const PassProgress report(progress, *pDone, total);
  try {
    if (!orders.empty()) detail::RunTablePass(table, count, orders, report.At(0));
    for (size_t i = 0; i < orders.size(); ++i) {
      PassIndex* p = compared[i];
      p->pResult->report.compared = p->comparison->Compare(*orders[i].sort, report.At(uint64_t{count} * (1 + i)));
      orders[i].sort.reset();
      p->comparison.reset();
    }
  } catch (const Error& e) {
    // The table could not be read, or a sort failed: no index of the pass
    // could be compared.
    for (PassIndex* p : compared) {
      if (p->comparison != nullptr) p->pResult->error = e;
    }
  }
  *pDone += uint64_t{count} * (1 + pass.size());
  if (progress) progress(*pDone, total);
}

}  // namespace

std::vector<IndexCheck> CheckIndexes(Table& table, const std::vector<std::filesystem::path>& paths,
                                     const CheckProgress& progress) try {
  WorkArea* area = detail::AreaOf(table);
  if (table.IndexCount() != 0 || area->pFilter != 0) {
    throw Error(kGenArgument, 0, 0, table.Path(), "check", "the table has an index open or a filter set");
  }
  std::vector<IndexCheck> results(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) results[i].report.path = paths[i].string();
  const ShowDeleted shown;
  // The passes: up to kIndexesPerPass files each; a file named twice is
  // checked twice, in passes of its own.
  std::vector<std::vector<size_t>> passes;
  std::set<std::string> files;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::error_code ignored;
    const std::string file = std::filesystem::weakly_canonical(paths[i], ignored).string();
    if (passes.empty() || passes.back().size() == kIndexesPerPass || files.count(file) != 0) {
      passes.emplace_back();
      files.clear();
    }
    passes.back().push_back(i);
    files.insert(file);
  }
  // Units of work: each pass reads every record and meets every record
  // with each of its indexes.
  const uint64_t total = uint64_t{table.RecCount()} * (paths.size() + passes.size());
  uint64_t done = 0;
  for (const std::vector<size_t>& members : passes) {
    std::vector<PassIndex> pass;
    for (size_t i : members) pass.push_back(PassIndex{&results[i], paths[i].string(), nullptr, {}, 0, nullptr, nullptr});
    RunPass(table, pass, progress, &done, total);
  }
  return results;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("CheckIndexes");
}

CheckReport CheckIndex(Table& table, const std::filesystem::path& where) {
  std::vector<IndexCheck> checked = CheckIndexes(table, {where});
  if (checked.front().error) throw *checked.front().error;
  return std::move(checked.front().report);
}

}  // namespace quoril
