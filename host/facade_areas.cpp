// The API's calls on work areas and their tables (facade_areas.h), made on
// the area life cycle (host/runtime.h) and the aliases (host/areas.h), and
// read from the table driver's state of an area
// (host/table_driver/table_area.h) and its table (host/dbf/table.h).
#include "host/facade_areas.h"

#include "host/areas.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"
#include "host/runtime.h"
#include "host/table_driver/table_area.h"

namespace quoril::host {

namespace {

DbfTable& TableIn(const WorkArea* area) { return table::StateOf(area)->table; }

// Header bytes 1..3: the last update as year - 1900, month, day.
constexpr uint32_t kHeaderDate = 1;
constexpr int kHeaderYearBase = 1900;

}  // namespace

WorkArea* NewTableArea(bool withIndexes, int32_t* pStatus) {
  return NewWorkArea(table::TableDriverMethods(), withIndexes, pStatus);
}

int32_t ReleaseTableArea(WorkArea* area) { return ReleaseWorkArea(area); }

std::string_view AliasOf(const WorkArea* area) { return AliasOfArea(area); }

std::vector<std::string> FieldNamesOf(const WorkArea* area) {
  std::vector<std::string> names;
  for (const DbfField& field : TableIn(area).Fields()) names.push_back(field.name);
  return names;
}

uint32_t FieldCountOf(const WorkArea* area) { return static_cast<uint32_t>(TableIn(area).Fields().size()); }

TableField FieldOf(const WorkArea* area, uint32_t i) {
  const DbfField& field = TableIn(area).Fields()[i];
  return TableField{field.name, field.cType, field.uiLen, field.uiDec};
}

int32_t FieldIndexOf(const WorkArea* area, std::string_view name) { return TableIn(area).FieldIndex(name); }

uint32_t RecordSizeOf(const WorkArea* area) { return TableIn(area).RecordSize(); }

uint32_t HeaderSizeOf(const WorkArea* area) { return TableIn(area).HeaderSize(); }

const std::string& CodePageNameOf(const WorkArea* area) { return TableIn(area).CodePage().name; }

CodePageSource CodePageSourceOf(const WorkArea* area) {
  switch (TableIn(area).CodePage().source) {
    case DbfCodePageSource::kLanguageDriver: return CodePageSource::kLanguageDriver;
    case DbfCodePageSource::kCpgFile: return CodePageSource::kCpgFile;
    case DbfCodePageSource::kCaller: return CodePageSource::kCaller;
    case DbfCodePageSource::kNone: break;
  }
  return CodePageSource::kNone;
}

uint8_t LanguageDriverOf(const WorkArea* area) { return TableIn(area).CodePage().bLanguageDriver; }

TableDate LastUpdateOf(const WorkArea* area) {
  const uint8_t* header = TableIn(area).HeaderBytes();
  return TableDate{kHeaderYearBase + header[kHeaderDate], header[kHeaderDate + 1], header[kHeaderDate + 2]};
}

uint8_t TableVersionOf(const WorkArea* area) { return TableIn(area).HeaderBytes()[0]; }

std::string MemoPathOf(const WorkArea* area) { return TableIn(area).MemoPath(); }

const std::vector<std::string>& TableWarningsOf(const WorkArea* area) { return TableIn(area).Warnings(); }

std::string TableFileOf(const std::string& path) { return WithTableExtension(path); }

uint32_t PutFieldBlank(WorkArea* area, uint32_t i) { return TableIn(area).PutBlank(i); }

uint32_t PutFieldText(WorkArea* area, uint32_t i, std::string_view text) { return TableIn(area).PutText(i, text); }

bool IsOverflowMark(std::string_view stored) { return IsNumberOverflowMark(stored); }

uint32_t BeginTableBatch(WorkArea* area) { return TableIn(area).BeginBatch(); }

uint32_t EndTableBatch(WorkArea* area) { return TableIn(area).EndBatch(); }

const HostError& TableFailureOf(const WorkArea* area) { return TableIn(area).LastError(); }

size_t ParentCount(const WorkArea* area) { return table::StateOf(area)->incoming.size(); }

WorkArea* ParentOf(const WorkArea* area, size_t i) { return table::StateOf(area)->incoming[i]->lpaParent; }

}  // namespace quoril::host
