// Checking a table against its own files (see api/index_check.h): the
// header's descriptors, sizes and record count against the file's length,
// every record's field bytes, and the memo file's header and the references
// the records make to it.
//
// The records are read through the runtime's table engine, and each field's
// bytes are judged with the engine's own decoders, here, for every record:
// the engine's lenient reads warn of a damaged value only the first few
// times, and never twice, so their warnings cannot count findings. The
// table file's header and the memo file are read with plain positioned
// reads (the engine reads a memo only when asked for it, and has no notion
// of two references sharing one). Nothing is written.
#include "api/table_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "abi/coding.h"
#include "api/index_check.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "api/read_only_file.h"
#include "api/table_access.h"
#include "host/dates.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"
#include "host/runtime_facade.h"

using namespace quoril::host;

namespace quoril {

namespace {

// The header's descriptors as a layout: where the 0x0D that ends them
// stands, and the record size their fields add up to.
struct DescriptorLayout {
  uint32_t terminator = 0;  // offset of the 0x0D, 0 = none
  uint64_t recordSize = 0;  // the deleted flag and every field
};

// Reads the layout from the header's bytes; no problem, or why it cannot be had.
DbfHeaderProblem LayoutOfDescriptors(const std::vector<uint8_t>& header, uint64_t fileSize, DescriptorLayout* pOut) {
  for (uint64_t at = kDbfPrefixSize; at < header.size(); at += kDbfDescriptorSize) {
    if (header[at] == kDbfFieldTerminator) {
      pOut->terminator = static_cast<uint32_t>(at);
      break;
    }
  }
  if (pOut->terminator == 0) return {kDbfSubNoTerminator, "no 0x0D ends the field descriptors"};
  // The lenient parse decodes every descriptor before the 0x0D, whatever
  // the header's own size and count words say.
  std::vector<uint8_t> bytes(header);
  PutU32Le(bytes.data() + kHdrRecCount, 0);
  PutU16Le(bytes.data() + kHdrHeaderSize, static_cast<uint16_t>(pOut->terminator + 1));
  DbfParsedHeader parsed;
  std::vector<std::string> warnings;
  const DbfHeaderProblem problem = ParseHeader(bytes, fileSize, true, &parsed, &warnings);
  if (problem.uiSubCode != 0) return problem;
  pOut->recordSize = 1;
  for (const DbfField& field : parsed.fields) pOut->recordSize += field.uiLen;
  return {};
}

bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
                     [](uint8_t b) { return b == 0; });
}

std::string Hex(uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0xF];
}

}  // namespace

namespace detail {

DbfHeaderProblem HeaderLayoutProblem(const ReadOnlyFile& table) {
  if (table.Size() < kDbfPrefixSize) return {kDbfSubShortHeader, "the file is shorter than a table header"};
  std::vector<uint8_t> header(static_cast<size_t>(std::min<uint64_t>(table.Size(), kDbfMaxHeaderSize)));
  if (!table.Read(0, header.data(), header.size())) return {kDbfSubShortHeader, "the header cannot be read"};
  DescriptorLayout layout;
  if (DbfHeaderProblem why = LayoutOfDescriptors(header, table.Size(), &layout); why.uiSubCode != 0) return why;
  const uint32_t headerSize = GetU16Le(header.data() + kHdrHeaderSize);
  const uint32_t recordSize = GetU16Le(header.data() + kHdrRecordSize);
  const uint64_t count = GetU32Le(header.data() + kHdrRecCount);
  const uint32_t end = layout.terminator + 1;
  const std::string sizeWords = "the header size is " + std::to_string(headerSize) +
                                ", but the field descriptors end at offset " + std::to_string(end);
  if (headerSize < end) return {kDbfSubHeaderSize, sizeWords};
  if (recordSize != layout.recordSize) {
    return {kDbfSubRecordLength, "the header's record size is " + std::to_string(recordSize) +
                                     ", but the fields add up to " + std::to_string(layout.recordSize)};
  }
  const uint64_t records = headerSize + count * recordSize;
  if (table.Size() == records || table.Size() == records + 1) return {};  // the length fits to the byte
  if (headerSize > end && (headerSize > header.size() || !AllZero(header, end, headerSize))) {
    return {kDbfSubHeaderSize,
            sizeWords + ", and the " + std::to_string(headerSize - end) + " bytes between are no padding"};
  }
  uint8_t first = 0;
  if (table.Size() > headerSize + 1 && table.Read(headerSize, &first, 1) && first != kDbfLiveFlag &&
      first != kDbfDeletedFlag) {
    return {kDbfSubHeaderSize, "record 1 does not start at the header's end: offset " + std::to_string(headerSize) +
                                   " holds " + Hex(first) + ", which starts no record"};
  }
  return {};
}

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
  // The parse takes a header longer than its descriptors as it stands; the
  // layout check also asks whether such a header proves itself. What the
  // parse already said is not said twice (a header size below the
  // descriptors is, to the parse, one that holds no 0x0D).
  const DbfHeaderProblem layout = detail::HeaderLayoutProblem(file);
  const bool said = layout.uiSubCode == problem.uiSubCode ||
                    (layout.uiSubCode == kDbfSubHeaderSize && problem.uiSubCode == kDbfSubNoTerminator);
  if (layout.uiSubCode != 0 && !said) pReport->Add(CheckFinding{"TableHeader", 0, 0, layout.detail});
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

// Field bytes as a message quotes them: printable ASCII as it is, every
// other byte as \xNN.
std::string Quoted(std::string_view raw) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 0xF]);
    }
  }
  return out + "\"";
}

bool IsPad(char c) { return c == ' ' || c == '\0'; }

// True when a date field's bytes read as a date or as none: blanks (or
// NULs), eight zeros, or eight digits of a day.
bool IsDateText(std::string_view raw) {
  if (std::all_of(raw.begin(), raw.end(), IsPad) || raw == "00000000") return true;
  char text[9] = {};
  uint32_t day = 0;
  if (raw.size() != sizeof text - 1) return false;
  std::memcpy(text, raw.data(), raw.size());
  return DayNumberFromText8(text, &day);
}

bool IsLogicalByte(char c) {
  constexpr std::string_view kLogicalBytes("TtYyFfNn ?\0", 11);  // true, false, or none
  return kLogicalBytes.find(c) != std::string_view::npos;
}

// Returns "" when a field's bytes (raw) read as a value of its type, else
// what is wrong.
std::string FieldProblem(const DbfField& field, std::string_view raw) {
  double number = 0;
  switch (field.cType) {
    case 'N':
    case 'F':
      if (ParseNumberText(raw, &number) == DbfNumberText::kBad) return Quoted(raw) + " is not a number";
      return "";
    case 'D': return IsDateText(raw) ? "" : Quoted(raw) + " is not a date (YYYYMMDD)";
    case 'L': return IsLogicalByte(raw[0]) ? "" : Quoted(raw) + " is not a logical (T F Y N ? or blank)";
    default: return "";
  }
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

// A number of asterisks is the format's overflow mark, which some programs
// also write for a null number: readers take it for null, so it is no
// damage, and the repair leaves it. One note per field.
void NoteOverflowMarks(const std::vector<DbfField>& fields, const std::vector<uint64_t>& marks,
                       CheckReport* pReport) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (marks[i] == 0) continue;
    pReport->notes.push_back(CheckFinding{
        "NumberOverflowMark", 0, 0,
        "field " + fields[i].name + ": " + std::to_string(marks[i]) + (marks[i] == 1 ? " value" : " values") +
            " of asterisks (the overflow mark) read as null"});
  }
}

}  // namespace

CheckReport CheckTable(Table& table) try {
  CheckReport report;
  report.path = table.Path();
  CheckHeader(table, &report);
  DbfTable& dbf = host::TableOf(detail::AreaOf(table));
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
  std::vector<uint64_t> overflowMarks(fields.size(), 0);
  for (uint32_t r = 1; r <= count; ++r) {
    table.GoTo(r);
    for (uint32_t i = 0; i < fields.size(); ++i) {
      std::string_view raw;
      if (dbf.GetText(i, &raw) != 0) continue;  // only a field index out of range fails
      if ((fields[i].cType == 'N' || fields[i].cType == 'F') && IsNumberOverflowMark(raw)) {
        ++overflowMarks[i];
        continue;
      }
      if (fields[i].cType != 'M') {
        const std::string problem = FieldProblem(fields[i], raw);
        if (!problem.empty()) report.Add(CheckFinding{"FieldValue", r, 0, FieldWords(r, fields[i].name, problem)});
        continue;
      }
      uint32_t block = 0;
      if (!ParseMemoRef(raw, &block)) {
        report.Add(CheckFinding{"FieldValue", r, 0, FieldWords(r, fields[i].name, "no memo block number")});
      } else if (block != 0 && memos) {
        memos->Reference(r, fields[i], block);
      }
    }
  }
  NoteOverflowMarks(fields, overflowMarks, &report);
  return report;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("CheckTable");
}

}  // namespace quoril
