// Checking a table against its own files (see api/index_check.h): the
// header's descriptors and record count against the file's length, every
// record's field bytes, and the memo file's header and the references the
// records make to it.
//
// The records are read through the runtime's table engine (which tells
// which field bytes are no value of their type); the table file's header
// and the memo file with plain positioned reads (the engine reads a memo
// only when asked for it, and has no notion of two references sharing
// one). Nothing is written.
#include "api/table_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "abi/coding.h"
#include "api/index_check.h"
#include "api/quoril.h"
#include "api/read_only_file.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"
#include "host/table_driver/table_area.h"

namespace quoril {

namespace detail {

std::string FieldWords(uint32_t recNo, const std::string& field, const std::string& what) {
  return "record " + std::to_string(recNo) + ", field " + field + ": " + what;
}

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
  if (g->nextFree == 0) {
    pReport->Add(CheckFinding{"MemoNextFree", 0, 0, next + " names its header block"});
  } else if (g->nextFree > g->blocks) {
    pReport->Add(CheckFinding{"MemoNextFree", 0, g->nextFree, next + " lies past the end of its " + blocks});
  } else if (g->fEndMarked && g->nextFree < g->blocks) {
    // New memos go to the file's end all the same; the length-prefixed
    // layout's writers keep free blocks there on purpose.
    pReport->notes.push_back(CheckFinding{
        "MemoNextFree", 0, g->nextFree,
        next + " lies behind the end of its " + blocks +
            ", as a writer that stopped between a memo and the memo header leaves it: new memos go to the "
            "end all the same, and the repair moves it there"});
  }
  return true;
}

}  // namespace detail

namespace {

using detail::FieldWords;
using detail::MemoGeometry;
using detail::ReadOnlyFile;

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
                                  (holds - counted == 1 ? " whole record)" : " whole records)")});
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
                               FieldWords(recNo, field.name, b + " lies past the memo file's " +
                                                            std::to_string(g_.blocks) + " blocks")});
      return;
    }
    auto [it, fresh] = owner_.try_emplace(block, recNo);
    if (!fresh) {
      report_.Add(CheckFinding{"MemoShared", recNo, block,
                               FieldWords(recNo, field.name, b + " is record " + std::to_string(it->second) +
                                                            "'s memo too")});
      return;
    }
    const std::string problem = MemoEndProblem(memo_, g_, block);
    if (!problem.empty()) report_.Add(CheckFinding{"MemoNoEnd", recNo, block, FieldWords(recNo, field.name, b + " " + problem)});
  }

 private:
  const ReadOnlyFile& memo_;
  const MemoGeometry& g_;
  CheckReport& report_;
  std::unordered_map<uint32_t, uint32_t> owner_;  // block -> the first record naming it
};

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
        report.Add(CheckFinding{"FieldValue", r, 0, FieldWords(r, fields[i].name, "no memo block number")});
      } else if (block != 0 && memos) {
        memos->Reference(r, fields[i], block);
      }
    }
  }
  return report;
}

}  // namespace quoril
